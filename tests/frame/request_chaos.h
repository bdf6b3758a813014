#pragma once
// Random requests against the loaded driver: random codes, buffers, lengths
// and handles, in random order, on every kind of device (control, card, wave
// in and out, analog and S/PDIF, mixer) of an operational card and of cards
// that failed their bring-up or were never started behind one, sometimes
// carrying the handles the driver really handed out, with handle closes,
// cancellations and time passing in between. Beside them real streams are
// built step by step (open in a random host format, prepare, add, start,
// pause, stop, reset, level meters, close, the program's death), each with a
// library stand-in that takes its messages, or that is late, or that never
// acknowledges, so that recording, the prefill, the synchronised starts and
// resets, metering, DC removal, the converters and the bitstream switch are
// reached. The choices come from a source: a seeded generator in the tests,
// the fuzzer's bytes in the fuzz target.
//
// Whatever the sequence, the run checks as it goes that no position it reads
// goes back while nothing reset, paused or stopped, and that no engine of the
// operational card restarts while it runs; at its end that every request sent
// has ended and every buffer of a stream that came back was delivered once or
// dropped with its request cancelled. The machine checks that nothing is left
// at the unload, which is not preceded by any drain of the delayed work queue.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/frame/driver_machine.h"
#include "tests/frame/notify_fixture.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame::testing {

class ChoiceSource {
 public:
  virtual ~ChoiceSource() = default;
  // A number below `bound` (a whole 32-bit word for bound 0).
  virtual std::uint32_t next(std::uint32_t bound) = 0;
};

class SeededChoices final : public ChoiceSource {
 public:
  explicit SeededChoices(std::uint32_t seed) : random_(seed) {}
  std::uint32_t next(std::uint32_t bound) override;

 private:
  std::mt19937 random_;
};

// Takes the bytes in order, as few as the bound needs; past their end every
// choice is 0 and exhausted() is true.
class ByteChoices final : public ChoiceSource {
 public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t next(std::uint32_t bound) override;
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
  std::uint32_t next(std::uint32_t bound) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  ChoiceSource& source_;
  std::vector<std::uint8_t> bytes_;
};

// The machine a run uses, chosen by the run's first choice: card 0 is always
// operational; either it is alone, or card 1 fails its bring-up (FPGA or
// memory) and card 2 stays at status 0 behind it. Without the card's register
// log unless asked for.
MachineOptions chaos_machine(ChoiceSource& choices, bool log_accesses = false);

class RequestChaos {
 public:
  RequestChaos(DriverMachine& m, ChoiceSource& choices);
  ~RequestChaos();
  RequestChaos(const RequestChaos&) = delete;
  RequestChaos& operator=(const RequestChaos&) = delete;

  void step();
  // Closes every handle and lets the time of every wait pass; every request
  // sent must then have ended, and every stream's buffer have come back once.
  void finish();

 private:
  struct Sent {
    ULONG code = 0;
    int device = -1;  // index into the device names, -1 for none
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
    std::shared_ptr<nt::IoRequest> request;
    bool harvested = false;
  };
  struct Handle {
    HANDLE file = nullptr;
    int device = 0;
  };
  using StreamBuffer = WaveClient::Buffer;
  // One open built as a program builds it, with a library stand-in of its own.
  struct Stream {
    int device = 0;
    HANDLE file = nullptr;
    HANDLE ready = nullptr;
    HANDLE ack = nullptr;
    HANDLE kernel_event = nullptr;
    std::unique_ptr<OpenMailbox> mailbox;
    std::shared_ptr<nt::IoRequest> open;
    std::unique_ptr<LibraryThread> library;
    std::deque<StreamBuffer> buffers;
    std::uint32_t block_align = 0;
    std::uint32_t level = 0;
    bool closed = false;  // its close answered 1 or its handle went
  };

  std::uint32_t below(std::size_t n) { return choices_.next(static_cast<std::uint32_t>(n)); }
  std::uint32_t word() { return choices_.next(0); }
  std::uint32_t token();
  // The code sent, for the checks of what it may do.
  ULONG send(const Handle& handle);
  void harvest(Sent& s);

  std::size_t live_streams() const;
  void open_stream();
  ULONG act_on_stream(Stream& s);
  void add_stream_buffer(Stream& s);
  NTSTATUS stream_request(Stream& s, ULONG code, std::uint32_t value = 0, bool with_value = false);
  void close_stream_handle(Stream& s);
  void check_stream_deliveries(const Stream& s);

  // The invariants that hold whatever the sequence.
  struct EngineLook {
    bool running;
    std::uint64_t starts;
  };
  std::vector<EngineLook> look_at_engines();
  static constexpr ULONG kNothingStops = 0;  // time passing
  static constexpr ULONG kMayStop = 1;       // a handle's open, close or cancellation
  void check_engines_after(const std::vector<EngineLook>& before, const char* what, ULONG code);
  void position_read(int device, const std::vector<std::uint8_t>& output, NTSTATUS status);
  void positions_may_restart() { positions_.clear(); }
  static bool keeps_positions(ULONG code);

  DriverMachine& m_;
  ChoiceSource& choices_;
  std::vector<std::u16string> devices_;
  std::vector<Handle> handles_;
  std::deque<Sent> sent_;
  std::vector<std::uint32_t> tokens_;
  std::vector<std::unique_ptr<LibraryThread>> libraries_;
  std::vector<HANDLE> kernel_events_;
  std::deque<Stream> streams_;
  std::map<int, std::uint32_t> positions_;  // by device: the last position read
  HANDLE ready_ = nullptr;
  HANDLE ack_ = nullptr;
  Token32 next_header_ = 0x10000;
  int next_stream_ = 0;
};

// A short stream on the second analog output, with the pair's playback put
// back at unity, plays exactly the samples sent, and its buffer comes back with
// its header value.
void expect_a_short_stream_plays(DriverMachine& m);

}  // namespace zel44::frame::testing
