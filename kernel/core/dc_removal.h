#pragma once
// The DC estimate of each analog input and its removal from 16-bit recordings.
//
// Every block that passes an input adds its mean (clamped to +-1024) to a ring of
// the last 750 block means; the estimate glides toward their average by at least
// one sample unit per block and is subtracted, saturated, from the same block.
// The state lives as long as the device, so the estimate carries over from one
// open, reset or recording to the next. A frame count of 0 or less changes
// nothing.
#include <cstdint>

namespace zel44::core {

struct DevStruc;

inline constexpr std::int32_t kDcHistoryBlocks = 750;
inline constexpr std::int32_t kDcLimit = 1024;

struct DcState {
  std::int32_t left_estimate;
  std::int16_t left_history[kDcHistoryBlocks];
  std::int32_t left_history_sum;
  std::int32_t right_estimate;
  std::int16_t right_history[kDcHistoryBlocks];
  std::int32_t right_history_sum;
  std::uint32_t index;  // next history entry to replace, shared by both channels
  std::uint32_t count;  // blocks seen so far, at most 750
};

// The 16-bit limit of a difference.
std::int32_t Saturate16(std::int32_t value);

void FindDc16BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames);
// Only the left fields: a mono input has one channel.
void FindDc16BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames);

// In place: each sample minus its channel's estimate, saturated.
void RemoveDc16BitStereo(std::int32_t left_estimate, std::int32_t right_estimate, std::uint8_t* data,
                         std::int32_t frames);
// Subtracts the left estimate from every sample; the right one is not used.
void RemoveDc16BitMono(std::int32_t left_estimate, std::int32_t right_estimate, std::uint8_t* data,
                       std::int32_t frames);

}  // namespace zel44::core
