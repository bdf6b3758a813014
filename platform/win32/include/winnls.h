#pragma once
// String comparison and the code-page conversions. The 8-bit code page of this
// platform is UTF-8: CP_ACP, CP_OEMCP and CP_UTF8 all mean UTF-8.
#include "windef.h"

inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

inline constexpr DWORD NORM_IGNORECASE = 0x00000001;

inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

extern "C" {

// Compares two strings code point by code point; with NORM_IGNORECASE letters
// compare without regard to case (the case folding of the simple Unicode mappings
// of the Latin, Greek and Cyrillic letters). A count of -1 means the string ends at
// its terminator. CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 with
// ERROR_INVALID_PARAMETER for a NULL string or ERROR_INVALID_FLAGS for other flags.
// The locale is accepted and has no effect.
int CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1, LPCSTR lpString2,
                   int cchCount2);
int CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                   int cchCount2);

// UTF-8 to UTF-16 and back. A count of -1 converts up to and with the terminator. With
// an output size of 0 the result is the size needed; else the units written, or 0
// with ERROR_INSUFFICIENT_BUFFER when they do not fit. Malformed input becomes
// U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS. Other code pages fail with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

}  // extern "C"

#if defined(UNICODE)
inline int CompareString(LCID l, DWORD f, LPCWSTR a, int na, LPCWSTR b, int nb) {
  return CompareStringW(l, f, a, na, b, nb);
}
#else
inline int CompareString(LCID l, DWORD f, LPCSTR a, int na, LPCSTR b, int nb) {
  return CompareStringA(l, f, a, na, b, nb);
}
#endif
