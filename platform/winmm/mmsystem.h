#pragma once
// The multimedia system's types and codes (platform/winmm/include/mmsystem.h), also
// reachable as winmm::DWORD_PTR and so on, the names under which the form library and
// the manager knew them.
#include "platform/winmm/include/mmsystem.h"

namespace winmm {

using ::DWORD;
using ::DWORD_PTR;
using ::MMRESULT;
using ::UINT;

using ::MMSYSERR_ERROR;
using ::MMSYSERR_INVALPARAM;
using ::MMSYSERR_NOERROR;
using ::TIMERR_NOCANDO;
using ::TIMERR_NOERROR;
using ::TIMERR_STRUCT;

}  // namespace winmm
