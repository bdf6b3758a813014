#pragma once
// A device with a fixed period that logs each of its own events ("name@ms") into a log
// that takes push_back.
#include <string>
#include <utility>

#include "platform/nt/clock.h"

namespace nt_test {

template <typename Log>
class PeriodicDevice final : public nt::TimedDevice {
 public:
  PeriodicDevice(std::string name, nt::Nanoseconds period, Log& log)
      : name_(std::move(name)), period_(period), log_(log) {}

  nt::Nanoseconds next_event_after(nt::Nanoseconds now) override { return (now / period_ + 1) * period_; }
  void advance_to(nt::Nanoseconds t) override {
    while (done_ + period_ <= t) {
      done_ += period_;
      log_.push_back(name_ + "@" + std::to_string(done_ / nt::from_ms(1)));
    }
  }

 private:
  std::string name_;
  nt::Nanoseconds period_;
  nt::Nanoseconds done_ = 0;
  Log& log_;
};

}  // namespace nt_test
