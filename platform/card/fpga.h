#pragma once
// The FPGA's configuration state machine. A reset pulse on the bridge's local
// reset line clears it; each write of the configuration data port shifts one
// bit into the decoder; a complete sequence with a good check starts the design
// after the start-up delay, and only then does the FPGA report ready.
#include <cstdint>
#include <limits>

#include "platform/card/bitstream.h"

namespace zel44::card {

enum class FpgaState {
  Reset,         // local reset held (bridge control bit 30 set)
  Unconfigured,  // out of reset (or power-on), no bit shifted yet
  Receiving,     // bits arriving, sequence not complete
  Loaded,        // complete and good; the design starts when the start-up delay ends
  Configured,    // running the loaded design
  Error,         // the sequence was refused: never ready until the next reset
};

const char* fpga_state_name(FpgaState state);

inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

class Fpga {
 public:
  void enter_reset();
  void leave_reset();

  // One configuration bit at time now_ns. Returns false when the FPGA takes no
  // bits in its state (held in reset, or already configured).
  bool shift(bool bit, std::int64_t now_ns);

  // When a loaded design starts (kNever when none is waiting).
  std::int64_t ready_at() const { return ready_at_; }
  // The card calls this when its time reaches ready_at().
  void start_design();

  FpgaState state() const { return state_; }
  bool configured() const { return state_ == FpgaState::Configured; }
  // S/PDIF direction of the running design; None unless configured.
  SpdifDirection personality() const { return configured() ? decoder_.direction() : SpdifDirection::None; }
  const BitstreamDecoder& decoder() const { return decoder_; }
  std::uint64_t configurations() const { return configurations_; }

  // Start-up delay between the last bit and the ready indication.
  std::int64_t ready_delay_ns = 0;
  // Fault: the design never starts, however good the bitstream.
  bool never_ready = false;

 private:
  FpgaState state_ = FpgaState::Unconfigured;
  BitstreamDecoder decoder_;
  std::int64_t ready_at_ = kNever;
  std::uint64_t configurations_ = 0;
};

}  // namespace zel44::card
