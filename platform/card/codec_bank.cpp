/*
 * Decodes writes to the codec parameter port and keeps what each codec stored. A write picks the
 * listening codecs from the address, then either latches an index or stores a value, so a
 * parameter needs its index word before its value word. Stored values go through store, which also
 * latches the analog rate and tracks the start-up sequence. Malformed writes are reported as fault
 * text in the result.
 */
#include "platform/card/codec_bank.h"


#include "platform/card/gain_model.h"
#include "platform/card/hex_text.h"

namespace zel44::card {
namespace {

}  // namespace

CodecBank::CodecBank() {
  for (auto& file : regs_) file = codec_power_on_registers();
  latch_.fill(-1);
}

PortWriteResult CodecBank::write(std::uint32_t offset, std::uint32_t word, std::int64_t now_ns) {
  PortWriteResult result;
  const auto byte = static_cast<std::uint8_t>(word);
  // The multiplication copies the low byte into all four lanes: 0x5A gives 0x5A5A5A5A. A mismatch
  // sets the fault, but the low byte is still used.
  if (word != byte * 0x01010101u) {
    result.fault = "parameter port word " + hex(word) + " at " + hex(offset) + " has differing bytes";
  }
  std::uint8_t selected = 0;
  for (int k = 0; k < kCodecCount; ++k) {
    // A clear address bit selects: 0xD0 has bit 5 clear among bits 4-7, so selected becomes 2,
    // codec 1.
    if ((offset & (0x10u << k)) == 0) selected |= static_cast<std::uint8_t>(1u << k);
  }
  const std::uint32_t slot = offset & 0xF;
  if (slot != 0 && slot != 4) {
    result.fault = "parameter port write at " + hex(offset) + " is neither an index nor a value";
    return result;
  }
  if (selected == 0) {
    result.fault = "parameter port offset " + hex(offset) + " selects no codec";
    return result;
  }
  if (slot == 0) {
    for (int k = 0; k < kCodecCount; ++k) {
      if (!(selected & (1u << k))) continue;
      if (latch_[k] >= 0 && result.fault.empty()) {
        result.fault = "codec " + std::to_string(k) + ": index " + hex(byte) + " follows index " +
                       hex(static_cast<std::uint32_t>(latch_[k])) + " without a value";
      }
      latch_[k] = byte;
    }
    result.index = byte;
    return result;
  }
  for (int k = 0; k < kCodecCount; ++k) {
    if (!(selected & (1u << k))) continue;
    if (latch_[k] < 0) {
      if (result.fault.empty()) result.fault = "codec " + std::to_string(k) + ": value without an index";
      continue;
    }
    result.index = static_cast<std::uint8_t>(latch_[k]);
    store(k, result.index, byte, now_ns);
    latch_[k] = -1;
    result.stored_mask |= static_cast<std::uint8_t>(1u << k);
  }
  if (result.stored_mask != 0) {
    if (log_.size() == kLogLimit) log_.pop_front();
    log_.push_back({now_ns, result.stored_mask, result.index, byte});
  }
  return result;
}

void CodecBank::store(int codec, std::uint8_t index, std::uint8_t value, std::int64_t now_ns) {
  regs_[codec][index] = value;
  ++generation_;
  // The high byte must already be stored: 0xAC, then 0x44 here, latches 44100 Hz.
  if (index == kRegRateLow) rate_[codec] = regs_[codec][kRegRateHigh] * 256u + value;

  // Start-up tracking: the expected step advances it; any other value written to
  // one of the start-up registers starts the sequence over.
  std::size_t& step = init_step_[codec];
  if (step == kCodecInitSequence.size()) return;
  const CodecInitStep& want = kCodecInitSequence[step];
  if (index == want.index && value == want.value) {
    const bool last = step + 1 == kCodecInitSequence.size();
    // The settling time runs from the next-to-last step; a final write that comes too early
    // restarts the whole sequence.
    if (last && now_ns - settle_from_[codec] < kCodecSettleNs) {
      step = 0;
      return;
    }
    if (step + 2 == kCodecInitSequence.size()) settle_from_[codec] = now_ns;
    ++step;
    return;
  }
  for (const CodecInitStep& s : kCodecInitSequence) {
    if (s.index == index) {
      // An out-of-order write that equals the first step counts as a fresh start.
      step = (index == kCodecInitSequence[0].index && value == kCodecInitSequence[0].value) ? 1 : 0;
      return;
    }
  }
}

}  // namespace zel44::card
