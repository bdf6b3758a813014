#include "wavedrv/reg_inf.h"

namespace zel44::wavedrv {

TRegInf::TRegInf() { ReopenServiceKey(); }

TRegInf::~TRegInf() { CloseKey(); }

void TRegInf::CloseKey() {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
}

bool TRegInf::OpenKey(const std::u16string& path) {
  CloseKey();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  key_ = key;
  return true;
}

bool TRegInf::OpenCardDevicesKey(int card) {
  const std::u16string number(1, static_cast<char16_t>(u'0' + card));
  if (card >= 0 && card <= 9 &&
      OpenKey(std::u16string(kServiceKeyPath) + u"\\Parameters\\Card" + number + u"\\Devices")) {
    return true;
  }
  ReopenServiceKey();
  return false;
}

bool TRegInf::ReopenServiceKey() { return OpenKey(kServiceKeyPath); }

bool TRegInf::ReadValueNames(std::vector<std::u16string>& names) const {
  names.clear();
  if (key_ == nullptr) return false;
  // Value names are at most 16383 characters.
  std::vector<WCHAR> buffer(256);
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(buffer.size());
    LSTATUS status = RegEnumValueW(key_, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA && buffer.size() < 16384) {
      buffer.resize(16384);
      length = static_cast<DWORD>(buffer.size());
      status = RegEnumValueW(key_, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    }
    if (status == ERROR_NO_MORE_ITEMS) return true;
    if (status != ERROR_SUCCESS) return false;
    names.emplace_back(buffer.data(), length);
  }
}

}  // namespace zel44::wavedrv
