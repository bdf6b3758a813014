#pragma once
// Fault injection of this process (Zel44InjectFault, Zel44InjectIoctlAnswer and
// ZEL44_FAULTS): whether a call fails before it reaches the machine, and chosen
// DeviceIoControl answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/include/windef.h"

namespace win32::faults {

// True when this call of `function` (its undecorated name) must fail; the error to
// report in *error. `argument` is what entries match against.
bool fail(const char* function, std::string_view argument, DWORD* error);

struct IoctlAnswer {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
  bool over_real = false;
};
// The chosen answer of this DeviceIoControl, if one applies (counted as a call).
std::optional<IoctlAnswer> ioctl_answer(DWORD code);

}  // namespace win32::faults
