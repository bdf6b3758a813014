/*
 * Checks the profile functions against real INI files in a temporary Windows directory. The
 * fixture gives every test its own directory; a test that needs a file writes it there as raw
 * bytes, calls the Win32-style functions and compares the returned values or the file's exact
 * text. Reading and writing tests share one hand-written sample, so a change to it shifts the
 * expected lists and text in several of them.
 */
#include "platform/win32/private_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "tests/win32/temp_windows_dir.h"

namespace {

using namespace win32;

// One section name is the start of another, and the last line ends in LF alone; tests below depend
// on both.
constexpr const char* kHandWritten =
    "; written by hand\r\n"
    "[Zel44]\r\n"
    "Top=120\r\n"
    "  chkStayOnTop =  1  \r\n"
    "Quoted=\" two words \"\r\n"
    "\r\n"
    "[Analog Inputs Live]\r\n"
    "Slider1=0x7FFF\r\n"
    "[analog inputs]\r\n"
    "pnChecks=0\n";

// The bare file name is looked up in the directory that the fixture's dir has set.
std::string get(const char* section, const char* key, const char* def = "dflt") {
  char buf[256];
  GetPrivateProfileStringA(section, key, def, buf, sizeof buf, "Zel44mix.ini");
  return buf;
}

// Splits a run of zero-terminated names. Each step skips a name and its zero, and n stops the loop
// before the extra zero that closes the list.
std::vector<std::string> split_list(const char* buf, DWORD n) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < n;) {
    std::string s(buf + i);
    out.push_back(s);
    i += static_cast<DWORD>(s.size()) + 1;
  }
  return out;
}

class PrivateProfile : public ::testing::Test {
 protected:
  win32_test::TempWindowsDir dir;
};

TEST_F(PrivateProfile, ReadsHandWrittenFileIgnoringCaseOfSectionsAndKeys) {
  dir.write("Zel44mix.ini", kHandWritten);
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"Zel44", "Top", "120"},
      {"ZEL44", "top", "120"},
      {"zel44", "CHKSTAYONTOP", "1"},             // blanks around name and value dropped
      {"Zel44", "Quoted", " two words "},          // quotes removed, inner blanks kept
      {"ANALOG INPUTS LIVE", "slider1", "0x7FFF"},  // blanks inside a section name
      {"Analog Inputs", "PnChecks", "0"},           // LF-only line ends read too
      {"Zel44", "Missing", "dflt"},
      {"No Such Section", "Top", "dflt"},
      {"Zel44", "; written by hand", "dflt"},      // comments are not keys
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(PrivateProfile, MissingFileGivesDefaultWithTrailingBlanksRemoved) {
  EXPECT_EQ(get("Zel44", "Top", "def  "), "def");
  // The result is unsigned, so the default -7 comes back converted to UINT.
  EXPECT_EQ(GetPrivateProfileIntA("Zel44", "Top", -7, "Zel44mix.ini"), static_cast<UINT>(-7));
}

TEST_F(PrivateProfile, SectionNamesComeInFileOrderAndCutListsKeepTheirDoubleZero) {
  dir.write("Zel44mix.ini", kHandWritten);
  char buf[256];
  DWORD n = GetPrivateProfileSectionNamesA(buf, sizeof buf, "Zel44mix.ini");
  EXPECT_EQ(split_list(buf, n),
            (std::vector<std::string>{"Zel44", "Analog Inputs Live", "analog inputs"}));

  char small[10];
  n = GetPrivateProfileSectionNamesA(small, sizeof small, "Zel44mix.ini");
  // Two bytes stay reserved for the closing zeros, so 8 are used: Zel44 and its zero take 6,
  // leaving 2 for the start of the next name.
  EXPECT_EQ(n, sizeof small - 2);
  EXPECT_EQ(small[8], '\0');
  EXPECT_EQ(small[9], '\0');
  EXPECT_EQ(std::string(small), "Zel44");
}

TEST_F(PrivateProfile, KeyNamesOfOneSection) {
  dir.write("Zel44mix.ini", kHandWritten);
  char buf[256];
  // A null key asks for the section's key names, in file order and as spelled there.
  const DWORD n = GetPrivateProfileStringA("zel44", nullptr, "", buf, sizeof buf, "Zel44mix.ini");
  EXPECT_EQ(split_list(buf, n), (std::vector<std::string>{"Top", "chkStayOnTop", "Quoted"}));
}

