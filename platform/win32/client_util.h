#pragma once
// Small helpers of this layer's calls.
#include <cstdint>
#include <string>

#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/utf.h"
#include "platform/win32/include/windows.h"

namespace win32 {

inline std::uint64_t value_of(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }
inline HANDLE handle_of(std::uint64_t v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }

inline std::u16string utf16(const char* s) { return s == nullptr ? std::u16string() : zel44::protocol::utf16_of(s); }
inline std::string utf8(const WCHAR* s) {
  if (s == nullptr) return {};
  std::u16string_view v(s);
  return zel44::protocol::utf8_of(v);
}
inline std::u16string u16(const WCHAR* s) { return s == nullptr ? std::u16string() : std::u16string(s); }

// Sets the last error and returns the value given (for one-line failure returns).
template <typename T>
T fail_with(DWORD error, T value) {
  SetLastError(error);
  return value;
}

// Whether the process may write the whole range (the test a direct-output buffer gets
// before anything is sent).
bool writable(void* buffer, std::size_t length);

// The win32 error of a kernel status (0 for success).
DWORD error_of_status(std::uint32_t status);

}  // namespace win32
