#pragma once
// The basic types of the user-mode calls, at global scope as programs written for
// the original platform name them. This build is 64-bit: every handle, address and
// user value (HANDLE, WPARAM, LPARAM, ULONG_PTR, DWORD_PTR) is pointer-sized, DWORD
// and LONG are 32 bits. Wide strings are UTF-16 in char16_t (WCHAR); 8-bit strings
// are UTF-8.
//
// Window, menu and icon handles are numbers handed out by their owner (the form
// library) and never reused while the object lives; 0 is none. Pass 0 where the
// original platform would take NULL for a window.
#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define VOID void
#define CONST const

using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using WCHAR = char16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;
using ACCESS_MASK = DWORD;
using LCID = DWORD;
using LANGID = WORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PWORD = WORD*;
using LPWORD = WORD*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPLONG = LONG*;
using PBOOL = BOOL*;
using LPBOOL = BOOL*;
using PUINT = UINT*;
using LPINT = INT*;
using PSTR = CHAR*;
using LPSTR = CHAR*;
using PCSTR = const CHAR*;
using LPCSTR = const CHAR*;
using PWSTR = WCHAR*;
using LPWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPCWSTR = const WCHAR*;

// Kernel object handles: opaque, pointer-sized, never 0 or INVALID_HANDLE_VALUE for
// an open object.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;

// Handle types that are distinct types, as the original platform declares them.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  using name = name##__*
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HKEY);
using HMODULE = HINSTANCE;
using PHKEY = HKEY*;

// Numbers handed out by the form library (see above).
using HWND = std::uintptr_t;
using HMENU = std::uintptr_t;
using HICON = std::uintptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAX_PATH = 260;

struct POINT {
  LONG x;
  LONG y;
};
using PPOINT = POINT*;
using LPPOINT = POINT*;
static_assert(sizeof(POINT) == 8);

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8);

constexpr WORD MAKEWORD(unsigned low, unsigned high) { return static_cast<WORD>((low & 0xFF) | ((high & 0xFF) << 8)); }
constexpr LONG MAKELONG(unsigned low, unsigned high) {
  return static_cast<LONG>((low & 0xFFFF) | ((high & 0xFFFFu) << 16));
}
constexpr WORD LOWORD(DWORD_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR value) { return static_cast<BYTE>(value & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR value) { return static_cast<BYTE>((value >> 8) & 0xFF); }

// The names under which the layer's own code and the form library knew these types.
namespace win32 {
using ::BOOL;
using ::BYTE;
using ::DWORD;
using ::DWORD_PTR;
using ::FALSE;
using ::HICON;
using ::HMENU;
using ::HWND;
using ::INT;
using ::LONG;
using ::LONG_PTR;
using ::LPARAM;
using ::LRESULT;
using ::TRUE;
using ::UINT;
using ::UINT_PTR;
using ::WORD;
using ::WPARAM;
}  // namespace win32
