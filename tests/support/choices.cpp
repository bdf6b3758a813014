/*
 * Draws numbers below a bound from a seeded generator, from a byte buffer, or from another source
 * while recording them. BytesFor gives reader and recorder the same width per bound, so recorded
 * bytes replay the same choices.
 */
#include "tests/support/choices.h"

namespace zel44::testing {

namespace {

// The bytes one choice below `bound` takes.
std::size_t BytesFor(std::uint32_t bound) { return bound == 0 ? 4 : bound <= 0x100 ? 1 : bound <= 0x10000 ? 2 : 4; }

}  // namespace

std::uint32_t SeededChoices::next(std::uint32_t bound) {
  if (bound == 0) return static_cast<std::uint32_t>(random_());
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
}

std::uint32_t ByteChoices::next(std::uint32_t bound) {
  const std::size_t bytes = BytesFor(bound);
  std::uint32_t value = 0;
  // With bound 1000, the bytes 03 02 give 770; if only 03 is left, the result is 3.
  for (std::size_t i = 0; i < bytes && at_ < size_; ++i) value = value << 8 | data_[at_++];
  return bound == 0 ? value : value % bound;
}

std::uint32_t RecordedChoices::next(std::uint32_t bound) {
  const std::uint32_t value = source_.next(bound);
  for (std::size_t i = BytesFor(bound); i-- > 0;) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return value;
}

}  // namespace zel44::testing
