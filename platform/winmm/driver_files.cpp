/*
 * Turns a driver's name into a module path in two independent steps. drivers32_value reads the
 * file name registered under a value name, and find_system_file looks that file name up in the
 * system directory. Failures come back as nullopt rather than as an error code. No state is kept,
 * so registry and directory are read afresh on each call.
 */
#include "platform/winmm/driver_files.h"

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace winmm {

bool same_name(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

std::string to_utf8(LPCWSTR text) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size includes the terminator: 0 is a failed conversion and 1 an empty string. For "wave"
  // it is 5, and the resize below drops the terminator to leave 4.
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

std::optional<std::string> drivers32_value(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::string> result;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // Registry strings may be stored without a terminator; the extra zero byte ends the string in
    // any case.
    std::vector<BYTE> data(size + 1, 0);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      result = std::string(reinterpret_cast<const char*>(data.data()));
    }
  }
  RegCloseKey(key);
  return result;
}

namespace {

std::optional<std::string> system_directory() {
  char buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  if (length == 0) return std::nullopt;
  // A result below the buffer size is a length; otherwise it is the size needed, terminator
  // included, and a second call is made with that much room. If the path has grown again by then,
  // the lookup gives up.
  if (length < sizeof buffer) return std::string(buffer, length);
  std::string path(length, '\0');
  const UINT again = GetSystemDirectoryA(path.data(), length);
  if (again == 0 || again >= length) return std::nullopt;
  path.resize(again);
  return path;
}

}  // namespace

std::optional<std::string> find_system_file(const std::string& file_name) {
  // Modules come from the system directory only: a name with a directory part would
  // let a value or a caller load any file of the machine.
  if (file_name.empty() || file_name.find_first_of("/\\") != std::string::npos) return std::nullopt;
  if (file_name == "." || file_name == "..") return std::nullopt;
  const auto directory = system_directory();
  if (!directory) return std::nullopt;
  std::error_code error;
  std::optional<std::string> match;
  // A directory that cannot be opened yields no entries, hence no match.
  for (const auto& entry : std::filesystem::directory_iterator(*directory, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    // Directory order is unspecified, so the scan continues past a case-insensitive match: an
    // exact one may still follow.
    if (name == file_name) return entry.path().string();
    // Of several names that differ only in case, the first in byte order.
    if (same_name(name, file_name) && (!match || entry.path().string() < *match)) match = entry.path().string();
  }
  return match;
}

}  // namespace winmm