TEST_F(PrivateProfile, ValueCutToFitReturnsSizeMinusOne) {
  dir.write("Zel44mix.ini", "[s]\r\nk=abcdefgh\r\n");
  char buf[5];
  // Four characters and the zero fill the buffer; the result 4 leaves the zero out.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, "Zel44mix.ini"), 4u);
  EXPECT_EQ(std::string(buf), "abcd");
}

TEST_F(PrivateProfile, IntegerReadsSignAndLeadingDigitsOnly) {
  dir.write("Zel44mix.ini", "[s]\r\na=42\r\nb=-5\r\nc=12px\r\nd=x1\r\ne=\r\n");
  struct Case {
    const char* key;
    UINT expected;
  } cases[] = {{"a", 42}, {"b", static_cast<UINT>(-5)}, {"c", 12}, {"d", 99}, {"e", 99}, {"f", 99}};
  // For c the digits before px count; d has no leading digit, e is empty and f is absent, so these
  // three give the default 99.
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA("s", c.key, 99, "Zel44mix.ini"), c.expected) << c.key;
  }
}

TEST_F(PrivateProfile, WriteCreatesFileInWindowsDirectoryAndKeepsEverythingElse) {
  dir.write("Zel44mix.ini", kHandWritten);
  ASSERT_EQ(WritePrivateProfileStringA("ZEL44", "TOP", "7", "Zel44mix.ini"), TRUE);
  ASSERT_EQ(WritePrivateProfileStringA("Zel44", "Left", "9", "Zel44mix.ini"), TRUE);
  ASSERT_EQ(WritePrivateProfileStringA("Digital Input", "chkPeakMeter", "1", "Zel44mix.ini"), TRUE);
  const std::string text = dir.read("Zel44mix.ini");
  // The key keeps its spelling in the file; a new key ends its section, before the blank line.
  EXPECT_NE(text.find("; written by hand\r\n[Zel44]\r\nTop=7\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Quoted=\" two words \"\r\nLeft=9\r\n\r\n[Analog Inputs Live]"),
            std::string::npos)
      << text;
  // The sample's last line had LF alone; after the writes it ends in CRLF, with a blank line
  // before the new section.
  EXPECT_NE(text.find("pnChecks=0\r\n\r\n[Digital Input]\r\nchkPeakMeter=1\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(get("analog inputs live", "Slider1"), "0x7FFF");
}

TEST_F(PrivateProfile, NullValueDeletesKeyAndNullKeyDeletesSection) {
  dir.write("Zel44mix.ini", kHandWritten);
  ASSERT_EQ(WritePrivateProfileStringA("zel44", "top", nullptr, "Zel44mix.ini"), TRUE);
  EXPECT_EQ(get("Zel44", "Top"), "dflt");
  EXPECT_EQ(get("Zel44", "Quoted"), " two words ");
  ASSERT_EQ(WritePrivateProfileStringA("ANALOG INPUTS LIVE", nullptr, nullptr, "Zel44mix.ini"), TRUE);
  char buf[256];
  // The section analog inputs survives, since the whole name must match, not just its beginning.
  const DWORD n = GetPrivateProfileSectionNamesA(buf, sizeof buf, "Zel44mix.ini");
  EXPECT_EQ(split_list(buf, n), (std::vector<std::string>{"Zel44", "analog inputs"}));
}

TEST_F(PrivateProfile, ReadOnlyFileRefusesTheWriteAndStaysAsItWas) {
  dir.write("Zel44mix.ini", kHandWritten);
  ASSERT_EQ(::chmod(dir.file("Zel44mix.ini").c_str(), 0444), 0);
  // Cleared first, so the code read below comes from the refused write.
  SetLastError(0);
  EXPECT_EQ(WritePrivateProfileStringA("Zel44", "Top", "1", "Zel44mix.ini"), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(dir.read("Zel44mix.ini"), kHandWritten);
}

TEST_F(PrivateProfile, NameWithPathIsUsedAsItStands) {
  // The test never makes sub, so the write has to create the folder as well.
  const std::string path = dir.path() + "/sub/other.ini";
  ASSERT_EQ(WritePrivateProfileStringA("s", "k", "v", path.c_str()), TRUE);
  EXPECT_EQ(dir.read("sub/other.ini"), "[s]\r\nk=v\r\n");
}

}  // namespace
