#pragma once
// What a program written for the original platform includes: every call, type and
// constant of this layer at global scope. The calls are this platform's own; their
// behaviour is documented at each declaration.
#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winuser.h"
#include "winreg.h"
#include "winsvc.h"
#include "winioctl.h"
#include "shellapi.h"
#include "zel44_win32.h"
