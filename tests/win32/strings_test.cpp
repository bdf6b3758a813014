// String comparison, the code-page conversions and global memory: calls that need no
// machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace {

// Pins down string comparison, UTF-8 conversion and global memory, including the error each
// refused call leaves behind. None of it needs a machine, so there is no fixture and each test
// stands alone.
TEST(Strings, CompareStringIgnoresCaseOnlyWhenAsked) {
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "Zel44WaveIn000", -1, "zel44wavein000", -1), CSTR_EQUAL);
  // Without the flag the capital Z sorts below the small z, and the first letter decides.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "Zel44WaveIn000", -1, "zel44wavein000", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "ZEL44CRD000", -1, "Zel44Sys000", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "Zel44WaveOut", -1, "Zel44WaveIn", -1), CSTR_GREATER_THAN);
  // The lengths stop the comparison after two characters, so the differing third ones are not
  // seen.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "abc", 2, "ABX", 2), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"\u00C4rger", -1, u"\u00E4RGER", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x40, "a", -1, "b", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(Strings, TheEightBitCodePageIsUtf8BothWays) {
  const char text[] = "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x96\r\n";  // ä ö ü ß Ö CR LF
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  EXPECT_EQ(units, 8);  // seven characters and the terminator
  WCHAR wide[16];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 16), 8);
  EXPECT_EQ(std::u16string(wide), u"\u00E4\u00F6\u00FC\u00DF\u00D6\r\n");
  // Eight units do not fit into three. The conversion back reads the whole text from the same
  // array, so the failed call must not have spoilt it.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char back[32];
  // Five letters of two bytes, CR, LF and the terminator make 13.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof back, nullptr, nullptr), 13);
  EXPECT_STREQ(back, text);
  const char broken[] = "a\xFF" "b";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, broken, -1, wide, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  // Without the strict flag the bad byte becomes one replacement character: a, U+FFFD, b and the
  // terminator are 4 units.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, broken, -1, wide, 16), 4);
  EXPECT_EQ(wide[1], u'\uFFFD');
  // Code page 1252 is refused, not treated as UTF-8.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, text, -1, wide, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Memory, GlobalAllocGivesAFixedZeroFilledBlock) {
  auto* p = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  // Null is the success result of GlobalFree.
  EXPECT_EQ(GlobalFree(p), nullptr);
  // Movable blocks are refused, so a handle from GlobalAlloc can be used directly as a pointer.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
