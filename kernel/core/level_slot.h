#pragma once
// One of the sixteen level-meter slots of a wave device.
#include <cstdint>

namespace zel44::core {

inline constexpr int kLevelSlots = 16;

// The peak finders raise both peaks of all sixteen slots from the DPC without a
// lock; a request reads and clears them. Peaks are 0 to 32767.
struct LevelSlot {
  std::uint32_t in_use;  // the requests' alone
  std::int32_t peak_left;  // whole (relaxed): raised by the pass, exchanged with 0 by a read
  std::int32_t peak_right;  // whole (relaxed), as peak_left
};

}  // namespace zel44::core
