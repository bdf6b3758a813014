#pragma once
// The Windows directory: where programs keep their private-profile (INI) files when they
// name one without a path. Here it is a directory chosen by a setting:
//   1. the directory set by SetWindowsDirectoryPath (the machine, or a test),
//   2. else the environment variable ZEL44_WINDOWS_DIR,
//   3. else $XDG_STATE_HOME/zel44/Windows (or ~/.local/state/zel44/Windows).
#include <string>

#include "platform/win32/include/winbase.h"

namespace win32 {

// GetWindowsDirectoryA (winbase.h) copies the directory, no trailing slash.

// The setting itself. An empty path returns to the environment and default.
void SetWindowsDirectoryPath(const std::string& path);
std::string WindowsDirectoryPath();

}  // namespace win32
