#pragma once
// The simulated card: PCI identity, the four windows with their registers, the
// FPGA, the codecs, the sample engines with their position counters, the
// periodic interrupt and the audio world around it.
//
// Time: the card keeps its own time, which only moves forward through
// advance_to() (the machine's clock calls it; tests may call it directly). A
// register access first brings the card up to the time source's time, when one
// is set, so a position read sees the counters of that moment.
//
// Locking: one mutex guards the whole card; every public call takes it. The
// interrupt sink is called with it held and must not call back into the card.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/card/audio_world.h"
#include "platform/card/card_layout.h"
#include "platform/card/codec_bank.h"
#include "platform/card/fpga.h"
#include "platform/card/gain_model.h"
#include "platform/card/sample_clock.h"

namespace zel44::card {

inline constexpr std::int64_t kDefaultInterruptPeriodNs = 5'000'000;
inline constexpr std::int64_t kMaxInterruptPeriodNs = 10'000'000;

struct CardOptions {
  // Period of the interrupt timer, which runs while the FPGA is configured.
  std::int64_t interrupt_period_ns = kDefaultInterruptPeriodNs;
  // The analog engines run only while codec 0's play or record enable (register
  // 9 bit 0 or 1) is set, besides their run bit. Off only to show what the
  // driver's pause and metering would lose without it.
  bool analog_enable_gate = true;
  // A codec passes audio only after its start-up sequence.
  bool strict_codec_init = false;
  // Rate of the signal on the S/PDIF input; 0: no signal.
  std::uint32_t spdif_input_rate = 44100;
  // The S/PDIF receiver runs on the transmit rate instead (other clock routings).
  bool spdif_input_follows_transmit = false;
  // Keep a log of register accesses (bounded to the last kAccessLogLimit).
  bool log_accesses = true;
};

struct CardFaults {
  bool fpga_never_ready = false;
  std::int64_t fpga_ready_delay_ns = 0;
  // A byte of sample memory that reads back wrong through the block and
  // register accessors (the plain mapping is not watched).
  std::optional<std::uint32_t> bad_memory_offset;
  std::uint8_t bad_memory_value = 0;
  bool counters_stopped = false;      // engines never advance; ticks still come
  bool interrupt_line_dead = false;   // the line never reaches the host
  bool ticks_dead = false;            // the timer raises nothing (the ready indication still does)
  bool bridge_control_reads_zero = false;
  bool acknowledge_ignored = false;   // the acknowledge pulse does not clear the status
  // The line does not reach the host before this card time (an interrupt stalled for a
  // while); the status it holds meanwhile is delivered then.
  std::int64_t interrupt_stalled_until_ns = 0;
  // The bridge's interrupt status bit (BridgeIntCsr bit 2) reads this, whatever
  // the card's status is (a bridge whose registers cannot be trusted).
  std::optional<bool> bridge_status_reads;
};

struct RegisterAccess {
  std::int64_t time_ns;
  unsigned window;
  std::uint32_t offset;
  std::uint32_t value;
  bool write;
};

struct Anomaly {
  std::int64_t time_ns;
  std::string what;
};

struct InterruptCounts {
  std::uint64_t ticks = 0;         // timer ticks
  std::uint64_t raised = 0;        // times the local status went from clear to set
  std::uint64_t acknowledged = 0;  // acknowledge pulses that cleared the status
  std::uint64_t delivered = 0;     // rising edges of the line towards the host
};

// Where the card's interrupt line goes (the machine's interrupt line).
class InterruptSink {
 public:
  virtual ~InterruptSink() = default;
  virtual void set_line(bool asserted) = 0;
};

class SimulatedCard {
 public:
  static constexpr std::size_t kAccessLogLimit = 1 << 20;
  static constexpr std::size_t kAnomalyLimit = 4096;

  explicit SimulatedCard(CardOptions options = {});
  SimulatedCard(const SimulatedCard&) = delete;
  SimulatedCard& operator=(const SimulatedCard&) = delete;

