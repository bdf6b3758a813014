/*
 * Builds and converts the core's length-prefixed strings. Writers into a short string take its
 * declared maximum, copy only what fits and then set byte 0, while the conversions to UTF-16 and
 * AnsiString size their output by the source's length byte. A block from NewAnsiString belongs to
 * the caller until DisposeAnsiString releases it.
 */
#include "kernel/core/kernel_strings.h"

#include <cstring>

#include "kernel/core/kernel_services.h"

namespace zel44::core {

void IntToStr(std::int32_t value, std::uint8_t* destination, std::uint8_t max) {
  // Eleven characters hold the most negative value: the sign and ten digits.
  char text[11];
  std::size_t n = 0;
  // The magnitude in 64 bits, so that the most negative value has one too.
  std::int64_t magnitude = value;
  if (magnitude < 0) {
    text[n++] = '-';
    magnitude = -magnitude;
  }
  // Remainders come out last digit first, so they wait here and are copied back in reverse. For
  // -120 the digits are 0, 2, 1; with a max of 3 the destination gets -12.
  char digits[10];
  std::size_t d = 0;
  // Runs once even for 0, so that zero still gives one digit.
  do {
    digits[d++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (d > 0) {
    text[n++] = digits[--d];
  }
  const std::size_t kept = n < max ? n : max;
  std::memcpy(destination + 1, text, kept);
  destination[0] = static_cast<std::uint8_t>(kept);
}

void StrCat(std::uint8_t* destination, std::uint8_t max, const std::uint8_t* source) {
  const std::size_t have = destination[0];
  // A length above max would make the subtraction below wrap to a huge room.
  if (have >= max) {
    return;
  }
  const std::size_t room = max - have;
  const std::size_t take = source[0] < room ? source[0] : room;
  std::memcpy(destination + 1 + have, source + 1, take);
  destination[0] = static_cast<std::uint8_t>(have + take);
}

void StrToWideChars(const std::uint8_t* source, char16_t* destination) {
  const std::size_t n = source[0];
  for (std::size_t i = 0; i < n; ++i) {
    destination[i] = static_cast<char16_t>(source[1 + i]);
  }
  destination[n] = 0;
}

std::uint32_t WCharsLen(const char16_t* s) {
  std::uint32_t n = 0;
  while (s[n] != 0) {
    ++n;
  }
  return n;
}

AnsiString* NewAnsiString(const std::uint8_t* source) {
  const std::size_t n = source[0];
  auto* block = static_cast<AnsiString*>(AllocateMemory(sizeof(AnsiString) + n + 1));
  if (block == nullptr) {
    return nullptr;
  }
  char* characters = reinterpret_cast<char*>(block + 1);
  std::memcpy(characters, source + 1, n);
  characters[n] = 0;
  block->Length = static_cast<std::uint16_t>(n);
  block->MaximumLength = static_cast<std::uint16_t>(n + 1);
  block->Buffer = characters;
  return block;
}

void DisposeAnsiString(AnsiString* block) { ReleaseMemory(&block); }

}  // namespace zel44::core
