#pragma once
// Random requests against the loaded driver: random codes, buffers, lengths
// and handles, in random order, on every kind of device (control, card, wave
// in and out, analog and S/PDIF, mixer), sometimes carrying the handles the
// driver really handed out, with handle closes, cancellations and time passing
// in between. The choices come from a source: a seeded generator in the
// tests, the fuzzer's bytes in the fuzz target.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "tests/frame/driver_machine.h"
#include "tests/support/choices.h"

namespace zel44::frame::testing {

using zel44::testing::ByteChoices;
using zel44::testing::ChoiceSource;
using zel44::testing::RecordedChoices;
using zel44::testing::SeededChoices;

class RequestChaos {
 public:
  RequestChaos(DriverMachine& m, ChoiceSource& choices);
  ~RequestChaos();
  RequestChaos(const RequestChaos&) = delete;
  RequestChaos& operator=(const RequestChaos&) = delete;

  void Step();
  // Closes every handle and lets the time of every wait pass; every request
  // sent must then have ended.
  void Finish();

 private:
  struct Sent {
    ULONG code = 0;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
    std::shared_ptr<nt::IoRequest> request;
    bool harvested = false;
  };

  std::uint32_t Below(std::size_t n) { return choices_.Next(static_cast<std::uint32_t>(n)); }
  std::uint32_t Word() { return choices_.Next(0); }
  std::uint32_t Token();
  void Send(HANDLE handle);
  void Harvest(Sent& s);

  DriverMachine& m_;
  ChoiceSource& choices_;
  std::vector<HANDLE> handles_;
  std::deque<Sent> sent_;
  std::vector<std::uint32_t> tokens_;
  HANDLE ready_ = nullptr;
  HANDLE ack_ = nullptr;
};

// A short stream on the second analog output, with the pair's playback put
// back at unity, plays exactly the samples sent, and its buffer comes back with
// its header value.
void ExpectAShortStreamPlays(DriverMachine& m);

}  // namespace zel44::frame::testing
