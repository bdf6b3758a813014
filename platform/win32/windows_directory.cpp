/*
 * Resolves the Windows and system directories and serves them through the Win32 getters in A and W
 * forms. Each path is worked out anew on every call, so a new override takes effect at the next
 * one. The override is the only state kept here. The getters pass the resolved string to copy_out,
 * which applies the size and return rules.
 */
#include "platform/win32/windows_directory.h"

#include "platform/machine/protocol/utf.h"
#include "platform/win32/machine_link.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace win32 {

namespace {

std::mutex g_mutex;  // protects g_override
std::string g_override;

std::string default_directory() {
  // A variable set to an empty string counts as unset, here and below.
  if (const char* env = std::getenv("ZEL44_WINDOWS_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  std::string state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    state = std::string(home) + "/.local/state";
  } else {
    state = "/tmp";
  }
  return state + "/zel44/Windows";
}

}  // namespace

void SetWindowsDirectoryPath(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_override = path;
  while (g_override.size() > 1 && g_override.back() == '/') g_override.pop_back();
}

std::string WindowsDirectoryPath() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  // A process connected to a machine takes the machine's.
  if (link::connected(true)) return link::info().windows_dir;
  std::string dir = default_directory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string SystemDirectoryPath() {
  // An override also beats the machine's system directory. The lock's scope must end before
  // WindowsDirectoryPath is called below: that takes the same non-recursive mutex.
  if (link::connected(true)) {
    std::lock_guard lock(g_mutex);
    if (g_override.empty()) return link::info().system_dir;
  }
  return WindowsDirectoryPath() + "/System32";
}

namespace {

UINT copy_out(const std::string& dir, char* buffer, UINT size) {
  // A null or short buffer is left untouched and the answer is the size needed, terminator
  // included; success returns the length without it. For "/tmp/zel44/Windows" (18 bytes), size 18
  // returns 19, while size 19 copies and returns 18.
  if (buffer == nullptr || dir.size() + 1 > size) return static_cast<UINT>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}

UINT copy_out(const std::string& dir, WCHAR* buffer, UINT size) {
  // Sizes here count UTF-16 units, not the bytes of the UTF-8 string.
  const std::u16string w = zel44::protocol::utf16_of(dir);
  if (buffer == nullptr || w.size() + 1 > size) return static_cast<UINT>(w.size() + 1);
  std::memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
  return static_cast<UINT>(w.size());
}

}  // namespace

}  // namespace win32

extern "C" UINT GetWindowsDirectoryA(char* buffer, UINT size) { return win32::copy_out(win32::WindowsDirectoryPath(), buffer, size); }
extern "C" UINT GetWindowsDirectoryW(WCHAR* buffer, UINT size) { return win32::copy_out(win32::WindowsDirectoryPath(), buffer, size); }
extern "C" UINT GetSystemDirectoryA(char* buffer, UINT size) { return win32::copy_out(win32::SystemDirectoryPath(), buffer, size); }
extern "C" UINT GetSystemDirectoryW(WCHAR* buffer, UINT size) { return win32::copy_out(win32::SystemDirectoryPath(), buffer, size); }
