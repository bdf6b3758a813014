#pragma once
// Types and codes of the multimedia system that its callers share.
#include "platform/win32/windef.h"

namespace winmm {

using win32::DWORD;
using win32::DWORD_PTR;
using win32::UINT;

using MMRESULT = UINT;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr MMRESULT TIMERR_STRUCT = 129;

}  // namespace winmm
