#include "platform/win32/private_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/profile_document.h"
#include "platform/win32/windows_directory.h"

namespace win32 {

namespace {

// Serialises read-modify-write of profile files between the threads of this process.
std::mutex g_profile_mutex;

std::string resolve(const char* file) {
  std::string name = file == nullptr ? std::string() : std::string(file);
  // A slash anywhere makes the name a path, so "./app.ini" is relative to the current directory,
  // while "app.ini" lies in the Windows directory.
  if (name.find('/') != std::string::npos) return name;
  return WindowsDirectoryPath() + "/" + name;
}

profile::Document load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that is not there counts as an empty document, so reads fall back to their defaults and
  // a write starts a new file.
  if (!in) return profile::Document{};
  std::ostringstream text;
  text << in.rdbuf();
  return profile::Document::Parse(text.str());
}

DWORD map_errno(int err) {
  switch (err) {
    // Opening for writing creates a missing file, so ENOENT here points to a missing directory.
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return ERROR_WRITE_FAULT;
  }
}

// Writes the whole file through a temporary beside it and a rename, so that a reader
// (or a crash) never sees half a file. A file without any write bit is read-only, as a
// read-only attribute would make it, whoever the caller is.
bool store(const std::string& path, const profile::Document& doc) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // rename asks for write permission on the directory, not on the file it replaces, so without
    // this test a read-only file would be replaced after all. Mode 0444 is refused, 0644 passes.
    if (S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  const std::filesystem::path target(path);
  std::error_code ec;
  // The error code is not looked at: if the directory cannot be made, the fopen below fails and
  // reports the reason.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  // Being in the same directory keeps the rename within one file system. The process number keeps
  // two processes off the same temporary file.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  const std::string text = doc.Serialize();
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    SetLastError(map_errno(errno));
    return false;
  }
  // fflush hands the data to the system and fsync puts it on disk, both before the rename, so the
  // final name never refers to unwritten contents.
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
                       std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
  // Saved at once, because fclose and unlink may change errno.
  const int write_errno = errno;
  std::fclose(out);
  if (!written) {
    ::unlink(temp.c_str());
    SetLastError(map_errno(write_errno));
    return false;
  }
  // The temporary file was created with default permissions; copying the old ones lets a file of
  // mode 0600 stay 0600.
  if (::stat(path.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    SetLastError(map_errno(err));
    return false;
  }
  return true;
}

DWORD copy_value(const std::string& value, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  // The terminating zero needs room too: "hello" fits a size of 6 and returns 5, while a size of 4
  // gives "hel" and returns 3.
  if (value.size() + 1 <= size) {
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
  }
  std::memcpy(buffer, value.data(), size - 1);
  buffer[size - 1] = '\0';
  SetLastError(ERROR_MORE_DATA);
  return size - 1;
}

// A list of names, each ended by a zero, the list by one more. A list cut to fit keeps
// its double zero and returns size - 2.
DWORD copy_list(const std::vector<std::string>& names, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  // The names a and bc make five characters, zeros included, and need a size of 6. With a size of
  // 5, three are copied, two zeros follow and 3 is returned.
  std::string list;
  for (const std::string& n : names) {
    list += n;
    list.push_back('\0');
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

}  // namespace
}  // namespace win32

using win32::profile::Document;

extern "C" DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* def,
                               char* buffer, DWORD size, const char* file) {
  std::lock_guard lock(win32::g_profile_mutex);
  const Document doc = win32::load(win32::resolve(file));
  if (section == nullptr) return win32::copy_list(doc.SectionNames(), buffer, size);
  if (key == nullptr) {
    const auto keys = doc.KeyNames(section);
    return win32::copy_list(keys ? *keys : std::vector<std::string>{}, buffer, size);
  }
  if (const auto value = doc.Value(section, key)) return win32::copy_value(*value, buffer, size);
  std::string fallback = def == nullptr ? std::string() : std::string(def);
  while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();
  return win32::copy_value(fallback, buffer, size);
}

extern "C" UINT GetPrivateProfileIntA(const char* section, const char* key, INT def, const char* file) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(def);
  std::string value;
  {
    std::lock_guard lock(win32::g_profile_mutex);
    const auto found = win32::load(win32::resolve(file)).Value(section, key);
    if (!found) return static_cast<UINT>(def);
    value = *found;
  }
  const char* p = value.c_str();
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return static_cast<UINT>(def);
  std::uint64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = (n * 10 + static_cast<std::uint64_t>(*p - '0')) & 0xFFFFFFFFu;
  const auto u = static_cast<UINT>(n);
  return negative ? 0u - u : u;
}

extern "C" DWORD GetPrivateProfileSectionNamesA(char* buffer, DWORD size, const char* file) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, size, file);
}

extern "C" BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file) {
  if (section == nullptr) return key == nullptr && value == nullptr ? TRUE : FALSE;
  if (file == nullptr || *file == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(win32::g_profile_mutex);
  const std::string path = win32::resolve(file);
  Document doc = win32::load(path);
  if (key == nullptr) {
    doc.DeleteSection(section);
  } else if (value == nullptr) {
    doc.DeleteKey(section, key);
  } else {
    doc.SetValue(section, key, value);
  }
  return win32::store(path, doc) ? TRUE : FALSE;
}
