/*
 * Converts text between UTF-8 and UTF-16 and compares names without regard to case. Both
 * converters go through the input once, put U+FFFD in place of what is malformed and carry on, so
 * malformed input still gives a result and `valid` tells whether anything was replaced. The
 * comparisons fold one UTF-16 unit at a time; the UTF-8 one converts both sides first.
 */
#include "platform/machine/protocol/utf.h"

#include <cstdint>

namespace zel44::protocol {

std::u16string utf16_of(std::string_view in, bool* valid) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes, and a malformed byte
  // yields one.
  out.reserve(in.size());
  bool ok = true;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    char32_t c = 0;
    std::size_t extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      // A continuation byte without a lead (0x80..0xBF), or a byte from 0xF8 up, starts no
      // sequence.
      ok = false;
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // i + extra is the index of the last byte needed, so a sequence cut off by the end of the
    // input is malformed.
    bool good = i + extra < in.size();
    for (std::size_t k = 1; good && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(in[i + k]);
      if ((n & 0xC0) != 0x80) {
        good = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      c = (c << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (good && ((extra == 1 && c < 0x80) || (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) ||
                 (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) {
      good = false;
    }
    if (!good) {
      ok = false;
      out.push_back(u'\uFFFD');
      // Only the lead byte is skipped, so the bytes after it are decoded afresh: E2 41 gives
      // U+FFFD and then 'A'.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  if (valid) *valid = ok;
  return out;
}

std::string utf8_of(std::u16string_view in, bool* valid) {
  std::string out;
  out.reserve(in.size());
  bool ok = true;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner comes out as U+FFFD, the bytes EF BF BD.
      ok = false;
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  if (valid) *valid = ok;
  return out;
}

char16_t fold_case(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c < 0x80) return c;
  // Latin-1: à..þ except ÷; ÿ.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  // The capital of ÿ lies outside Latin-1, so no fixed offset reaches it.
  if (c == 0xFF) return 0x178;
  // Latin Extended-A: pairs, upper case even (0x100..0x137, 0x14A..0x177), odd (0x139..0x148, 0x179..0x17E).
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return static_cast<char16_t>(c & ~1u);
  // The parity is reversed here: 0x13A folds to 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  // Greek and Cyrillic.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

bool equal_folded(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so names of different lengths can't match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_case(a[i]) != fold_case(b[i])) return false;
  }
  return true;
}

bool equal_folded(std::string_view a, std::string_view b) { return equal_folded(utf16_of(a), utf16_of(b)); }

}  // namespace zel44::protocol
