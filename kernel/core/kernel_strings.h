#pragma once
// The core's strings: length-prefixed 8-bit strings, and their conversions where
// they leave the core (UTF-16 for the capability record, counted ANSI strings
// for the registry services).
//
// A short string is a byte array: byte 0 holds the length n, bytes 1 to n the
// characters. Every short-string variable is declared with its maximum length,
// and every routine that writes one receives that maximum.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel44::core {

template <std::size_t Max>
struct ShortString {
  static_assert(Max <= 255);
  static constexpr std::uint8_t kMax = Max;
  std::uint8_t bytes[Max + 1];
};

// A short string of the characters of a literal.
template <std::size_t N>
constexpr ShortString<N - 1> short_literal(const char (&text)[N]) {
  ShortString<N - 1> s{};
  s.bytes[0] = static_cast<std::uint8_t>(N - 1);
  for (std::size_t i = 0; i + 1 < N; ++i) {
    s.bytes[1 + i] = static_cast<std::uint8_t>(text[i]);
  }
  return s;
}

// The characters of a short string.
inline std::string_view short_string_view(const std::uint8_t* s) {
  return {reinterpret_cast<const char*>(s + 1), s[0]};
}

// The value in decimal, "-" first for a negative value, no leading zeros; it
// replaces the destination, cut to `max` characters (the leading ones stay).
void IntToStr(std::int32_t value, std::uint8_t* destination, std::uint8_t max);

// Appends the source's characters; what does not fit within `max` is dropped.
void StrCat(std::uint8_t* destination, std::uint8_t max, const std::uint8_t* source);

// Each character becomes the UTF-16 unit of the same value (no code page), then
// a 0 unit. The destination holds length + 1 units.
void StrToWideChars(const std::uint8_t* source, char16_t* destination);

// Units before the first 0 unit.
std::uint32_t WCharsLen(const char16_t* s);

// The kernel's counted 8-bit string. This build is 64-bit, so the header is 16
// bytes (two lengths, padding, the buffer address) instead of 8.
struct AnsiString {
  std::uint16_t Length;
  std::uint16_t MaximumLength;
  char* Buffer;
};

// The kernel's counted UTF-16 string, lengths in bytes; the same header as
// AnsiString.
struct UnicodeString {
  std::uint16_t Length;
  std::uint16_t MaximumLength;
  char16_t* Buffer;
};

// One zero-filled block: the AnsiString header, the characters and a 0 byte;
// Length n, MaximumLength n + 1, Buffer just behind the header. Null without
// memory. DisposeAnsiString accepts null.
AnsiString* NewAnsiString(const std::uint8_t* source);
void DisposeAnsiString(AnsiString* block);

}  // namespace zel44::core
