#pragma once
// Peak finders: the highest positive sample of a block of host frames, merged
// into all sixteen level slots of the device.
//
// Every sample is looked at as a signed 16-bit value: 16-bit as it is, 24-bit by
// its upper two bytes, 8-bit as (b XOR 0x80) << 8. Peaks start at 0, so negative
// samples never count, and the slots are only ever raised here. The slots are
// written without a lock; a request reads and clears them. A frame count of 0 or
// less reads nothing.
#include <cstdint>

namespace zel44::core {

struct DevStruc;

void FindPeak8BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames);
void FindPeak8BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames);
void FindPeak16BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames);
void FindPeak16BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames);
void FindPeak24BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames);
void FindPeak24BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames);

}  // namespace zel44::core
