/*
 * Points the process-wide Windows directory at a new folder while an object lives, so two of them
 * must not overlap in time.
 */
#pragma once
// A fresh Windows directory for one test, removed afterwards.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/windows_directory.h"

namespace win32_test {

class TempWindowsDir {
 public:
  TempWindowsDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zel44win.XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the writable buffer of templ.
    path_ = ::mkdtemp(templ.data());
    win32::SetWindowsDirectoryPath(path_);
  }
  ~TempWindowsDir() {
    win32::SetWindowsDirectoryPath("");
    // With an error_code, remove_all reports a failed removal without throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempWindowsDir(const TempWindowsDir&) = delete;
  TempWindowsDir& operator=(const TempWindowsDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Binary mode keeps CRLF and LF exactly as given.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

}  // namespace win32_test
