#pragma once
// The Windows directory: where programs keep their private-profile (INI) files when they
// name one without a path. It is, in this order:
//   1. the directory set by SetWindowsDirectoryPath (a test),
//   2. the machine's Windows directory, for a process connected to a machine,
//   3. else the environment variable ZEL44_WINDOWS_DIR,
//   4. else $XDG_STATE_HOME/zel44/Windows (or ~/.local/state/zel44/Windows).
// The system directory is the machine's System32, else the Windows directory's.
#include <string>

#include "platform/win32/include/winbase.h"

namespace win32 {

// GetWindowsDirectoryA (winbase.h) copies the directory, no trailing slash.

// The setting itself. An empty path returns to the environment and default.
void SetWindowsDirectoryPath(const std::string& path);
std::string WindowsDirectoryPath();
std::string SystemDirectoryPath();

}  // namespace win32
