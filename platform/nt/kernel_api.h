#pragma once
// Everything a driver may call: the kernel, executive, I/O manager, run-time
// library, handle services and HAL of the kernel model.
#include "platform/nt/ex.h"
#include "platform/nt/hal.h"
#include "platform/nt/io.h"
#include "platform/nt/ke.h"
#include "platform/nt/rtl.h"
#include "platform/nt/status_codes.h"
#include "platform/nt/types.h"
#include "platform/nt/zw.h"
