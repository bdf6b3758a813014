#pragma once
// The basic types of the user-mode calls (platform/win32/include/windef.h), also
// reachable as win32::DWORD and so on.
#include "platform/win32/include/windef.h"
