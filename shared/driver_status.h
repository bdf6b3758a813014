#pragma once
// The status record the manager reads from the library, and the library's five
// driver messages.
#include <cstddef>
#include <cstdint>

#include "shared/status.h"

namespace zel44 {

struct TDriverStatus {
  Status Library;   // the library's initialisation status
  Status Cards[4];  // the kernel's status of cards 1 to 4: 1, 0 (no card) or negative
};
static_assert(sizeof(TDriverStatus) == 20);
static_assert(offsetof(TDriverStatus, Library) == 0);
static_assert(offsetof(TDriverStatus, Cards) == 4);

// Driver messages of DriverProc; lParam1 carries the caller's buffer.
inline constexpr std::uint32_t DRVU_GETVERSION = 0x4000;
inline constexpr std::uint32_t DRVU_GETSTATUS = 0x4001;
inline constexpr std::uint32_t DRVU_RECONFIGURABLE = 0x4002;
inline constexpr std::uint32_t DRVU_GETCONFIG = 0x4003;
inline constexpr std::uint32_t DRVU_SETCONFIG = 0x4004;

}  // namespace zel44
