#include "platform/card/sample_clock.h"

namespace zel44::card {
namespace {
// Frame arithmetic of hours of nanoseconds times a rate needs more than 64 bits.
__extension__ typedef __int128 Wide;
constexpr Wide kNsPerSecond = 1'000'000'000;
}  // namespace

void SampleClock::set_rate(std::uint32_t rate, std::int64_t now_ns) {
  if (rate == rate_) return;
  base_frames_ = frames_at(now_ns);
  base_ns_ = now_ns;
  rate_ = rate;
}

std::int64_t SampleClock::frames_at(std::int64_t t_ns) const {
  if (rate_ == 0 || t_ns <= base_ns_) return base_frames_;
  const auto dt = static_cast<std::uint64_t>(t_ns - base_ns_);
  // 64 bits carry a day of nanoseconds times any rate the card runs at.
  if (dt < (std::uint64_t{1} << 63) / rate_) return base_frames_ + static_cast<std::int64_t>(dt * rate_ / 1'000'000'000u);
  return base_frames_ + static_cast<std::int64_t>(static_cast<Wide>(dt) * rate_ / kNsPerSecond);
}

std::int64_t SampleClock::tick_time(std::int64_t frame) const {
  if (rate_ == 0) return base_ns_;
  const Wide ticks = frame + 1 - base_frames_;
  return base_ns_ + static_cast<std::int64_t>((ticks * kNsPerSecond + rate_ - 1) / rate_);
}

}  // namespace zel44::card
