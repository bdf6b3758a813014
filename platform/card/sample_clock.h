#pragma once
// A sample clock: frame ticks at a rate that may change at any moment. Frame j
// (counted from 0 since the clock was made) is produced at its tick; a rate
// change re-bases the clock at that moment, so frames already produced are never
// recomputed and the next tick comes one period after the change.
#include <cstdint>

namespace zel44::card {

class SampleClock {
 public:
  std::uint32_t rate() const { return rate_; }
  void set_rate(std::uint32_t rate, std::int64_t now_ns);

  // Frames produced by time t (ticks in (base, t]).
  std::int64_t frames_at(std::int64_t t_ns) const;
  // Time of the tick that produces frame j (j >= the frames at the last re-base).
  std::int64_t tick_time(std::int64_t frame) const;

 private:
  std::uint32_t rate_ = 0;
  std::int64_t base_ns_ = 0;
  std::int64_t base_frames_ = 0;
};

}  // namespace zel44::card
