/*
 * Checks number parsing with StrToIntDef and then TIniFile on real files in a temporary Windows
 * directory. The bare name "Zel44mix.ini" resolves to that directory, so dir.write and dir.read
 * work on the same file as the TIniFile. Writes reach the file while the object is still open, and
 * reading something absent gives the caller's default.
 */
#include "platform/vcl/inifiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/vcl/exceptions.h"
#include "tests/win32/temp_windows_dir.h"

namespace {

using namespace vcl;

TEST(StrToIntDef, DecimalAndBothHexadecimalFormsElseTheDefault) {
  // Hexadecimal text is taken as a 32-bit pattern, so "$FFFFFFFF" gives -1, while a decimal must
  // fit a signed int. Leading blanks are accepted, but trailing characters or a prefix without
  // digits give the default. The smallest int is written as a subtraction because 2147483648 does
  // not fit an int.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"10", 10},        {"-3", -3},          {"0x1F", 31},       {"0X1f", 31},   {"$ff", 255},
      {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", 99}, {"abc", 99},        {"", 99},           {"12abc", 99},  {"0x", 99},
      {"$", 99},         {"1.5", 99},         {"  7", 7},         {"0x1FFFFFFFF", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.expected) << '"' << c.text << '"';
}

class IniFile : public ::testing::Test {
 protected:
  // Each test gets its own fixture object and so starts with a new directory.
  win32_test::TempWindowsDir dir;
};

TEST_F(IniFile, ReadsHandWrittenFileInAnyCaseWithIntegerFormsAndDefaults) {
  dir.write("Zel44mix.ini",
            "[Analog Inputs]\r\nSlider1=0x7FFF\r\nslider2=$10\r\nSLIDER3=-5\r\nchkLink12=2\r\nchkLink34=0\r\n"
            "Top=junk\r\nName=Live set\r\n");
  TIniFile ini("Zel44mix.ini");
  EXPECT_EQ(ini.ReadInteger("ANALOG INPUTS", "slider1", 0), 32767);
  EXPECT_EQ(ini.ReadInteger("analog inputs", "Slider2", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Analog Inputs", "Slider3", 0), -5);
  EXPECT_EQ(ini.ReadInteger("Analog Inputs", "Top", 120), 120);      // not a number
  EXPECT_EQ(ini.ReadInteger("Analog Inputs", "Missing", 120), 120);
  EXPECT_EQ(ini.ReadInteger("No Section", "Slider1", 7), 7);
  // Each default is the opposite of the expected value, so falling back to it could not pass
  // unnoticed.
  EXPECT_TRUE(ini.ReadBool("Analog Inputs", "chkLink12", false));    // any non-zero is true
  EXPECT_FALSE(ini.ReadBool("Analog Inputs", "chkLink34", true));
  EXPECT_TRUE(ini.ReadBool("Analog Inputs", "Missing", true));
  EXPECT_EQ(ini.ReadString("Analog Inputs", "name", ""), "Live set");
  EXPECT_TRUE(ini.ValueExists("analog inputs", "NAME"));
  EXPECT_FALSE(ini.ValueExists("analog inputs", "nope"));
}

TEST_F(IniFile, MissingFileReadsDefaultsAndListsNoSection) {
  // Opening a file that does not exist is no error.
  TIniFile ini("Zel44mix.ini");
  EXPECT_EQ(ini.ReadInteger("Zel44", "Top", 5), 5);
  EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(IniFile, WritesBooleansAsOneAndZeroAndListsSectionsInFileOrder) {
  TIniFile ini("Zel44mix.ini");
  // There is no file yet, so the first write has to create it.
  ini.WriteBool("Zel44", "chkStayOnTop", true);
  ini.WriteBool("Zel44", "chkSettings", false);
  ini.WriteInteger("Analog Inputs Live", "Slider1", -12);
  ini.WriteString("Analog Inputs", "x", "y");
  // Lines end in CR LF, a blank line separates sections, and names keep the spelling they were
  // written with.
  EXPECT_EQ(dir.read("Zel44mix.ini"),
            "[Zel44]\r\nchkStayOnTop=1\r\nchkSettings=0\r\n\r\n[Analog Inputs Live]\r\nSlider1=-12\r\n\r\n"
            "[Analog Inputs]\r\nx=y\r\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Zel44", "Analog Inputs Live", "Analog Inputs"}));
  // The section is found in any case but only by its whole name, so "Analog Inputs" stays.
  ini.EraseSection("analog inputs live");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Zel44", "Analog Inputs"}));
  EXPECT_EQ(ini.ReadSection("ZEL44"), (std::vector<std::string>{"chkStayOnTop", "chkSettings"}));
}

TEST_F(IniFile, RefusedWriteRaisesTheWriteErrorAndEarlierKeysStay) {
  TIniFile ini("Zel44mix.ini");
  ini.WriteInteger("Zel44", "Top", 1);
  // Makes the file read-only, so the next write is refused while reading still works.
  ASSERT_EQ(::chmod(dir.file("Zel44mix.ini").c_str(), 0444), 0);
  EXPECT_THROW(ini.WriteInteger("Zel44", "Left", 2), EIniFileException);
  EXPECT_EQ(ini.ReadInteger("Zel44", "Top", 0), 1);
  EXPECT_EQ(ini.ReadInteger("Zel44", "Left", 0), 0);
}

}  // namespace
