// The card's data path: what the four sample engines do with the rings, the
// codecs' mix and the audio world, frame by frame as the clocks tick.
//
// An engine that runs takes (play) or fills (record) the ring frame at its count
// at every tick of its clock and then counts it, so every frame below the count
// has been taken or written, and the next frame the hardware touches is the one
// at the count.
#include <algorithm>
#include <cstring>

#include "platform/card/simulated_card.h"

namespace zel44::card {
namespace {

constexpr std::size_t idx(Engine e) { return static_cast<std::size_t>(e); }

inline std::int16_t saturate16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

inline std::uint32_t pack(std::int16_t left, std::int16_t right) {
  return static_cast<std::uint16_t>(left) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16);
}

}  // namespace

const SampleClock& SimulatedCard::output_clock(int output) const {
  return output == kSpdifOutput ? transmit_clock_ : analog_clock_;
}

void SimulatedCard::render_source(const InputSlot& slot, const SampleClock& clock, std::int64_t f0, int n,
                                  std::int32_t* lr) {
  if (slot.source.kind() != AudioSource::Kind::Loopback) {
    slot.source.render(f0 - slot.attach_frame, n, clock.rate(), lr);
    return;
  }
  const int output = slot.source.loopback_output();
  const SampleClock& from = output_clock(output);
  const OutputHistory& history = history_[static_cast<std::size_t>(output)];
  for (int i = 0; i < n; ++i) {
    std::array<std::int32_t, 2> v{0, 0};
    if (from.rate() != 0) v = history.get(from.frames_at(clock.tick_time(f0 + i) - kLoopbackDelayNs) - 1);
    lr[2 * i] = v[0];
    lr[2 * i + 1] = v[1];
  }
}

void SimulatedCard::run_audio(std::int64_t end_ns) {
  run_analog(analog_clock_.frames_at(now_), analog_clock_.frames_at(end_ns));
  run_spdif_transmit(transmit_clock_.frames_at(now_), transmit_clock_.frames_at(end_ns));
  run_spdif_receive(receive_clock_.frames_at(now_), receive_clock_.frames_at(end_ns));
}

void SimulatedCard::run_analog(std::int64_t f0, std::int64_t f1) {
  if (f1 <= f0) return;
  if (mix_generation_ != codecs_.generation()) {
    for (int p = 0; p < kAnalogPairs; ++p) mix_[static_cast<std::size_t>(p)] = pair_mix(codecs_.registers(p), p);
    mix_generation_ = codecs_.generation();
  }
  const bool play = runs(Engine::AnalogPlay);
  const bool record = runs(Engine::AnalogRecord);
  const std::uint32_t rate = analog_clock_.rate();
  constexpr std::int64_t kMask = kAnalogRingFrames - 1;

  for (std::int64_t f = f0; f < f1; f += kChunk) {
    const int n = static_cast<int>(std::min<std::int64_t>(kChunk, f1 - f));
    for (int p = 0; p < kAnalogPairs; ++p) {
      const auto pi = static_cast<std::size_t>(p);
      const PairMix& mix = mix_[pi];
      const bool passes = !options_.strict_codec_init || codecs_.initialised(p);
      const bool monitors = passes && mix.any_monitor;
      Capture& capture = captures_[pi];
      if (!record && !play && !monitors && !history_needed_[pi]) continue;

      // Each source the pair needs, rendered once for this chunk.
      std::array<bool, 3> need{};
      if (record && passes) {
        for (const ChannelMix& ch : mix.channel) {
          if (ch.source != InputSource::None) need[static_cast<std::size_t>(ch.source)] = true;
        }
      }
      if (monitors) {
        for (const ChannelMix& ch : mix.channel) {
          for (std::size_t s = 0; s < 3; ++s) need[s] = need[s] || ch.monitor_gain[s] != 0;
        }
      }
      for (std::size_t s = 0; s < 3; ++s) {
        if (need[s]) render_source(analog_inputs_[pi][s], analog_clock_, f, n, source_scratch_[s].data());
      }

      if (record) {
        std::uint32_t* ring = memory_.data() + analog_input_ring(p) / 4;
        const std::int64_t at = count_[idx(Engine::AnalogRecord)];
        const ChannelMix& l = mix.channel[0];
        const ChannelMix& r = mix.channel[1];
        const std::int32_t* ls = l.source == InputSource::None ? nullptr : source_scratch_[static_cast<std::size_t>(l.source)].data();
        const std::int32_t* rs = r.source == InputSource::None ? nullptr : source_scratch_[static_cast<std::size_t>(r.source)].data();
        for (int i = 0; i < n; ++i) {
          std::int16_t left = 0, right = 0;
          if (passes) {
            // 24-bit source times 16.16 gain, kept to the converter's 16 bits.
            if (ls) left = saturate16((std::int64_t{ls[2 * i]} * l.input_gain) >> 24);
            if (rs) right = saturate16((std::int64_t{rs[2 * i + 1]} * r.input_gain) >> 24);
          }
          ring[(at + i) & kMask] = pack(left, right);
        }
      }

      if (!play && !monitors && !history_needed_[pi]) continue;
      const std::uint32_t* ring = memory_.data() + analog_output_ring(p) / 4;
      const std::int64_t at = count_[idx(Engine::AnalogPlay)];
      const bool dac = play && passes;
      if (dac && mix.play_unity && !monitors) {
        const std::int64_t first = at & kMask;
        const std::int64_t part = std::min<std::int64_t>(n, kAnalogRingFrames - first);
        std::memcpy(out16_.data(), ring + first, static_cast<std::size_t>(part) * 4);
        std::memcpy(out16_.data() + 2 * part, ring, static_cast<std::size_t>(n - part) * 4);
      } else {
        const ChannelMix& l = mix.channel[0];
        const ChannelMix& r = mix.channel[1];
        for (int i = 0; i < n; ++i) {
          std::int64_t left = 0, right = 0;  // 24-bit scale, 16.16 gains applied
          if (dac) {
            const std::uint32_t word = ring[(at + i) & kMask];
            left = (std::int64_t{static_cast<std::int16_t>(word)} << 8) * l.play_gain >> 16;
            right = (std::int64_t{static_cast<std::int16_t>(word >> 16)} << 8) * r.play_gain >> 16;
          }
          if (monitors) {
            for (std::size_t s = 0; s < 3; ++s) {
              if (!need[s]) continue;
              left += std::int64_t{source_scratch_[s][2 * static_cast<std::size_t>(i)]} * l.monitor_gain[s] >> 16;
              right += std::int64_t{source_scratch_[s][2 * static_cast<std::size_t>(i) + 1]} * r.monitor_gain[s] >> 16;
            }
          }
          out16_[2 * static_cast<std::size_t>(i)] = saturate16(left >> 8);
          out16_[2 * static_cast<std::size_t>(i) + 1] = saturate16(right >> 8);
        }
      }
      if (play && capture.active()) capture.add_analog(out16_.data(), n, rate);
      if (history_needed_[pi]) {
        for (int i = 0; i < n; ++i) {
          history_[pi].put(f + i, std::int32_t{out16_[2 * static_cast<std::size_t>(i)]} * 256,
                           std::int32_t{out16_[2 * static_cast<std::size_t>(i) + 1]} * 256);
        }
      }
    }
    if (play) count_[idx(Engine::AnalogPlay)] += n;
    if (record) count_[idx(Engine::AnalogRecord)] += n;
  }
}

