// The short strings of the core and their conversions at the boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "kernel/core/kernel_strings.h"
#include "tests/core/fake_kernel_services.h"

namespace zel44::core {
namespace {

std::string text(const ShortString<255>& s) { return std::string(short_string_view(s.bytes)); }

// Byte 0 holds the length and the characters start at byte 1. The text must be at most 255
// characters: the length is cut to one byte, and the copy itself has no bound.
ShortString<255> make(const std::string& text) {
  ShortString<255> s{};
  s.bytes[0] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), s.bytes + 1);
  return s;
}

TEST(IntToStr, WritesDecimalCutToTheMaximum) {
  struct Case {
    std::int32_t value;
    std::uint8_t max;
    std::string expected;
  };
  // The cut keeps the leading characters and the sign counts as one, so -1234 with a maximum of 3
  // gives "-12". INT_MIN has no positive counterpart in 32 bits, so it cannot simply be negated
  // first.
  const Case cases[] = {
      {0, 255, "0"},
      {7, 255, "7"},
      {-5, 255, "-5"},
      {INT_MAX, 255, "2147483647"},
      {INT_MIN, 255, "-2147483648"},
      {1234, 3, "123"},
      {-1234, 3, "-12"},
      {1000, 255, "1000"},
  };
  for (const Case& c : cases) {
    // The old text is longer than any expected result, so a length left over from it would show.
    ShortString<255> s = make("previous text");
    IntToStr(c.value, s.bytes, c.max);
    EXPECT_EQ(text(s), c.expected) << c.value << " max " << int{c.max};
  }
}

TEST(StrCat, DropsWhatDoesNotFit) {
  ShortString<255> s = make(std::string(30, 'd'));
  // Of these 40 characters only 63 - 30 = 33 fit, which is exactly the run of 's'.
  const ShortString<255> forty = make(std::string(33, 's') + "DROPPED");
  StrCat(s.bytes, 63, forty.bytes);
  EXPECT_EQ(text(s), std::string(30, 'd') + std::string(33, 's'));

  // A full destination and an empty source change nothing.
  StrCat(s.bytes, 63, make("x").bytes);
  EXPECT_EQ(s.bytes[0], 63);
  ShortString<255> t = make("abc");
  StrCat(t.bytes, 63, make("").bytes);
  EXPECT_EQ(text(t), "abc");
}

TEST(StrToWideChars, ZeroExtendsEveryByteAndTerminates) {
  // Bytes from 0x80 up tell zero extension from sign extension, which would turn 0x80 into 0xFF80.
  ShortString<255> s = make("A\x80\xFFz");
  char16_t wide[8];
  std::fill(std::begin(wide), std::end(wide), u'#');
  StrToWideChars(s.bytes, wide);
  EXPECT_EQ(std::u16string(wide, 5), (std::u16string{u'A', 0x80, 0xFF, u'z', 0}));
  EXPECT_EQ(wide[5], u'#');
  EXPECT_EQ(WCharsLen(wide), 4u);

  StrToWideChars(make("").bytes, wide);
  EXPECT_EQ(wide[0], 0);
  // The 0x80 is left from the conversion before.
  EXPECT_EQ(wide[1], char16_t{0x80}) << "only the terminator is written";
}

TEST(NewAnsiString, OneBlockWithHeaderCharactersAndTerminator) {
  testing::FakeKernelServices fake;
  AnsiString* empty = NewAnsiString(make("").bytes);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(fake.block_size(empty), sizeof(AnsiString) + 1);
  EXPECT_EQ(empty->Length, 0);
  EXPECT_EQ(empty->MaximumLength, 1);
  // The characters lie directly behind the header, so one release frees both.
  EXPECT_EQ(empty->Buffer, reinterpret_cast<char*>(empty + 1));
  EXPECT_EQ(empty->Buffer[0], 0);

  AnsiString* name = NewAnsiString(make("grp0_PlaySync").bytes);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Length, 13);
  // MaximumLength counts the terminator, Length does not: 13 characters give 14.
  EXPECT_EQ(name->MaximumLength, 14);
  EXPECT_STREQ(name->Buffer, "grp0_PlaySync");

  DisposeAnsiString(empty);
  DisposeAnsiString(name);
  DisposeAnsiString(nullptr);
  EXPECT_EQ(fake.outstanding_blocks(), 0u);

  fake.fail_allocation(1);
  EXPECT_EQ(NewAnsiString(make("x").bytes), nullptr);
  EXPECT_TRUE(fake.violations().empty());
}

}  // namespace
}  // namespace zel44::core
