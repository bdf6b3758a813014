#pragma once
// String helpers of the model: counted strings as views, case folding for the
// case-insensitive namespaces (objects, registry, files), and UTF-8 text for
// messages and host paths.
#include <string>
#include <string_view>

#include "platform/nt/types.h"

namespace nt::model {

std::u16string_view view(const UNICODE_STRING* s);
std::u16string_view view(PCWSTR s);  // up to the terminator
char16_t upcase(char16_t c);
std::u16string fold(std::u16string_view s);
bool equal_folded(std::u16string_view a, std::u16string_view b);
std::string utf8(std::u16string_view s);
std::u16string utf16(std::string_view s);

}  // namespace nt::model