void SimulatedCard::run_spdif_transmit(std::int64_t f0, std::int64_t f1) {
  if (f1 <= f0) return;
  const bool play = runs(Engine::SpdifPlay);
  Capture& capture = captures_[kSpdifOutput];
  const bool history = history_needed_[kSpdifOutput];
  if (!play && !history) return;
  const std::uint32_t* ring = memory_.data() + kSpdifOutputRing / 4;
  constexpr std::int64_t kMask = kSpdifRingFrames - 1;
  for (std::int64_t f = f0; f < f1; f += kChunk) {
    const int n = static_cast<int>(std::min<std::int64_t>(kChunk, f1 - f));
    const std::int64_t at = count_[idx(Engine::SpdifPlay)];
    for (int i = 0; i < n; ++i) {
      const std::int64_t frame = (at + i) & kMask;
      // 24-bit samples, left-justified in their words.
      out24_[2 * static_cast<std::size_t>(i)] = play ? static_cast<std::int32_t>(ring[2 * frame]) >> 8 : 0;
      out24_[2 * static_cast<std::size_t>(i) + 1] = play ? static_cast<std::int32_t>(ring[2 * frame + 1]) >> 8 : 0;
    }
    if (play && capture.active()) capture.add_spdif(out24_.data(), n, transmit_clock_.rate());
    if (history) {
      for (int i = 0; i < n; ++i) {
        history_[kSpdifOutput].put(f + i, out24_[2 * static_cast<std::size_t>(i)], out24_[2 * static_cast<std::size_t>(i) + 1]);
      }
    }
    if (play) count_[idx(Engine::SpdifPlay)] += n;
  }
}

void SimulatedCard::run_spdif_receive(std::int64_t f0, std::int64_t f1) {
  if (f1 <= f0 || !runs(Engine::SpdifRecord)) return;
  std::uint32_t* ring = memory_.data() + kSpdifInputRing / 4;
  constexpr std::int64_t kMask = kSpdifRingFrames - 1;
  for (std::int64_t f = f0; f < f1; f += kChunk) {
    const int n = static_cast<int>(std::min<std::int64_t>(kChunk, f1 - f));
    std::int32_t* src = source_scratch_[0].data();
    render_source(spdif_input_, receive_clock_, f, n, src);
    const std::int64_t at = count_[idx(Engine::SpdifRecord)];
    for (int i = 0; i < n; ++i) {
      const std::int64_t frame = (at + i) & kMask;
      for (int c = 0; c < 2; ++c) {
        const std::int32_t s = std::clamp(src[2 * i + c], -kSample24Max - 1, kSample24Max);
        ring[2 * frame + c] = static_cast<std::uint32_t>(s) << 8;
      }
    }
    count_[idx(Engine::SpdifRecord)] += n;
  }
}

}  // namespace zel44::card
