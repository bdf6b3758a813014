// String comparison and the code-page conversions (UTF-8 is the 8-bit code page).
#include <cstring>

#include "platform/win32/client_util.h"

using namespace win32;
using zel44::protocol::fold_case;

namespace {

bool utf8_page(UINT page) { return page == CP_ACP || page == CP_OEMCP || page == CP_UTF8; }

int compare(std::u16string_view a, std::u16string_view b, bool ignore_case) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = ignore_case ? fold_case(a[i]) : a[i];
    const char16_t y = ignore_case ? fold_case(b[i]) : b[i];
    if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (a.size() == b.size()) return CSTR_EQUAL;
  return a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

template <typename Char>
std::basic_string_view<Char> view(const Char* s, int count) {
  if (count < 0) return std::basic_string_view<Char>(s);
  return std::basic_string_view<Char>(s, static_cast<std::size_t>(count));
}

}  // namespace

extern "C" int CompareStringW(LCID, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                              int cchCount2) {
  if (lpString1 == nullptr || lpString2 == nullptr) return fail_with(ERROR_INVALID_PARAMETER, 0);
  if ((dwCmpFlags & ~NORM_IGNORECASE) != 0) return fail_with(ERROR_INVALID_FLAGS, 0);
  return compare(view(lpString1, cchCount1), view(lpString2, cchCount2), (dwCmpFlags & NORM_IGNORECASE) != 0);
}

extern "C" int CompareStringA(LCID, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1, LPCSTR lpString2,
                              int cchCount2) {
  if (lpString1 == nullptr || lpString2 == nullptr) return fail_with(ERROR_INVALID_PARAMETER, 0);
  if ((dwCmpFlags & ~NORM_IGNORECASE) != 0) return fail_with(ERROR_INVALID_FLAGS, 0);
  const std::u16string a = zel44::protocol::utf16_of(view(lpString1, cchCount1));
  const std::u16string b = zel44::protocol::utf16_of(view(lpString2, cchCount2));
  return compare(a, b, (dwCmpFlags & NORM_IGNORECASE) != 0);
}

extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar) {
  if (!utf8_page(CodePage) || lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0) {
    return fail_with(ERROR_INVALID_PARAMETER, 0);
  }
  std::string_view in = cbMultiByte < 0 ? std::string_view(lpMultiByteStr, std::strlen(lpMultiByteStr) + 1)
                                        : std::string_view(lpMultiByteStr, static_cast<std::size_t>(cbMultiByte));
  bool valid = true;
  const std::u16string out = zel44::protocol::utf16_of(in, &valid);
  if (!valid && (dwFlags & MB_ERR_INVALID_CHARS) != 0) return fail_with(ERROR_NO_UNICODE_TRANSLATION, 0);
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (lpWideCharStr == nullptr || out.size() > static_cast<std::size_t>(cchWideChar)) {
    return fail_with(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(WCHAR));
  return static_cast<int>(out.size());
}

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR, LPBOOL lpUsedDefaultChar) {
  if (!utf8_page(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0) {
    return fail_with(ERROR_INVALID_PARAMETER, 0);
  }
  std::u16string_view in = cchWideChar < 0 ? std::u16string_view(lpWideCharStr, std::u16string_view(lpWideCharStr).size() + 1)
                                           : std::u16string_view(lpWideCharStr, static_cast<std::size_t>(cchWideChar));
  bool valid = true;
  const std::string out = zel44::protocol::utf8_of(in, &valid);
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
  if (!valid && (dwFlags & WC_ERR_INVALID_CHARS) != 0) return fail_with(ERROR_NO_UNICODE_TRANSLATION, 0);
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (lpMultiByteStr == nullptr || out.size() > static_cast<std::size_t>(cbMultiByte)) {
    return fail_with(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}
