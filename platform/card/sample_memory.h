#pragma once
// The card's own accesses to its sample memory.
//
// The driver reaches the same memory through the plain mapping, with its own
// loads and stores and no lock in common with the card, as a driver and its
// hardware share card memory on a machine: the engines read a ring while the
// driver writes the next frames into it. The card's side says so: it moves
// whole 32-bit words as relaxed atomics, and ThreadSanitizer does not watch
// these accesses (the hardware's), so that it stays quiet about what is
// concurrent by design while the driver's own accesses stay watched and a
// race between two driver threads still shows.
#include <cstddef>
#include <cstdint>

namespace zel44::card {

std::uint32_t load_memory_word(const std::uint32_t* at);
void store_memory_word(std::uint32_t* at, std::uint32_t value);
// `n` words from card memory into the card's own scratch, or back.
void load_memory_words(const std::uint32_t* from, std::uint32_t* to, std::size_t n);
void store_memory_words(std::uint32_t* to, const std::uint32_t* from, std::size_t n);

}  // namespace zel44::card