  // PCI configuration space (vendor and device identifiers, class, BAR types,
  // interrupt pin).
  std::array<std::uint8_t, 256> config_space() const;

  // Window accesses; offsets are byte offsets of whole 32-bit words.
  std::uint32_t read_register(unsigned window, std::uint32_t offset);
  void write_register(unsigned window, std::uint32_t offset, std::uint32_t value);
  void read_register_block(unsigned window, std::uint32_t offset, std::uint32_t* words, std::size_t count);
  void write_register_block(unsigned window, std::uint32_t offset, const std::uint32_t* words, std::size_t count);
  // The sample memory as plainly mapped memory (window 1): what converters
  // write and read directly, unseen by the card's accessors.
  std::uint8_t* sample_memory() { return reinterpret_cast<std::uint8_t*>(memory_.data()); }

  // Time.
  void set_time_source(std::function<std::int64_t()> now);
  // Called (with the card's lock held) when a call moved the card's next event
  // earlier than it was, so a clock that sleeps until then must look again.
  void set_schedule_listener(std::function<void()> listener);
  std::int64_t next_event_after(std::int64_t now);
  void advance_to(std::int64_t t_ns);
  std::int64_t now() const;
  // The time at which the analog clock (or the S/PDIF clock of the loaded
  // design) will have produced `frames` more frames; nullopt without a clock.
  std::optional<std::int64_t> time_after_analog_frames(std::int64_t frames) const;
  std::optional<std::int64_t> time_after_spdif_frames(std::int64_t frames) const;
  // When the interrupt timer ticks next (kNever while it is stopped), so a test
  // can advance by exactly one interrupt.
  std::int64_t next_tick_time() const;
  // One timer tick now, outside the timer's schedule.
  void raise_tick();

  // Interrupt line.
  void set_interrupt_sink(InterruptSink* sink);
  bool line() const;
  // A foreign device on the same line asserts (or releases) it.
  void set_foreign_interrupt(bool asserted);

  // Knobs.
  void set_faults(const CardFaults& faults);
  CardFaults faults() const;
  void set_interrupt_period(std::int64_t ns);  // clamped to (0, 10 ms]; from the next tick on
  void set_spdif_input_rate(std::uint32_t hz);
  void set_analog_enable_gate(bool on);
  void set_strict_codec_init(bool on);
  void set_spdif_input_follows_transmit(bool on);

  // Audio world.
  void set_analog_source(int pair, InputSource slot, AudioSource source);
  void set_spdif_source(AudioSource source);
  void capture_to_memory(int output, std::size_t reserve_frames = 0);
  bool capture_to_wav(int output, const std::string& path, std::string* error = nullptr);
  void stop_capture(int output);
  void clear_capture(int output);
  std::vector<std::int16_t> analog_capture(int pair) const;
  std::vector<std::int32_t> spdif_capture() const;

  // What tests observe.
  std::deque<RegisterAccess> access_log() const;
  void clear_access_log();
  std::deque<Anomaly> anomalies() const;
  void clear_anomalies();
  std::array<std::uint8_t, 256> codec_registers(int codec) const;
  std::deque<CodecWrite> codec_log() const;
  bool codec_initialised(int codec) const;
  std::uint32_t control() const;
  std::int64_t engine_count(Engine e) const;
  // Times the engine's run bit was set while it was clear: each is a start
  // from frame 0.
  std::uint64_t engine_starts(Engine e) const;
  bool engine_running(Engine e) const;
  std::uint32_t position_register() const;
  std::uint32_t analog_rate() const;
  std::uint32_t spdif_transmit_rate() const;
  std::uint32_t spdif_receive_rate() const;
  InterruptCounts interrupt_counts() const;
  bool interrupt_status() const;
  FpgaState fpga_state() const;
  SpdifDirection fpga_personality() const;
  std::string fpga_error() const;
  bool fallback_fault() const;
  std::uint32_t bridge_int_csr() const;
  std::uint32_t bridge_control() const;

