// The registry of HKEY_LOCAL_MACHINE. The A forms convert names and string data between
// UTF-8 and the UTF-16 the registry keeps.
#include <cstring>

#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"
#include "platform/win32/machine_link.h"

namespace protocol = zel44::protocol;
using namespace win32;

namespace {

constexpr ULONG_PTR kPredefinedFirst = 0x80000000u, kPredefinedLast = 0x80000006u;

// The predefined keys are sign-extended 32-bit values (HKEY_LOCAL_MACHINE and its kin).
bool predefined(HKEY key) {
  const auto u = reinterpret_cast<ULONG_PTR>(key) & 0xFFFFFFFFu;
  return (reinterpret_cast<ULONG_PTR>(key) >> 32) == 0xFFFFFFFFu && u >= kPredefinedFirst && u <= kPredefinedLast;
}

// The machine's root of a key: 0 for HKEY_LOCAL_MACHINE, the handle for an open key;
// false for the other predefined keys, which this machine does not have.
bool root_of(HKEY key, std::uint64_t& root) {
  if (key == HKEY_LOCAL_MACHINE) {
    root = 0;
    return true;
  }
  if (key == nullptr || predefined(key)) return false;
  root = value_of(key);
  return true;
}

bool is_string(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// UTF-16 registry data as the A forms hand it out: UTF-8 with the terminators kept.
std::vector<std::uint8_t> narrow(const std::vector<std::uint8_t>& wide) {
  std::u16string text(wide.size() / 2, u'\0');
  std::memcpy(text.data(), wide.data(), text.size() * 2);
  const std::string out = zel44::protocol::utf8_of(text);
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::vector<std::uint8_t> widen(const BYTE* data, DWORD size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::u16string w = zel44::protocol::utf16_of(text);
  std::vector<std::uint8_t> out(w.size() * 2);
  std::memcpy(out.data(), w.data(), out.size());
  return out;
}

LSTATUS open(HKEY key, const std::u16string& path, const std::string& as_given, bool create, DWORD options,
             REGSAM access, PHKEY result, LPDWORD disposition) {
  DWORD error = 0;
  if (faults::fail(create ? "RegCreateKeyEx" : "RegOpenKeyEx", as_given, &error)) return static_cast<LSTATUS>(error);
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  protocol::RegOpenRequest request;
  if (!root_of(key, request.root)) return ERROR_INVALID_HANDLE;
  request.path = path;
  request.access = access;
  request.create = create;
  request.options = options;
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return ERROR_PIPE_NOT_CONNECTED;
  if (reply.error != 0) return static_cast<LSTATUS>(reply.error);
  *result = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(reply.handle));
  if (disposition != nullptr) *disposition = reply.detail;
  return ERROR_SUCCESS;
}

LSTATUS copy_out(const std::vector<std::uint8_t>& data, LPBYTE out, LPDWORD size) {
  if (size == nullptr) return out == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const auto need = static_cast<DWORD>(data.size());
  if (out == nullptr) {
    *size = need;
    return ERROR_SUCCESS;
  }
  if (*size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (need > 0) std::memcpy(out, data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS copy_name(const std::basic_string<Char>& name, Char* out, LPDWORD count) {
  if (out == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  if (*count < name.size() + 1) {
    *count = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.data(), name.size() * sizeof(Char));
  out[name.size()] = 0;
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

bool value_call(HKEY key, protocol::RegValueReply& reply, bool enumerate, DWORD index, const std::u16string& name) {
  if (enumerate) {
    protocol::RegEnumValueRequest request;
    request.key = value_of(key);
    request.index = index;
    return link::call(request, reply);
  }
  protocol::RegQueryValueRequest request;
  request.key = value_of(key);
  request.name = name;
  return link::call(request, reply);
}

}  // namespace

extern "C" LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return open(hKey, utf16(lpSubKey), lpSubKey == nullptr ? "" : lpSubKey, false, 0, samDesired, phkResult, nullptr);
}
extern "C" LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return open(hKey, u16(lpSubKey), utf8(lpSubKey), false, 0, samDesired, phkResult, nullptr);
}
extern "C" LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                                   LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return open(hKey, utf16(lpSubKey), lpSubKey == nullptr ? "" : lpSubKey, true, dwOptions, samDesired, phkResult,
              lpdwDisposition);
}
extern "C" LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired,
                                   LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return open(hKey, u16(lpSubKey), utf8(lpSubKey), true, dwOptions, samDesired, phkResult, lpdwDisposition);
}

extern "C" LSTATUS RegCloseKey(HKEY hKey) {
  if (hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (predefined(hKey)) return ERROR_SUCCESS;
  protocol::CloseHandleRequest request;
  request.handle = value_of(hKey);
  protocol::Reply reply;
  if (!link::call(request, reply)) return ERROR_PIPE_NOT_CONNECTED;
  return static_cast<LSTATUS>(reply.error);
}

extern "C" LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                    LPDWORD lpcbData) {
  protocol::RegValueReply reply;
  if (!value_call(hKey, reply, false, 0, utf16(lpValueName))) return ERROR_PIPE_NOT_CONNECTED;
  if (reply.error != 0) return static_cast<LSTATUS>(reply.error);
  if (lpType != nullptr) *lpType = reply.type;
  return copy_out(is_string(reply.type) ? narrow(reply.data) : reply.data, lpData, lpcbData);
}
extern "C" LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                    LPDWORD lpcbData) {
  protocol::RegValueReply reply;
  if (!value_call(hKey, reply, false, 0, u16(lpValueName))) return ERROR_PIPE_NOT_CONNECTED;
  if (reply.error != 0) return static_cast<LSTATUS>(reply.error);
  if (lpType != nullptr) *lpType = reply.type;
  return copy_out(reply.data, lpData, lpcbData);
}

namespace {

LSTATUS set_value(HKEY key, const std::u16string& name, DWORD type, std::vector<std::uint8_t> data) {
  protocol::RegSetValueRequest request;
  request.key = value_of(key);
  request.name = name;
  request.type = type;
  request.data = std::move(data);
  protocol::Reply reply;
  if (!link::call(request, reply)) return ERROR_PIPE_NOT_CONNECTED;
  return static_cast<LSTATUS>(reply.error);
}

}  // namespace

extern "C" LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                  DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  std::vector<std::uint8_t> data = is_string(dwType) ? widen(lpData, cbData)
                                                     : std::vector<std::uint8_t>(lpData, lpData + (lpData ? cbData : 0));
  return set_value(hKey, utf16(lpValueName), dwType, std::move(data));
}
extern "C" LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                  DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  return set_value(hKey, u16(lpValueName), dwType, std::vector<std::uint8_t>(lpData, lpData + (lpData ? cbData : 0)));
}

