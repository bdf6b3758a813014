#pragma once
// The shell's program start.
#include "windef.h"
#include "winerror.h"
#include "winuser.h"

extern "C" {

// Starts a program of the machine: the verb NULL or "open", the file a bare file name
// found in the machine's system directory only, without regard to case (never in the
// current directory or on PATH). The program runs as a child of the machine with the
// machine's environment, so it is a client of the same machine; lpParameters is its
// command line (split at blanks, "..." keeps blanks), its output goes to the machine's
// console log. lpDirectory and nShowCmd are accepted and ignored. The result, as an
// integer, is above 32 on success, SE_ERR_FNF for a name not found there (any name
// with a directory part included), SE_ERR_ACCESSDENIED for a file that is not
// executable, SE_ERR_NOASSOC for another verb.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd);

}  // extern "C"

#if defined(UNICODE)
inline HINSTANCE ShellExecute(HWND h, LPCWSTR o, LPCWSTR f, LPCWSTR p, LPCWSTR d, INT s) {
  return ShellExecuteW(h, o, f, p, d, s);
}
#else
inline HINSTANCE ShellExecute(HWND h, LPCSTR o, LPCSTR f, LPCSTR p, LPCSTR d, INT s) {
  return ShellExecuteA(h, o, f, p, d, s);
}
#endif
