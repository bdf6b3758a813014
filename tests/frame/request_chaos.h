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

namespace zel44::frame::testing {

class ChoiceSource {
 public:
  virtual ~ChoiceSource() = default;
  // A number below `bound` (a whole 32-bit word for bound 0).
  virtual std::uint32_t Next(std::uint32_t bound) = 0;
};

class SeededChoices final : public ChoiceSource {
 public:
  explicit SeededChoices(std::uint32_t seed) : random_(seed) {}
  std::uint32_t Next(std::uint32_t bound) override;

 private:
  std::mt19937 random_;
};

// Takes the bytes in order, as few as the bound needs; past their end every
// choice is 0 and exhausted() is true.
class ByteChoices final : public ChoiceSource {
 public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t Next(std::uint32_t bound) override;
  bool exhausted() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Passes another source's choices on and writes the bytes from which
// ByteChoices makes the same choices again: a seeded run as a fuzzer's input.
class RecordedChoices final : public ChoiceSource {
 public:
  explicit RecordedChoices(ChoiceSource& source) : source_(source) {}
  std::uint32_t Next(std::uint32_t bound) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  ChoiceSource& source_;
  std::vector<std::uint8_t> bytes_;
};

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
