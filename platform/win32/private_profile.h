#pragma once
// The private-profile (INI file) calls, declared with the other kernel services in
// platform/win32/include/winbase.h (also as win32::GetPrivateProfileStringA and so on).
#include "platform/win32/include/winbase.h"
