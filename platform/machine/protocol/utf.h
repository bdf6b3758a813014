#pragma once
// UTF-8 and UTF-16 text, as both ends of the protocol convert it: the programs' A
// strings are UTF-8, the kernel's names UTF-16.
#include <string>
#include <string_view>

namespace zel44::protocol {

// Malformed input becomes U+FFFD; `valid`, when given, tells whether the input was
// well-formed.
std::u16string utf16_of(std::string_view utf8, bool* valid = nullptr);
std::string utf8_of(std::u16string_view utf16, bool* valid = nullptr);

// Simple case folding for names compared without regard to case (Latin, Greek and
// Cyrillic letters; other code units unchanged).
char16_t fold_case(char16_t c);
bool equal_folded(std::u16string_view a, std::u16string_view b);
bool equal_folded(std::string_view a, std::string_view b);

}  // namespace zel44::protocol
