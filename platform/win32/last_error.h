#pragma once
// The calling thread's last-error value, as every failing call of this layer leaves it
// (GetLastError, SetLastError and the error codes, at global scope and in win32::).
#include "platform/win32/include/winbase.h"
#include "platform/win32/include/winerror.h"
