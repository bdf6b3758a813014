// The registry of HKEY_LOCAL_MACHINE, the machine's directories and the private-profile
// files of a program of a machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/machine/protocol/utf.h"
#include "tests/machine/testkit/test_machine.h"

namespace {

using zel44::machine::testing::TestMachine;

// Drives the machine's registry through the Win32 calls, mostly below SOFTWARE, and checks names,
// sizes, access rights and error codes. Each test gets a machine of its own from the fixture, so
// keys need not be removed for the next test's sake. The last two tests look at what a machine
// starts with and where it puts its directories and profile files. For these, the test compares
// the API's answers with the machine's own control and directory objects.
class Registry : public ::testing::Test {
 protected:
  TestMachine m;
};

// The key is created with a leading backslash and opened without one in other letters, so both
// spellings have to lead to the same key.
TEST_F(Registry, PathsOpenWithALeadingBackslashAndInAnyCaseAndValuesEnumerateInCreationOrder) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Zel44Test\\Inner", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The names are in neither alphabetical nor reverse order, so an enumeration that sorts them
  // would be noticed below.
  for (const char* name : {"Zulu", "alpha", "Mike"}) {
    const DWORD v = static_cast<DWORD>(std::strlen(name));
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
  }
  // The literal is split before the e because that letter is a hex digit and would otherwise be
  // read as part of the escape. The text takes 2 + 2 + 2 + 1 bytes and a terminator, 8 in all.
  const char text[] = "Gr\xC3\xBC\xC3\x9F" "e";  // UTF-8, kept as UTF-16 by the registry
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  RegCloseKey(key);

  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\ZEL44TEST\\inner", 0, KEY_READ, &same), ERROR_SUCCESS);
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[64];
    // Must be set again on every turn: the call takes the buffer size from it and leaves the
    // length of the name in it, without the terminator.
    DWORD n = sizeof name;
    const LSTATUS s = RegEnumValueA(same, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(s, ERROR_SUCCESS);
    names.emplace_back(name, n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Zulu", "alpha", "Mike", "Text"}));
  char back[32];
  DWORD size = sizeof back, type = 0;
  // The size comes back in bytes of UTF-8 with the terminator, so it is the 8 that was written
  // although the registry holds six UTF-16 units.
  ASSERT_EQ(RegQueryValueExA(same, "text", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof text);
  EXPECT_STREQ(back, text);
  WCHAR wide[32];
  size = sizeof wide;
  ASSERT_EQ(RegQueryValueExW(same, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(wide), u"Gr\u00FC\u00DFe");
  RegCloseKey(same);
}

// Goes from the buffer rules through deletion to access rights on one key. The order matters,
// because the later steps need the value and the subkey made earlier.
TEST_F(Registry, ShortBuffersPastTheEndWritesThroughReadKeysAndKeysWithSubkeysAreRefused) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zel44Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(RegSetValueExA(key, "Eight", 0, REG_BINARY, data, sizeof data), ERROR_SUCCESS);
  std::uint8_t small[4] = {};
  DWORD size = sizeof small;
  // The 4-byte buffer is too small for the value, and the size is raised from 4 to the 8 bytes
  // needed, so a caller can allocate and ask again.
  EXPECT_EQ(RegQueryValueExA(key, "Eight", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  size = 0;
  // Without a buffer the call is a question for the size and succeeds even though the size passed
  // in is 0.
  EXPECT_EQ(RegQueryValueExA(key, "Eight", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  char name[2];
  DWORD n = sizeof name;
  // "Eight" needs six characters with its terminator and the buffer holds two. At index 1 there is
  // no value, and that is reported in preference to the short buffer.
  EXPECT_EQ(RegEnumValueA(key, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  n = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 1, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  HKEY child = nullptr;
  ASSERT_EQ(RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
  RegCloseKey(child);
  // Deletion does not descend into subkeys, so the key is refused as long as Child exists, and the
  // enumeration that follows finds Child untouched.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zel44Test"), ERROR_ACCESS_DENIED);
  char sub[16];
  n = sizeof sub;
  EXPECT_EQ(RegEnumKeyExA(key, 0, sub, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(sub, "Child");
  n = sizeof sub;
  EXPECT_EQ(RegEnumKeyExA(key, 1, sub, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);

  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zel44Test", 0, KEY_READ, &reader), ERROR_SUCCESS);
  // The value exists and the data is valid, so the refusal can only come from the handle's
  // KEY_READ access.
  EXPECT_EQ(RegSetValueExA(reader, "Eight", 0, REG_BINARY, data, 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, "Eight"), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);
  // The subkey goes first; only then can its parent be deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zel44Test\\Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zel44Test"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zel44Test", 0, KEY_READ, &reader), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AVolatileKeyTakesOnlyVolatileSubkeys) {
  HKEY key = nullptr, inner = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zel44Volatile", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The parent disappears with the system session, so a lasting key below it would lose its place.
  // The call is refused and inner stays null, which leaves only one handle to close.
  EXPECT_EQ(RegCreateKeyExA(key, "Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &inner,
                            nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  RegCloseKey(key);
}

TEST_F(Registry, ANewMachineHasTheKeysAFreshSystemHasAndNoWaveDriver) {
  for (const char* path : {"SYSTEM\\CurrentControlSet\\Services",
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32",
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Userinstallable.drivers",
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc",
                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"}) {
    // Reset for each path, so a failed open leaves null and the loop neither closes a stale handle
    // nor stops before the remaining paths.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS) << path;
    if (key != nullptr) RegCloseKey(key);
  }
  for (const std::string& name :
       m.control().value_names("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32")) {
    // A name shorter than four characters is compared whole, which substr allows.
    EXPECT_NE(name.substr(0, 4), "wave") << name;
  }
}

TEST_F(Registry, AConnectedProcessTakesTheMachinesDirectoriesAndItsProfileFiles) {
  char windows[512], system[512];
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  EXPECT_EQ(std::string(windows), m.directory().windows().string());
  EXPECT_EQ(std::string(system), m.directory().system().string());
  WCHAR wide[512];
  // The wide call counts its buffer in characters, 512, not in bytes as sizeof would give.
  GetSystemDirectoryW(wide, 512);
  EXPECT_EQ(zel44::protocol::utf8_of(wide), m.directory().system().string());
  ASSERT_TRUE(WritePrivateProfileStringA("Window", "Left", "12", "Zel44mix.ini"));
  // Read as a plain file rather than through the profile calls, which proves that a bare file name
  // lands in the machine's Windows directory and that the text is on disk when the write returns.
  std::ifstream in(m.directory().windows() / "Zel44mix.ini");
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  EXPECT_NE(text.find("Left=12"), std::string::npos);
}

}  // namespace
