#pragma once
// Kernel statuses as programs see them: the Win32 error of an NTSTATUS, as NT maps
// them. Both ends use it (the machine for its own results, a program for the status
// of a request it finds in an OVERLAPPED).
#include <cstdint>

namespace zel44::protocol {

// 0 for a success status; ERROR_MR_MID_NOT_FOUND (317) for a status without a mapping.
std::uint32_t win32_error_of(std::uint32_t ntstatus);

}  // namespace zel44::protocol
