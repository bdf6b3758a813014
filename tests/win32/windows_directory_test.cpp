/*
 * Checks which source decides the Windows directory path and how the buffer call reports its
 * length.
 */
#include "platform/win32/windows_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace win32;

TEST(WindowsDirectory, SettingOverridesEnvironmentWhichOverridesDefault) {
  ::setenv("XDG_STATE_HOME", "/state", 1);
  ::unsetenv("ZEL44_WINDOWS_DIR");
  SetWindowsDirectoryPath("");
  EXPECT_EQ(WindowsDirectoryPath(), "/state/zel44/Windows");

  ::setenv("ZEL44_WINDOWS_DIR", "/machine/Windows/", 1);
  // The variable is read again on this call, and its trailing slash is dropped.
  EXPECT_EQ(WindowsDirectoryPath(), "/machine/Windows");

  SetWindowsDirectoryPath("/test/win");
  EXPECT_EQ(WindowsDirectoryPath(), "/test/win");
  SetWindowsDirectoryPath("");
  ::unsetenv("ZEL44_WINDOWS_DIR");
}

TEST(WindowsDirectory, SmallBufferReturnsSizeNeeded) {
  SetWindowsDirectoryPath("/abc");
  char small[4];
  // The path has 4 characters: a buffer too small for the zero yields 5, the size needed, while a
  // successful copy yields 4.
  EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), 5u);
  char buf[16];
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf), "/abc");
  SetWindowsDirectoryPath("");
}

}  // namespace
