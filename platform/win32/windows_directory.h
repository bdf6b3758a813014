#pragma once
// The Windows directory: where programs keep their private-profile (INI) files when they
// name one without a path. Here it is a directory chosen by a setting:
//   1. the directory set by SetWindowsDirectoryPath (the machine, or a test),
//   2. else the environment variable ZEL44_WINDOWS_DIR,
//   3. else $XDG_STATE_HOME/zel44/Windows (or ~/.local/state/zel44/Windows).
#include <string>

#include "platform/win32/windef.h"

namespace win32 {

// Copies the directory (no trailing slash) into buffer and returns its length; when the
// buffer is too small, returns the size needed including the terminating zero.
UINT GetWindowsDirectoryA(char* buffer, UINT size);

// The setting itself. An empty path returns to the environment and default.
void SetWindowsDirectoryPath(const std::string& path);
std::string WindowsDirectoryPath();

}  // namespace win32
