#pragma once
// The basic types of the user-mode calls. Programs of this system were written against
// these names; this build is 64-bit, so pointer-sized values stay pointer-sized.
#include <cstdint>

namespace win32 {

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
// A window handle is a number handed out by the window's owner and never reused while
// the window lives; 0 is no window.
using HWND = std::uintptr_t;
using HMENU = std::uintptr_t;
using HICON = std::uintptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

}  // namespace win32
