// Counted strings: the Rtl routines and the model's own helpers.
#include <algorithm>
#include <cstring>

#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/pool.h"
#include "platform/nt/rtl.h"

namespace nt::model {

// Borrows the buffer without copying, so the view lasts only as long as the string. Length counts
// bytes, hence the halving, and a null string or buffer gives an empty view.
std::u16string_view view(const UNICODE_STRING* s) {
  if (s == nullptr || s->Buffer == nullptr) return {};
  return {s->Buffer, static_cast<std::size_t>(s->Length / 2)};
}

std::u16string_view view(PCWSTR s) {
  if (s == nullptr) return {};
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return {s, n};
}

// Upper case for ASCII and Latin-1, which is what names in this system use.
char16_t upcase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // Maps 0xE0-0xFE to 0xC0-0xDE. 0xF7 is the division sign, not a letter, and would otherwise turn
  // into the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside Latin-1, so the fixed offset does not work.
  if (c == 0xFF) return 0x178;
  return c;
}

// Maps unit by unit, so the length never changes, and two strings fold to the same text exactly
// when equal_folded accepts them.
std::u16string fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = upcase(c);
  return out;
}

bool equal_folded(std::u16string_view a, std::u16string_view b) {
  // The sizes are compared first because std::equal is given no end for b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return upcase(x) == upcase(y);
         });
}

std::string utf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair and consumes its second half. D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600, which is written below as F0 9F 98 80. A surrogate without its partner
      // takes the three-byte branch.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For 0xE9 the high bits give C3 and the low six give A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    std::size_t extra = 0;
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits. Testing from
    // the highest threshold down lets each test be a single comparison.
    if (b >= 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      extra = 1;
    }
    ++i;
    // Each following byte adds six bits. The bound on i ends a sequence cut short by the end of
    // the input.
    for (std::size_t k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (s[i] & 0x3F);
    if (c >= 0x10000) {
      // The reverse of the joining in utf8: 0x1F600 leaves 0xF600, which splits into 0x3D and
      // 0x200, so D83D DE00 comes out.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace nt::model

using nt::model::view;

namespace {

constexpr ULONG kStringTag = MakePoolTag('S', 't', 'r', 'g');

// Appends units when they fit in the destination's maximum length.
NTSTATUS append_units(PUNICODE_STRING destination, std::u16string_view units) {
  const std::size_t bytes = units.size() * 2;
  // Checked before any write, so a refused append leaves the destination as it was.
  if (destination->Length + bytes > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  if (!units.empty()) std::memcpy(destination->Buffer + destination->Length / 2, units.data(), bytes);
  destination->Length = static_cast<USHORT>(destination->Length + bytes);
  // The terminator is optional and not counted in Length. Appending 4 bytes to 4 with a maximum of
  // 8 succeeds without one.
  if (destination->Length + 2 <= destination->MaximumLength) destination->Buffer[destination->Length / 2] = 0;
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// Points at the caller's text without copying it, so that text must outlive the string. For "abc",
// Length is 6 and MaximumLength 8; a null source gives 0 for both.
void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  const std::size_t n = view(SourceString).size();
  DestinationString->Buffer = const_cast<PWSTR>(SourceString);
  DestinationString->Length = static_cast<USHORT>(n * 2);
  DestinationString->MaximumLength = static_cast<USHORT>(SourceString ? n * 2 + 2 : 0);
}

void RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString) {
  const std::size_t n = SourceString ? std::strlen(SourceString) : 0;
  DestinationString->Buffer = const_cast<PCHAR>(SourceString);
  DestinationString->Length = static_cast<USHORT>(n);
  DestinationString->MaximumLength = static_cast<USHORT>(SourceString ? n + 1 : 0);
}

void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString) {
  if (SourceString == nullptr) {
    DestinationString->Length = 0;
    return;
  }
  // Both figures are in bytes. A 10-byte source and a maximum of 6 copy three units, with no room
  // left for a terminator.
  const USHORT n = std::min(SourceString->Length, DestinationString->MaximumLength);
  std::memmove(DestinationString->Buffer, SourceString->Buffer, n);
  DestinationString->Length = n;
  if (n + 2 <= DestinationString->MaximumLength) DestinationString->Buffer[n / 2] = 0;
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source) {
  return append_units(Destination, view(Source));
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source) {
  return append_units(Destination, view(Source));
}

NTSTATUS RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String) {
  if (Base == 0) Base = 10;
  if (Base != 2 && Base != 8 && Base != 10 && Base != 16) return STATUS_INVALID_PARAMETER;
  // Base 2 needs the most digits, 32 for a 32-bit value.
  char16_t digits[33];
  std::size_t n = 0;
  // Digits come out lowest first and are reversed when copied. Testing at the end makes 0 yield
  // one digit.
  do {
    const ULONG d = Value % Base;
    digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10);
    Value /= Base;
  } while (Value != 0);
  // Tested before the string is touched, so its old content survives a failure.
  if (n * 2 > String->MaximumLength) return STATUS_BUFFER_OVERFLOW;
  for (std::size_t i = 0; i < n; ++i) String->Buffer[i] = digits[n - 1 - i];
  String->Length = static_cast<USHORT>(n * 2);
  if (String->Length + 2 <= String->MaximumLength) String->Buffer[n] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING String, ULONG Base, PULONG Value) {
  std::u16string_view s = view(String);
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  // Only base 0 looks for a prefix. "0x10" gives 16 here, while with base 16 the scan stops at the
  // x and gives 0.
  if (Base == 0) {
    Base = 10;
    if (s.size() >= 2 && s[0] == u'0') {
      const char16_t p = nt::model::upcase(s[1]);
      if (p == u'X') Base = 16;
      if (p == u'O') Base = 8;
      if (p == u'B') Base = 2;
      if (Base != 10) s.remove_prefix(2);
    }
  }
  if (Base != 2 && Base != 8 && Base != 10 && Base != 16) return STATUS_INVALID_PARAMETER;
  ULONG result = 0;
  for (char16_t c : s) {
    const char16_t u = nt::model::upcase(c);
    ULONG d = 0;
    if (u >= u'0' && u <= u'9') {
      d = u - u'0';
    } else if (u >= u'A' && u <= u'F') {
      d = u - u'A' + 10;
    } else {
      break;
    }
    // The first character that is not a digit of the base ends the number without an error: "12z"
    // in base 10 gives 12, and text with no digits gives 0.
    if (d >= Base) break;
    result = result * Base + d;
  }
  *Value = negative ? 0u - result : result;
  return STATUS_SUCCESS;
}

NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PANSI_STRING SourceString,
                                      BOOLEAN AllocateDestinationString) {
  const std::size_t n = SourceString->Length;
  // Sizes must fit a 16-bit field, terminator included: 32766 characters need 65534 bytes and
  // pass, 32767 need 65536 and do not. The limit also holds for a caller's own buffer.
  if (n * 2 + 2 > 0xFFFF) return STATUS_INVALID_PARAMETER;
  if (AllocateDestinationString) {
    auto* buffer = static_cast<PWSTR>(nt::model::kernel().pool->allocate(PagedPool, n * 2 + 2, kStringTag,
                                                                          __builtin_return_address(0)));
    // The destination has not been changed yet, so it keeps its old buffer when the pool has none
    // to give.
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    DestinationString->Buffer = buffer;
    DestinationString->MaximumLength = static_cast<USHORT>(n * 2 + 2);
  } else if (n * 2 > DestinationString->MaximumLength) {
    return STATUS_BUFFER_OVERFLOW;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Going through unsigned char stops sign extension where char is signed; byte 0xE9 would
    // otherwise become 0xFFE9.
    DestinationString->Buffer[i] = static_cast<WCHAR>(static_cast<unsigned char>(SourceString->Buffer[i]));
  }
  DestinationString->Length = static_cast<USHORT>(n * 2);
  if (DestinationString->Length + 2 <= DestinationString->MaximumLength) DestinationString->Buffer[n] = 0;
  return STATUS_SUCCESS;
}

// The buffer must come from the pool, as from an allocating RtlAnsiStringToUnicodeString, not from
// RtlInitUnicodeString on a literal. Clearing the fields makes a second call on the same string do
// nothing.
void RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
  if (UnicodeString->Buffer != nullptr) {
    nt::model::kernel().pool->free(UnicodeString->Buffer, __builtin_return_address(0));
  }
  UnicodeString->Buffer = nullptr;
  UnicodeString->Length = 0;
  UnicodeString->MaximumLength = 0;
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  const std::u16string_view a = view(String1);
  const std::u16string_view b = view(String2);
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = CaseInSensitive ? nt::model::upcase(a[i]) : a[i];
    const char16_t y = CaseInSensitive ? nt::model::upcase(b[i]) : b[i];
    // The first differing unit decides, by its numeric value and not by any language's sorting
    // rules.
    if (x != y) return static_cast<LONG>(x) - static_cast<LONG>(y);
  }
  // When one string begins the other, the shorter sorts first: "ab" against "abcd" gives -2. Null
  // and empty strings compare equal.
  return static_cast<LONG>(a.size()) - static_cast<LONG>(b.size());
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  return RtlCompareUnicodeString(String1, String2, CaseInSensitive) == 0 ? TRUE : FALSE;
}

WCHAR RtlUpcaseUnicodeChar(WCHAR SourceCharacter) { return nt::model::upcase(SourceCharacter); }

}  // extern "C"