 private:
  struct InputSlot {
    AudioSource source = AudioSource::silence();
    std::int64_t attach_frame = 0;
  };

  class ScheduleWatch;
  void flag(std::string what);
  void log_access(unsigned window, std::uint32_t offset, std::uint32_t value, bool write);
  bool check_access(unsigned window, std::uint32_t offset, bool write);
  void catch_up();
  void advance_locked(std::int64_t t);
  void run_due_events();
  std::int64_t next_event_locked() const;
  void run_audio(std::int64_t end_ns);
  void run_analog(std::int64_t f0, std::int64_t f1);
  void run_spdif_transmit(std::int64_t f0, std::int64_t f1);
  void run_spdif_receive(std::int64_t f0, std::int64_t f1);
  void render_source(const InputSlot& slot, const SampleClock& clock, std::int64_t f0, int n, std::int32_t* lr);
  const SampleClock& output_clock(int output) const;

  std::uint32_t read_locked(unsigned window, std::uint32_t offset);
  void write_locked(unsigned window, std::uint32_t offset, std::uint32_t value);
  void write_bridge(std::uint32_t offset, std::uint32_t value);
  void write_fpga_port(std::uint32_t offset, std::uint32_t value);
  void write_control(std::uint32_t value);
  void write_param_port(std::uint32_t offset, std::uint32_t value);
  std::uint32_t memory_word(std::uint32_t offset) const;
  std::uint32_t position_locked() const;

  void reset_fpga_side();
  void start_design();
  void set_status();
  void tick();
  void update_line();
  void update_clocks();
  bool runs(Engine e) const;
  void refresh_loopback_needs();

  mutable std::mutex mutex_;
  CardOptions options_;
  CardFaults faults_;
  std::function<std::int64_t()> time_source_;
  std::function<void()> schedule_listener_;
  std::int64_t now_ = 0;

  alignas(64) std::array<std::uint32_t, kSampleMemoryBytes / 4> memory_{};
  std::array<std::uint32_t, kWindowLength[kWindowBridge] / 4> bridge_{};
  std::uint32_t bridge_control_ = kBridgeControlResetValue;
  std::uint32_t int_csr_ = 0;  // without the status bit, which is status_
  bool status_ = false;
  std::uint32_t control_ = 0;

  Fpga fpga_;
  CodecBank codecs_;
  std::uint64_t mix_generation_ = ~std::uint64_t{0};
  std::array<PairMix, kAnalogPairs> mix_{};

  std::array<std::int64_t, kEngineCount> count_{};
  std::array<std::uint64_t, kEngineCount> starts_{};
  SampleClock analog_clock_, transmit_clock_, receive_clock_;

  std::int64_t next_tick_ = kNever;
  InterruptCounts irq_;
  InterruptSink* sink_ = nullptr;
  bool line_ = false;      // the level the sink sees
  bool own_line_ = false;  // the card's own part of it
  bool foreign_ = false;

  std::array<std::array<InputSlot, 3>, kAnalogPairs> analog_inputs_{};
  InputSlot spdif_input_;
  std::array<Capture, kOutputCount> captures_;
  std::array<bool, kOutputCount> history_needed_{};
  std::array<OutputHistory, kOutputCount> history_;

  std::deque<RegisterAccess> access_log_;
  std::deque<Anomaly> anomalies_;

  // Scratch of the data path: one chunk of every source and output.
  static constexpr int kChunk = 256;
  std::array<std::array<std::int32_t, 2 * kChunk>, 3> source_scratch_{};
  std::array<std::int16_t, 2 * kChunk> out16_{};
  std::array<std::uint32_t, 2 * kChunk> words_{};  // ring words of one chunk
  const std::array<std::int32_t, 2 * kChunk> silence_{};
  std::array<std::int32_t, 2 * kChunk> out24_{};
};

}  // namespace zel44::card
