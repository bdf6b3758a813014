#pragma once
// TRegInf: the library's read access to the kernel service's registry keys, rooted at
// HKEY_LOCAL_MACHINE. It holds at most one open key at a time and never creates one: a
// key it cannot open leaves it holding none, and every read through it fails. (A
// service key recreated empty would make every later enable take the service for
// installed.)
#include <windows.h>

#include <string>
#include <vector>

namespace zel44::wavedrv {

inline constexpr const char16_t* kServiceKeyPath = u"\\system\\CurrentControlSet\\Services\\Zel44";

class TRegInf {
 public:
  // Opens the service key.
  TRegInf();
  ~TRegInf();
  TRegInf(const TRegInf&) = delete;
  TRegInf& operator=(const TRegInf&) = delete;

  // Closes the current key and opens `path` (below HKEY_LOCAL_MACHINE) for reading.
  bool OpenKey(const std::u16string& path);
  // "Parameters\Card" + card + "\Devices" of the service key; on failure the service
  // key again, and false.
  bool OpenCardDevicesKey(int card);
  // Closes the current key and opens the service key again.
  bool ReopenServiceKey();

  bool HasKey() const { return key_ != nullptr; }
  // The value names of the current key in the registry's order; false without a key or
  // when the key cannot be read.
  bool ReadValueNames(std::vector<std::u16string>& names) const;

 private:
  void CloseKey();

  HKEY key_ = nullptr;
};

}  // namespace zel44::wavedrv
