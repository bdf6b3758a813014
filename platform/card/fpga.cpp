/*
 * Moves the FPGA from reset through bit loading to a running design. The decoder judges the bits
 * that shift feeds it; once it reports completion, ready_at_ holds the start time, and the owner
 * must call start_design when that time comes.
 */
#include "platform/card/fpga.h"

namespace zel44::card {

const char* fpga_state_name(FpgaState state) {
  switch (state) {
    case FpgaState::Reset: return "reset";
    case FpgaState::Unconfigured: return "unconfigured";
    case FpgaState::Receiving: return "receiving";
    case FpgaState::Loaded: return "loaded";
    case FpgaState::Configured: return "configured";
    case FpgaState::Error: return "error";
  }
  return "?";
}

void Fpga::enter_reset() {
  state_ = FpgaState::Reset;
  decoder_.restart();
  ready_at_ = kNever;
}

void Fpga::leave_reset() {
  // Guarded so that a release without a preceding reset cannot discard a loaded or running design.
  if (state_ == FpgaState::Reset) state_ = FpgaState::Unconfigured;
}

bool Fpga::shift(bool bit, std::int64_t now_ns) {
  switch (state_) {
    case FpgaState::Reset:
    case FpgaState::Configured:
      return false;
    case FpgaState::Loaded:
    case FpgaState::Error:
      return true;  // taken and ignored: the sequence is already decided
    case FpgaState::Unconfigured:
    case FpgaState::Receiving:
      break;
  }
  state_ = FpgaState::Receiving;
  switch (decoder_.shift(bit)) {
    case BitstreamDecoder::State::Complete:
      state_ = FpgaState::Loaded;
      ready_at_ = never_ready ? kNever : now_ns + ready_delay_ns;
      break;
    case BitstreamDecoder::State::Error:
      state_ = FpgaState::Error;
      break;
    default:
      break;
  }
  return true;
}

void Fpga::start_design() {
  // Cleared in every state, because a start time left in the past would keep the event due.
  ready_at_ = kNever;
  if (state_ != FpgaState::Loaded) return;
  state_ = FpgaState::Configured;
  ++configurations_;
}

}  // namespace zel44::card
