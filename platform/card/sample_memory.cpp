/*
 * Moves 32-bit words between card memory and the card's own variables as relaxed atomics, one at a
 * time or in a loop, without ordering them against other memory accesses.
 */
#include "platform/card/sample_memory.h"

namespace zel44::card {

#define ZEL44_HARDWARE_SIDE __attribute__((no_sanitize("thread")))

ZEL44_HARDWARE_SIDE std::uint32_t load_memory_word(const std::uint32_t* at) {
  return __atomic_load_n(at, __ATOMIC_RELAXED);
}

ZEL44_HARDWARE_SIDE void store_memory_word(std::uint32_t* at, std::uint32_t value) {
  __atomic_store_n(at, value, __ATOMIC_RELAXED);
}

// Atomic word by word only: a block read during a driver's write can mix old and new words.
ZEL44_HARDWARE_SIDE void load_memory_words(const std::uint32_t* from, std::uint32_t* to, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
}

ZEL44_HARDWARE_SIDE void store_memory_words(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) __atomic_store_n(to + i, from[i], __ATOMIC_RELAXED);
}

#undef ZEL44_HARDWARE_SIDE

}  // namespace zel44::card