extern "C" LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                                 LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  protocol::RegValueReply reply;
  if (!value_call(hKey, reply, true, dwIndex, {})) return ERROR_PIPE_NOT_CONNECTED;
  if (reply.error != 0) return static_cast<LSTATUS>(reply.error);
  const LSTATUS name = copy_name(zel44::protocol::utf8_of(reply.name), lpValueName, lpcchValueName);
  if (name != ERROR_SUCCESS) return name;
  if (lpType != nullptr) *lpType = reply.type;
  return copy_out(is_string(reply.type) ? narrow(reply.data) : reply.data, lpData, lpcbData);
}
extern "C" LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                                 LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  protocol::RegValueReply reply;
  if (!value_call(hKey, reply, true, dwIndex, {})) return ERROR_PIPE_NOT_CONNECTED;
  if (reply.error != 0) return static_cast<LSTATUS>(reply.error);
  const LSTATUS name = copy_name(reply.name, lpValueName, lpcchValueName);
  if (name != ERROR_SUCCESS) return name;
  if (lpType != nullptr) *lpType = reply.type;
  return copy_out(reply.data, lpData, lpcbData);
}

namespace {

bool enum_key(HKEY key, DWORD index, protocol::RegValueReply& reply) {
  protocol::RegEnumKeyRequest request;
  request.key = value_of(key);
  request.index = index;
  return link::call(request, reply);
}

template <typename Char>
void no_class(Char* cls, LPDWORD count, PFILETIME time) {
  if (cls != nullptr && count != nullptr && *count > 0) cls[0] = 0;
  if (count != nullptr) *count = 0;
  if (time != nullptr) *time = FILETIME{0, 0};
}

}  // namespace

extern "C" LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                                 LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  protocol::RegValueReply reply;
  if (!enum_key(hKey, dwIndex, reply)) return ERROR_PIPE_NOT_CONNECTED;
  if (reply.error != 0) return static_cast<LSTATUS>(reply.error);
  no_class(lpClass, lpcchClass, lpftLastWriteTime);
  return copy_name(zel44::protocol::utf8_of(reply.name), lpName, lpcchName);
}
extern "C" LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                                 LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  protocol::RegValueReply reply;
  if (!enum_key(hKey, dwIndex, reply)) return ERROR_PIPE_NOT_CONNECTED;
  if (reply.error != 0) return static_cast<LSTATUS>(reply.error);
  no_class(lpClass, lpcchClass, lpftLastWriteTime);
  return copy_name(reply.name, lpName, lpcchName);
}

namespace {

LSTATUS delete_value(HKEY key, const std::u16string& name) {
  protocol::RegDeleteValueRequest request;
  request.key = value_of(key);
  request.name = name;
  protocol::Reply reply;
  if (!link::call(request, reply)) return ERROR_PIPE_NOT_CONNECTED;
  return static_cast<LSTATUS>(reply.error);
}

LSTATUS delete_key(HKEY key, const std::u16string& path) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  protocol::RegDeleteKeyRequest request;
  if (!root_of(key, request.key)) return ERROR_INVALID_HANDLE;
  request.path = path;
  // Below HKEY_LOCAL_MACHINE: opened through a handle of its own first.
  HKEY opened = nullptr;
  if (request.key == 0) {
    const LSTATUS status = open(key, {}, "", false, 0, KEY_ALL_ACCESS, &opened, nullptr);
    if (status != ERROR_SUCCESS) return status;
    request.key = value_of(opened);
  }
  protocol::Reply reply;
  const bool ok = link::call(request, reply);
  if (opened != nullptr) RegCloseKey(opened);
  if (!ok) return ERROR_PIPE_NOT_CONNECTED;
  return static_cast<LSTATUS>(reply.error);
}

}  // namespace

extern "C" LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return delete_value(hKey, utf16(lpValueName)); }
extern "C" LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return delete_value(hKey, u16(lpValueName)); }
extern "C" LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) { return delete_key(hKey, utf16(lpSubKey)); }
extern "C" LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return delete_key(hKey, u16(lpSubKey)); }
