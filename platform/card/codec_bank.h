#pragma once
// The four analog codecs behind the parameter port (window 2).
//
// Writing parameter i = v at port offset o takes two words: i in all four bytes
// at o, then v in all four bytes at o + 4. Codec k (the codec of analog pair k)
// listens when address bit 4 + k of o is 0, so 0xE0, 0xD0, 0xB0 and 0x70 reach
// one codec each and offset 0 reaches all four. Each codec latches the index of
// the first word and stores the value byte of the second into its register file.
// The port is write-only. The register files survive FPGA resets.
#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace zel44::card {

inline constexpr int kCodecCount = 4;
inline constexpr std::array<std::uint32_t, kCodecCount> kCodecPortOffset = {0xE0, 0xD0, 0xB0, 0x70};

// Register indices with a meaning to the card beyond the mixer.
inline constexpr std::uint8_t kRegEnables = 0x09;   // bit 0 play, bit 1 record
inline constexpr std::uint8_t kRegRateHigh = 0x16;  // analog rate in Hz, high byte
inline constexpr std::uint8_t kRegRateLow = 0x17;   // low byte; writing it latches the rate
inline constexpr std::uint32_t kMinAnalogRate = 4000;
inline constexpr std::uint32_t kMaxAnalogRate = 58000;
// The codec start-up sequence: these writes in this order, then at least
// kCodecSettleNs later the last one.
struct CodecInitStep {
  std::uint8_t index;
  std::uint8_t value;
};
inline constexpr std::array<CodecInitStep, 6> kCodecInitSequence = {
    {{0x5D, 0x00}, {0x4C, 0xCA}, {0x48, 0x5A}, {0x5C, 0x50}, {0x0D, 0x00}, {0x1B, 0x08}}};
inline constexpr std::int64_t kCodecSettleNs = 500'000'000;

struct CodecWrite {
  std::int64_t time_ns;
  std::uint8_t codec_mask;  // bit k: codec k stored the value
  std::uint8_t index;
  std::uint8_t value;
};

// What one port write did.
struct PortWriteResult {
  std::uint8_t stored_mask = 0;  // codecs that stored a value (0 for an index word)
  std::uint8_t index = 0;
  std::string fault;  // a protocol fault, empty when the write was well formed
};

class CodecBank {
 public:
  CodecBank();

  PortWriteResult write(std::uint32_t offset, std::uint32_t word, std::int64_t now_ns);

  std::uint8_t reg(int codec, std::uint8_t index) const { return regs_[codec][index]; }
  const std::array<std::uint8_t, 256>& registers(int codec) const { return regs_[codec]; }
  // Rate latched by the codec's last write of the low rate byte; 0 before.
  std::uint32_t latched_rate(int codec) const { return rate_[codec]; }
  // The start-up sequence has run on this codec with the required settling time.
  bool initialised(int codec) const { return init_step_[codec] == kCodecInitSequence.size(); }
  // Changes whenever any register changes, so derived state can be cached.
  std::uint64_t generation() const { return generation_; }

  const std::deque<CodecWrite>& log() const { return log_; }
  void clear_log() { log_.clear(); }

  static constexpr std::size_t kLogLimit = 1 << 16;

 private:
  void store(int codec, std::uint8_t index, std::uint8_t value, std::int64_t now_ns);

  std::array<std::array<std::uint8_t, 256>, kCodecCount> regs_{};
  std::array<int, kCodecCount> latch_{};  // latched index, -1 when none is pending
  std::array<std::uint32_t, kCodecCount> rate_{};
  std::array<std::size_t, kCodecCount> init_step_{};
  std::array<std::int64_t, kCodecCount> settle_from_{};
  std::uint64_t generation_ = 0;
  std::deque<CodecWrite> log_;
};

}  // namespace zel44::card
