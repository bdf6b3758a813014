#pragma once
// The calling thread's last-error value, as every failing call of this layer leaves it.
#include "platform/win32/windef.h"

namespace win32 {

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;

DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace win32
