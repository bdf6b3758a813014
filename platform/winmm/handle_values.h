#pragma once
// The values of the multimedia system's handles (wave handles, driver handles): one
// counter for the process, above the range of device identifiers, so that a value
// names at most one object for the life of the process and never a device number.
#include <windef.h>

namespace winmm {

inline constexpr DWORD_PTR kFirstHandleValue = DWORD_PTR{1} << 32;

// A value never handed out before in this process.
DWORD_PTR new_handle_value();

// True for a value that can only be a handle (a device identifier fits a UINT).
constexpr bool is_handle_value(DWORD_PTR value) { return value >= kFirstHandleValue; }

}  // namespace winmm
