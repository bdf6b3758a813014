// Counted strings: the Rtl routines the kernel frame builds names and paths with.
#include <gtest/gtest.h>

#include "platform/nt/model/strings.h"
#include "platform/nt/pool.h"
#include "tests/nt/kernel_fixture.h"

namespace nt_test {
namespace {

using StringsTest = KernelTest;

// Length counts bytes, not characters, and no terminator is needed: a Length of 10 gives 5
// characters.
std::u16string text(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / 2); }

TEST_F(StringsTest, IntegerToStringReplacesTheContentWithoutLeadingZeros) {
  struct Case {
    ULONG value;
    ULONG base;
    const char16_t* expected;
  } cases[] = {{0, 10, u"0"},         {7, 10, u"7"},         {4294967295u, 10, u"4294967295"},
               {0x0ABC1, 16, u"ABC1"}, {0xDEADBEEF, 16, u"DEADBEEF"}, {5, 2, u"101"}};
  for (const Case& c : cases) {
    WCHAR buffer[16] = {u'x', u'x', u'x'};
    // The string starts as "xxx" (6 bytes), so a routine that appended would give "xxx7" where "7"
    // is expected.
    UNICODE_STRING s{6, sizeof buffer, buffer};
    ASSERT_EQ(RtlIntegerToUnicodeString(c.value, c.base, &s), STATUS_SUCCESS);
    EXPECT_EQ(text(s), c.expected);
  }
  WCHAR tiny[2];
  UNICODE_STRING s{0, sizeof tiny, tiny};
  // "123" needs 6 bytes and the buffer has 4. The second call fails because 7 is not a base the
  // routine accepts.
  EXPECT_EQ(RtlIntegerToUnicodeString(123, 10, &s), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(RtlIntegerToUnicodeString(1, 7, &s), STATUS_INVALID_PARAMETER);
}

TEST_F(StringsTest, AppendRefusesWhatDoesNotFitAndKeepsTheString) {
  WCHAR buffer[8];
  UNICODE_STRING s{0, sizeof buffer, buffer};
  EXPECT_EQ(RtlAppendUnicodeToString(&s, u"\\Card"), STATUS_SUCCESS);
  UNICODE_STRING more = ustr(u"0123");
  // The buffer holds 16 bytes and "\Card" uses 10. Four more characters would need 18, so nothing
  // is appended, not even a part.
  EXPECT_EQ(RtlAppendUnicodeStringToString(&s, &more), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(text(s), u"\\Card");
  // Three characters fill the 16 bytes exactly, which shows that no room for a terminator is
  // required.
  EXPECT_EQ(RtlAppendUnicodeToString(&s, u"012"), STATUS_SUCCESS);
  EXPECT_EQ(text(s), u"\\Card012");
}

TEST_F(StringsTest, AnsiConversionWidensEachByteAndAllocatesFromPagedPool) {
  char bytes[] = "Out\xE9Vol";
  ANSI_STRING a;
  RtlInitAnsiString(&a, bytes);
  UNICODE_STRING u{};
  // TRUE makes the routine allocate the buffer, so `u` starts empty and must be given back with
  // RtlFreeUnicodeString. The pool's block count follows this from 1 to 0.
  ASSERT_EQ(RtlAnsiStringToUnicodeString(&u, &a, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(text(u), u"Out\u00E9Vol");
  EXPECT_EQ(kernel().pool().total().blocks, 1u);
  RtlFreeUnicodeString(&u);
  EXPECT_EQ(u.Buffer, nullptr);
  EXPECT_EQ(kernel().pool().total().blocks, 0u);
  kernel().pool().fail_type(PagedPool, 1);
  EXPECT_EQ(RtlAnsiStringToUnicodeString(&u, &a, TRUE), STATUS_NO_MEMORY);
}

TEST_F(StringsTest, CompareAndEqualIgnoreCaseOnlyWhenAsked) {
  UNICODE_STRING a = ustr(u"Zel44WaveIn000");
  UNICODE_STRING b = ustr(u"ZEL44WAVEIN000");
  EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, TRUE));
  EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, FALSE));
  UNICODE_STRING c = ustr(u"Zel44WaveIn001");
  EXPECT_LT(RtlCompareUnicodeString(&a, &c, TRUE), 0);
  ULONG value = 0;
  // Base 0 lets the prefix choose the base: "0x" selects 16, and 1F is 31.
  UNICODE_STRING number = ustr(u"0x1F");
  EXPECT_EQ(RtlUnicodeStringToInteger(&number, 0, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 31u);
}

}  // namespace
}  // namespace nt_test
