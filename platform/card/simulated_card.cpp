/*
 * Plays the hardware's part towards a driver: register accesses, passing time and test knobs all
 * act on one state under one mutex. A call that changes the hardware typically takes the lock,
 * lets catch_up() bring the card to the present and then makes its change, so elapsed time is
 * worked out under the old settings. advance_locked() alternates due events with stretches of
 * audio, while write_locked() hands each write to the bridge, memory, codecs or FPGA. The effects
 * meet in update_clocks(), runs() and update_line(), which derive rates, engine activity and the
 * interrupt level from the current state.
 */
#include "platform/card/simulated_card.h"

#include <algorithm>

#include "platform/card/hex_text.h"
#include "platform/card/pci_identity.h"
#include "platform/card/sample_memory.h"

namespace zel44::card {
namespace {

// The 0 for an unlisted value matches no control bit, so runs() would report such an engine as
// stopped.
constexpr std::uint32_t run_bit(Engine e) {
  switch (e) {
    case Engine::AnalogPlay: return kCtlAnalogPlayRun;
    case Engine::AnalogRecord: return kCtlAnalogRecordRun;
    case Engine::SpdifPlay: return kCtlSpdifPlayRun;
    case Engine::SpdifRecord: return kCtlSpdifRecordRun;
  }
  return 0;
}

constexpr std::size_t idx(Engine e) { return static_cast<std::size_t>(e); }

// Low byte first, as PCI configuration space is laid out: 0x7A44 at 0x00 becomes 0x44 at 0x00 and
// 0x7A at 0x01.
void put16(std::array<std::uint8_t, 256>& cs, std::size_t at, std::uint16_t v) {
  cs[at] = static_cast<std::uint8_t>(v);
  cs[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// Tells the schedule listener when the guarded call brought the next event forward.
class SimulatedCard::ScheduleWatch {
 public:
  // Must be built after catch_up(), so that events used up by elapsed time stay out of the
  // comparison, and after the lock guard, so that it is destroyed first and the listener still
  // runs under the mutex. An event that moves later or is cancelled causes no call.
  explicit ScheduleWatch(SimulatedCard& card) : card_(card), before_(card.next_event_locked()) {}
  ~ScheduleWatch() {
    if (card_.schedule_listener_ && card_.next_event_locked() < before_) card_.schedule_listener_();
  }
  ScheduleWatch(const ScheduleWatch&) = delete;
  ScheduleWatch& operator=(const ScheduleWatch&) = delete;

 private:
  SimulatedCard& card_;
  std::int64_t before_;
};

// Code 0 and unknown codes give 0, which stops the transmit clock and with it the S/PDIF play
// engine.
std::uint32_t spdif_rate_of_code(std::uint32_t code) {
  switch (code) {
    case 1: return 48000;
    case 2: return 44100;
    case 3: return 32000;
    default: return 0;
  }
}

SimulatedCard::SimulatedCard(CardOptions options) : options_(options) {
  // The lower bound of 1 ns matters: tick() moves next_tick_ on by this period, and with 0 the
  // loop in run_due_events() would never get past the present.
  options_.interrupt_period_ns = std::clamp<std::int64_t>(options_.interrupt_period_ns, 1, kMaxInterruptPeriodNs);
  update_clocks();
}

// Built from constants alone, so it takes no lock.
std::array<std::uint8_t, 256> SimulatedCard::config_space() const {
  std::array<std::uint8_t, 256> cs{};
  put16(cs, 0x00, kPciVendorId);
  put16(cs, 0x02, kPciDeviceId);
  cs[0x08] = kPciRevision;
  cs[0x0A] = kPciSubclassAudio;
  cs[0x0B] = kPciClassMultimedia;
  // BAR 0-3: 32-bit memory windows (type bits 0), BAR 4: the I/O range.
  cs[0x20] = 0x01;
  put16(cs, 0x2C, kPciSubsystemVendorId);
  put16(cs, 0x2E, kPciSubsystemId);
  cs[0x3D] = 0x01;  // interrupt pin A
  return cs;
}

// ---- observation and knobs ------------------------------------------------------

void SimulatedCard::flag(std::string what) {
  // When the list is full the oldest entry goes, so the latest anomalies survive a long run.
  // Entries carry the card's time, not the host's.
  if (anomalies_.size() == kAnomalyLimit) anomalies_.pop_front();
  anomalies_.push_back({now_, std::move(what)});
}

void SimulatedCard::log_access(unsigned window, std::uint32_t offset, std::uint32_t value, bool write) {
  if (!options_.log_accesses) return;
  if (access_log_.size() == kAccessLogLimit) access_log_.pop_front();
  access_log_.push_back({now_, window, offset, value, write});
}

// This and the getters below return copies taken under the lock. They do not call catch_up(), so
// they show the card as of now_, even if the time source has moved on since the last access.
std::deque<RegisterAccess> SimulatedCard::access_log() const {
  std::lock_guard lock(mutex_);
  return access_log_;
}
void SimulatedCard::clear_access_log() {
  std::lock_guard lock(mutex_);
  access_log_.clear();
}
std::deque<Anomaly> SimulatedCard::anomalies() const {
  std::lock_guard lock(mutex_);
  return anomalies_;
}
void SimulatedCard::clear_anomalies() {
  std::lock_guard lock(mutex_);
  anomalies_.clear();
}
std::array<std::uint8_t, 256> SimulatedCard::codec_registers(int codec) const {
  std::lock_guard lock(mutex_);
  return codecs_.registers(codec);
}
std::deque<CodecWrite> SimulatedCard::codec_log() const {
  std::lock_guard lock(mutex_);
  return codecs_.log();
}
bool SimulatedCard::codec_initialised(int codec) const {
  std::lock_guard lock(mutex_);
  return codecs_.initialised(codec);
}
std::uint32_t SimulatedCard::control() const {
  std::lock_guard lock(mutex_);
  return control_;
}
std::int64_t SimulatedCard::engine_count(Engine e) const {
  std::lock_guard lock(mutex_);
  return count_[idx(e)];
}
std::uint64_t SimulatedCard::engine_starts(Engine e) const {
  std::lock_guard lock(mutex_);
  return starts_[idx(e)];
}
bool SimulatedCard::engine_running(Engine e) const {
  std::lock_guard lock(mutex_);
  return runs(e);
}
std::uint32_t SimulatedCard::position_register() const {
  std::lock_guard lock(mutex_);
  return position_locked();
}
std::uint32_t SimulatedCard::analog_rate() const {
  std::lock_guard lock(mutex_);
  return analog_clock_.rate();
}
std::uint32_t SimulatedCard::spdif_transmit_rate() const {
  std::lock_guard lock(mutex_);
  return transmit_clock_.rate();
}
std::uint32_t SimulatedCard::spdif_receive_rate() const {
  std::lock_guard lock(mutex_);
  return receive_clock_.rate();
}
InterruptCounts SimulatedCard::interrupt_counts() const {
  std::lock_guard lock(mutex_);
  return irq_;
}
bool SimulatedCard::interrupt_status() const {
  std::lock_guard lock(mutex_);
  return status_;
}
FpgaState SimulatedCard::fpga_state() const {
  std::lock_guard lock(mutex_);
  return fpga_.state();
}
SpdifDirection SimulatedCard::fpga_personality() const {
  std::lock_guard lock(mutex_);
  return fpga_.personality();
}
std::string SimulatedCard::fpga_error() const {
  std::lock_guard lock(mutex_);
  return fpga_.decoder().error();
}
bool SimulatedCard::fallback_fault() const {
  std::lock_guard lock(mutex_);
  return faults_.bridge_control_reads_zero;
}
std::uint32_t SimulatedCard::bridge_int_csr() const {
  // Merges in the real status_ and ignores the bridge_status_reads fault, so a test sees the true
  // state where read_locked() shows the driver the faulty one.
  std::lock_guard lock(mutex_);
  return int_csr_ | (status_ ? kIntStatus : 0);
}
std::uint32_t SimulatedCard::bridge_control() const {
  std::lock_guard lock(mutex_);
  return bridge_control_;
}

// The time up to now is run under the old faults before the new ones are stored. The line is then
// worked out again, because a dead or stalled line may drop a pending interrupt and lifting that
// fault may deliver it.
void SimulatedCard::set_faults(const CardFaults& faults) {
  std::lock_guard lock(mutex_);
  catch_up();
  ScheduleWatch watch(*this);
  faults_ = faults;
  fpga_.never_ready = faults.fpga_never_ready;
  fpga_.ready_delay_ns = faults.fpga_ready_delay_ns;
  update_line();
}
CardFaults SimulatedCard::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}
void SimulatedCard::set_interrupt_period(std::int64_t ns) {
  std::lock_guard lock(mutex_);
  catch_up();
  // next_tick_ is left alone, so a tick already scheduled keeps its time. With a tick due at 15
  // ms, a change from 5 ms to 2 ms gives ticks at 15, 17 and 19 ms.
  options_.interrupt_period_ns = std::clamp<std::int64_t>(ns, 1, kMaxInterruptPeriodNs);
}
void SimulatedCard::set_spdif_input_rate(std::uint32_t hz) {
  std::lock_guard lock(mutex_);
  catch_up();
  options_.spdif_input_rate = hz;
  update_clocks();
}
void SimulatedCard::set_analog_enable_gate(bool on) {
  std::lock_guard lock(mutex_);
  catch_up();
  options_.analog_enable_gate = on;
}
void SimulatedCard::set_strict_codec_init(bool on) {
  std::lock_guard lock(mutex_);
  catch_up();
  options_.strict_codec_init = on;
}
void SimulatedCard::set_spdif_input_follows_transmit(bool on) {
  std::lock_guard lock(mutex_);
  catch_up();
  options_.spdif_input_follows_transmit = on;
  update_clocks();
}

// ---- time -------------------------------------------------------------------

void SimulatedCard::set_time_source(std::function<std::int64_t()> now) {
  std::lock_guard lock(mutex_);
  time_source_ = std::move(now);
}

void SimulatedCard::set_schedule_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  schedule_listener_ = std::move(listener);
}

std::int64_t SimulatedCard::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

// Without a time source the card stays at now_ until advance_to() or next_event_after() moves it.
// The source is called with the mutex held, so it must not call back into the card's public
// methods.
void SimulatedCard::catch_up() {
  if (time_source_) advance_locked(time_source_());
}

std::int64_t SimulatedCard::next_event_locked() const {
  // A stall end that has passed, or the default 0, must count as kNever: as the minimum it would
  // make advance_locked() set now_ backwards.
  const std::int64_t stall_end = faults_.interrupt_stalled_until_ns > now_ ? faults_.interrupt_stalled_until_ns : kNever;
  return std::min({fpga_.ready_at(), next_tick_, stall_end});
}

// Events due by the given time have run before the answer is taken, so a clock can sleep until the
// result.
std::int64_t SimulatedCard::next_event_after(std::int64_t now) {
  std::lock_guard lock(mutex_);
  advance_locked(now);
  return next_event_locked();
}

void SimulatedCard::advance_to(std::int64_t t_ns) {
  std::lock_guard lock(mutex_);
  advance_locked(t_ns);
}

// Each pass runs the events due at now_, then audio up to the nearest of the target, the next
// event and the slice end, so engine and clock state stay constant within a stretch. From 0 to 12
// ms with a tick at 5 ms, a 5 ms period and no loopback, the stretches end at 5, 10 and 12 ms. A
// target in the past runs due events only and never turns time back.
void SimulatedCard::advance_locked(std::int64_t t) {
  // The data path runs in slices shorter than the loopback delay, so a loopback
  // always finds the frames it needs already sent.
  constexpr std::int64_t kSliceNs = kLoopbackDelayNs / 2;
  const bool loopbacks = std::find(history_needed_.begin(), history_needed_.end(), true) != history_needed_.end();
  for (;;) {
    run_due_events();
    if (now_ >= t) break;
    const std::int64_t slice_end = loopbacks ? now_ + kSliceNs : kNever;
    const std::int64_t end = std::min({t, slice_end, next_event_locked()});
    // run_audio() is called while now_ still holds the start of the stretch; now_ moves only
    // afterwards.
    run_audio(end);
    now_ = end;
  }
}

void SimulatedCard::run_due_events() {
  // The end of an interrupt stall: the line reaches the host again.
  if (faults_.interrupt_stalled_until_ns != 0 && faults_.interrupt_stalled_until_ns <= now_) {
    // Cleared before update_line() so that the stall is handled once; a status still pending then
    // raises the line.
    faults_.interrupt_stalled_until_ns = 0;
    update_line();
  }
  // Repeats until nothing is due, since starting the design schedules a new tick and a short
  // period can leave several ticks due. It ends only because start_design() and tick() each move
  // their own event on.
  for (;;) {
    if (fpga_.ready_at() <= now_) {
      start_design();
    } else if (next_tick_ <= now_) {
      tick();
    } else {
      return;
    }
  }
}

std::optional<std::int64_t> SimulatedCard::time_after_analog_frames(std::int64_t frames) const {
  std::lock_guard lock(mutex_);
  if (analog_clock_.rate() == 0) return std::nullopt;
  if (frames <= 0) return now_;
  // Frames count from 0, so the last of the wanted frames has index produced + frames - 1. With
  // 100 produced and 1 wanted, that is frame 100, the very next tick.
  return analog_clock_.tick_time(analog_clock_.frames_at(now_) + frames - 1);
}

std::optional<std::int64_t> SimulatedCard::time_after_spdif_frames(std::int64_t frames) const {
  std::lock_guard lock(mutex_);
  // A record design is paced by the incoming signal, a play design by the transmit rate.
  const SampleClock& clock = fpga_.personality() == SpdifDirection::Record ? receive_clock_ : transmit_clock_;
  if (clock.rate() == 0) return std::nullopt;
  if (frames <= 0) return now_;
  return clock.tick_time(clock.frames_at(now_) + frames - 1);
}

// ---- interrupt ---------------------------------------------------------------

void SimulatedCard::set_interrupt_sink(InterruptSink* sink) {
  std::lock_guard lock(mutex_);
  sink_ = sink;
  // update_line() reports changes only, so a sink attached while the line is high has to be told
  // here. A low line is not reported.
  if (sink_ != nullptr && line_) sink_->set_line(true);
}

bool SimulatedCard::line() const {
  std::lock_guard lock(mutex_);
  return line_;
}

void SimulatedCard::set_foreign_interrupt(bool asserted) {
  std::lock_guard lock(mutex_);
  catch_up();
  foreign_ = asserted;
  update_line();
}

// Derives the line from status, enables, faults and the foreign device, so it must be called after
// a change to any of them. The line is shared: it falls only when both the card and the foreign
// device have let go.
void SimulatedCard::update_line() {
  const bool own = status_ && (int_csr_ & kIntEnables) == kIntEnables && !faults_.interrupt_line_dead &&
                   faults_.interrupt_stalled_until_ns <= now_;
  const bool level = own || foreign_;
  // Counted before the early return below, because the card's own edge counts as delivered even
  // while a foreign device already holds the line high. Foreign edges are not counted.
  if (own && !own_line_) ++irq_.delivered;
  own_line_ = own;
  if (level == line_) return;
  line_ = level;
  if (sink_ != nullptr) sink_->set_line(level);
}

// A status that is already set absorbs further ticks: three ticks without an acknowledge count as
// three in ticks but one in raised.
void SimulatedCard::set_status() {
  if (!status_) ++irq_.raised;
  status_ = true;
  update_line();
}

void SimulatedCard::tick() {
  ++irq_.ticks;
  // Steps from the scheduled time rather than from now_, so the ticks keep an exact period.
  next_tick_ += options_.interrupt_period_ns;
  if (!faults_.ticks_dead) set_status();
}

std::int64_t SimulatedCard::next_tick_time() const {
  std::lock_guard lock(mutex_);
  return next_tick_;
}

void SimulatedCard::raise_tick() {
  std::lock_guard lock(mutex_);
  catch_up();
  // The interrupt timer belongs to the loaded design, so without one the call does nothing.
  // next_tick_ is not touched, and the regular schedule goes on as before.
  if (!fpga_.configured()) return;
  ++irq_.ticks;
  set_status();
}

// ---- FPGA side -------------------------------------------------------------------

void SimulatedCard::reset_fpga_side() {
  fpga_.enter_reset();
  control_ = 0;
  count_.fill(0);
  status_ = false;
  next_tick_ = kNever;
  update_clocks();
  update_line();
}

// The design starts with cleared run bits and counters, and its first timer tick comes one full
// period later. Since the rate code is 0 again, the transmit clock stands still until the driver
// writes the control register.
void SimulatedCard::start_design() {
  fpga_.start_design();
  control_ = 0;
  count_.fill(0);
  next_tick_ = now_ + options_.interrupt_period_ns;
  update_clocks();
  set_status();  // the ready indication, which is also a pending interrupt
}

// Safe to call after any change, because set_rate() ignores an unchanged rate and does not re-base
// the clock. now_ must be current, as a new rate takes effect from that moment.
void SimulatedCard::update_clocks() {
  std::uint32_t analog = codecs_.latched_rate(0);
  // Rate 0 stops the clock, so an analog rate outside the limits halts both analog engines instead
  // of running them at a wrong speed.
  if (analog < kMinAnalogRate || analog > kMaxAnalogRate) analog = 0;
  analog_clock_.set_rate(analog, now_);
  const std::uint32_t transmit = fpga_.configured() ? spdif_rate_of_code(control_ & kCtlRateCode) : 0;
  transmit_clock_.set_rate(transmit, now_);
  receive_clock_.set_rate(options_.spdif_input_follows_transmit ? transmit : options_.spdif_input_rate, now_);
}

// Worked out afresh on each call, so a codec enable or clock change takes effect without any
// engine state to update. The analog engines also need a configured FPGA, because their run bits
// live in its control register. Of the two S/PDIF engines only the one matching the loaded design
// can run.
bool SimulatedCard::runs(Engine e) const {
  if (!fpga_.configured() || faults_.counters_stopped || !(control_ & run_bit(e))) return false;
  const std::uint8_t enables = codecs_.reg(0, kRegEnables);
  switch (e) {
    case Engine::AnalogPlay:
      return analog_clock_.rate() != 0 && (!options_.analog_enable_gate || (enables & 1));
    case Engine::AnalogRecord:
      return analog_clock_.rate() != 0 && (!options_.analog_enable_gate || (enables & 2));
    case Engine::SpdifPlay:
      return fpga_.personality() == SpdifDirection::Play && transmit_clock_.rate() != 0;
    case Engine::SpdifRecord:
      return fpga_.personality() == SpdifDirection::Record && receive_clock_.rate() != 0;
  }
  return false;
}

// Packs four 8-bit positions, each the engine's frame count in whole steps modulo 256. After 300
// steps a field reads 44, so a reader must look often enough to notice each wrap.
std::uint32_t SimulatedCard::position_locked() const {
  if (!fpga_.configured()) return 0;
  auto field = [&](Engine e, std::int64_t step) {
    return static_cast<std::uint32_t>((count_[idx(e)] / step) & 0xFF);
  };
  return field(Engine::AnalogPlay, kAnalogStep) << 24 | field(Engine::AnalogRecord, kAnalogStep) << 16 |
         field(Engine::SpdifPlay, kSpdifStep) << 8 | field(Engine::SpdifRecord, kSpdifStep);
}

// ---- register accesses ---------------------------------------------------------

bool SimulatedCard::check_access(unsigned window, std::uint32_t offset, bool write) {
  // The window is tested first because it indexes kWindowLength. Comparing with the length minus 4
  // avoids adding to the offset, where 0xFFFFFFFC + 4 would wrap to 0 and pass.
  if (window >= kWindowCount || offset % 4 != 0 || offset > kWindowLength[window] - 4) {
    flag(std::string(write ? "write" : "read") + " outside the windows: window " + std::to_string(window) +
         " offset " + hex(offset));
    return false;
  }
  return true;
}

std::uint32_t SimulatedCard::memory_word(std::uint32_t offset) const {
  std::uint32_t word = load_memory_word(&memory_[offset / 4]);
  if (faults_.bad_memory_offset && *faults_.bad_memory_offset / 4 == offset / 4) {
    // Replaces one byte of the value read and leaves the stored word intact. Offset 0x1002 lies in
    // word 0x400 at shift 16, so 0x11223344 with bad value 0xAB reads as 0x11AB3344.
    const unsigned shift = 8 * (*faults_.bad_memory_offset % 4);
    word = (word & ~(0xFFu << shift)) | (std::uint32_t{faults_.bad_memory_value} << shift);
  }
  return word;
}

std::uint32_t SimulatedCard::read_register(unsigned window, std::uint32_t offset) {
  std::lock_guard lock(mutex_);
  catch_up();
  return read_locked(window, offset);
}

// The order is fixed: lock, catch up, watch, write. The write then acts on the card as it is at
// that moment, and the watch sees only what the write itself changed.
void SimulatedCard::write_register(unsigned window, std::uint32_t offset, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  catch_up();
  ScheduleWatch watch(*this);
  write_locked(window, offset, value);
}

// One lock and one catch_up() cover the whole block, so all words belong to the same card time and
// no other access comes between them.
void SimulatedCard::read_register_block(unsigned window, std::uint32_t offset, std::uint32_t* words,
                                        std::size_t count) {
  std::lock_guard lock(mutex_);
  catch_up();
  for (std::size_t i = 0; i < count; ++i) words[i] = read_locked(window, offset + static_cast<std::uint32_t>(4 * i));
}

void SimulatedCard::write_register_block(unsigned window, std::uint32_t offset, const std::uint32_t* words,
                                         std::size_t count) {
  std::lock_guard lock(mutex_);
  catch_up();
  ScheduleWatch watch(*this);
  for (std::size_t i = 0; i < count; ++i) write_locked(window, offset + static_cast<std::uint32_t>(4 * i), words[i]);
}

std::uint32_t SimulatedCard::read_locked(unsigned window, std::uint32_t offset) {
  // All ones is what the caller gets when nothing answers: a rejected access or a read of the
  // parameter port. A rejected access is flagged but does not enter the access log.
  std::uint32_t value = 0xFFFFFFFF;
  if (!check_access(window, offset, false)) return value;
  switch (window) {
    case kWindowBridge:
      if (offset == kBridgeIntCsr) {
        value = int_csr_ | (faults_.bridge_status_reads.value_or(status_) ? kIntStatus : 0);
      } else if (offset == kBridgeControl) {
        value = faults_.bridge_control_reads_zero ? 0 : bridge_control_;
      } else {
        value = bridge_[offset / 4];
      }
      break;
    case kWindowMemory:
      value = memory_word(offset);
      break;
    case kWindowParamPort:
      flag("read of the write-only parameter port at " + hex(offset));
      break;
    case kWindowFpga:
      // The same offset is the control register on writes and the engine positions on reads, so
      // the driver cannot read its control value back.
      value = offset == kControlRegister ? position_locked() : 0;
      break;
    default:
      break;
  }
  log_access(window, offset, value, false);
  return value;
}

void SimulatedCard::write_locked(unsigned window, std::uint32_t offset, std::uint32_t value) {
  if (!check_access(window, offset, true)) return;
  // Logged before the write takes effect, so the entry precedes anything the write sets off.
  log_access(window, offset, value, true);
  switch (window) {
    case kWindowBridge: write_bridge(offset, value); break;
    case kWindowMemory: store_memory_word(&memory_[offset / 4], value); break;
    case kWindowParamPort: write_param_port(offset, value); break;
    case kWindowFpga: write_fpga_port(offset, value); break;
    default: break;
  }
  run_due_events();  // a design with no start-up delay starts at this very write
}

void SimulatedCard::write_bridge(std::uint32_t offset, std::uint32_t value) {
  if (offset == kBridgeIntCsr) {
    // status_ is the only holder of the status bit; int_csr_ keeps the rest. Setting the enables
    // while a status is pending raises the line at once.
    int_csr_ = value & ~kIntStatus;  // the status bit is read-only
    update_line();
    return;
  }
  if (offset == kBridgeControl) {
    const std::uint32_t old = bridge_control_;
    bridge_control_ = value;
    // Both actions depend on the edge, so writing the register again with the reset bit unchanged
    // does not reset the FPGA twice or disturb a configuration in progress.
    if (!(old & kLocalReset) && (value & kLocalReset)) reset_fpga_side();
    if ((old & kLocalReset) && !(value & kLocalReset)) fpga_.leave_reset();
    return;
  }
  bridge_[offset / 4] = value;
}

void SimulatedCard::write_fpga_port(std::uint32_t offset, std::uint32_t value) {
  if (offset == kConfigDataPort) {
    if (value != kConfigBitZero && value != kConfigBitOne) flag("configuration word " + hex(value));
    // Bit 0 is shifted in even if the word was flagged above. A refused bit is reported only in
    // the reset state.
    if (!fpga_.shift(value & 1, now_) && fpga_.state() == FpgaState::Reset) {
      flag("configuration bit shifted while the local side is held in reset");
    }
    return;
  }
  if (offset == kControlRegister) {
    write_control(value);
    return;
  }
  flag("write of FPGA port offset " + hex(offset));
}

// Odd values are flagged but still stored whole. The old value is kept because acknowledging and
// starting engines act only on bits that go from 0 to 1.
void SimulatedCard::write_control(std::uint32_t value) {
  if (!fpga_.configured()) return;  // the register lives in the design
  if (value & ~kCtlDefinedBits) flag("control register bits 8-31 set: " + hex(value));
  if ((value & kCtlRateCode) > 3) flag("S/PDIF rate code " + std::to_string(value & kCtlRateCode));
  const std::uint32_t old = control_;
  control_ = value;
  // Acknowledging needs a pulse: a second write with the bit still set clears nothing, so the
  // driver must write it as 0 before the next acknowledge.
  if (!(old & kCtlAcknowledge) && (value & kCtlAcknowledge)) {
    ++irq_.acknowledged;
    if (!faults_.acknowledge_ignored) {
      status_ = false;
      update_line();
    }
  }
  for (Engine e : {Engine::AnalogPlay, Engine::AnalogRecord, Engine::SpdifPlay, Engine::SpdifRecord}) {
    if (!(old & run_bit(e)) && (value & run_bit(e))) {
      // A start counts from frame 0. Clearing a run bit leaves the count in place, so the last
      // position stays readable after a stop.
      count_[idx(e)] = 0;
      ++starts_[idx(e)];
    }
  }
  // Comes after control_ is stored, since the transmit rate is taken from its rate code.
  update_clocks();
}

void SimulatedCard::write_param_port(std::uint32_t offset, std::uint32_t value) {
  const PortWriteResult r = codecs_.write(offset, value, now_);
  if (!r.fault.empty()) flag(r.fault);
  // A write that no codec stored has no further effect.
  if (r.stored_mask == 0) return;
  const bool shared = r.index == kRegEnables || r.index == kRegRateHigh || r.index == kRegRateLow;
  // These registers are expected to hold the same value in all codecs; a mask short of 0x0F means
  // some were left out. The write still stands.
  if (shared && r.stored_mask != 0x0F) {
    flag("codec register " + hex(r.index) + " written to some codecs only (mask " + hex(r.stored_mask) + ")");
  }
  // The rate is taken up at its low byte, so the high byte has to be written first. An invalid
  // rate is flagged here, and update_clocks() then stops the analog clock.
  if (r.index == kRegRateLow) {
    const std::uint32_t rate = codecs_.latched_rate(0);
    if (rate < kMinAnalogRate || rate > kMaxAnalogRate) flag("analog rate " + std::to_string(rate) + " Hz");
    update_clocks();
  }
}

// ---- audio world ----------------------------------------------------------------

void SimulatedCard::set_analog_source(int pair, InputSource slot, AudioSource source) {
  std::lock_guard lock(mutex_);
  catch_up();
  // None has the value 3 and would index past the three input slots. Unsuitable pairs and slots
  // are ignored without a message.
  if (pair < 0 || pair >= kAnalogPairs || slot == InputSource::None) return;
  if (slot == InputSource::Cd && pair != kCdCodec) return;
  InputSlot& s = analog_inputs_[static_cast<std::size_t>(pair)][static_cast<std::size_t>(slot)];
  s.source = std::move(source);
  // Records the clock's frame count at the moment of attachment, next to the source it belongs to.
  s.attach_frame = analog_clock_.frames_at(now_);
  refresh_loopback_needs();
}

void SimulatedCard::set_spdif_source(AudioSource source) {
  std::lock_guard lock(mutex_);
  catch_up();
  spdif_input_.source = std::move(source);
  spdif_input_.attach_frame = receive_clock_.frames_at(now_);
  refresh_loopback_needs();
}

// Rebuilt from nothing after each source change, so an output whose last loopback was replaced is
// dropped, while one shared by several inputs stays marked. advance_locked() uses these marks to
// decide whether it must work in short slices.
void SimulatedCard::refresh_loopback_needs() {
  history_needed_.fill(false);
  auto note = [&](const InputSlot& s) {
    if (s.source.kind() == AudioSource::Kind::Loopback) {
      const int o = s.source.loopback_output();
      if (o >= 0 && o < kOutputCount) history_needed_[static_cast<std::size_t>(o)] = true;
    }
  };
  for (const auto& pair : analog_inputs_) {
    for (const auto& s : pair) note(s);
  }
  note(spdif_input_);
}

// catch_up() runs first, so sound from before the call does not enter the capture.
void SimulatedCard::capture_to_memory(int output, std::size_t reserve_frames) {
  std::lock_guard lock(mutex_);
  catch_up();
  if (output < 0 || output >= kOutputCount) return;
  captures_[static_cast<std::size_t>(output)].start_memory(reserve_frames);
}

bool SimulatedCard::capture_to_wav(int output, const std::string& path, std::string* error) {
  std::lock_guard lock(mutex_);
  catch_up();
  if (output < 0 || output >= kOutputCount) {
    if (error) *error = "no output " + std::to_string(output);
    return false;
  }
  return captures_[static_cast<std::size_t>(output)].start_wav(path, output == kSpdifOutput, error);
}

// Catching up first lets the capture take in the frames due until now before it ends.
void SimulatedCard::stop_capture(int output) {
  std::lock_guard lock(mutex_);
  catch_up();
  if (output >= 0 && output < kOutputCount) captures_[static_cast<std::size_t>(output)].stop();
}

void SimulatedCard::clear_capture(int output) {
  std::lock_guard lock(mutex_);
  if (output >= 0 && output < kOutputCount) captures_[static_cast<std::size_t>(output)].clear();
}

// A pair that does not exist gives an empty result, the same as a capture without frames.
std::vector<std::int16_t> SimulatedCard::analog_capture(int pair) const {
  std::lock_guard lock(mutex_);
  if (pair < 0 || pair >= kAnalogPairs) return {};
  return captures_[static_cast<std::size_t>(pair)].analog();
}

std::vector<std::int32_t> SimulatedCard::spdif_capture() const {
  std::lock_guard lock(mutex_);
  return captures_[kSpdifOutput].spdif();
}

}  // namespace zel44::card
