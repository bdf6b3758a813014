// The card's data path: what the four sample engines do with the rings, the
// codecs' mix and the audio world, frame by frame as the clocks tick.
//
// An engine that runs takes (play) or fills (record) the ring frame at its count
// at every tick of its clock and then counts it, so every frame below the count
// has been taken or written, and the next frame the hardware touches is the one
// at the count.
#include <algorithm>
#include <cstring>

#include "platform/card/sample_memory.h"
#include "platform/card/simulated_card.h"

namespace zel44::card {
namespace {

constexpr std::size_t idx(Engine e) { return static_cast<std::size_t>(e); }

// The clamp runs in the wide type before the narrowing cast, so 32768 becomes 32767 instead of
// wrapping to -32768.
template <typename T>
inline std::int16_t saturate16(T v) {
  return static_cast<std::int16_t>(std::clamp<T>(v, -32768, 32767));
}

// Frames [at, at + n) of a ring (modulo its length), `words_per_frame` words each.
void from_ring(const std::uint32_t* ring, std::uint32_t ring_frames, int words_per_frame, std::int64_t at,
               std::uint32_t* to, int n) {
  // The mask works as a modulo only because ring lengths are powers of two: frame 2050 of a
  // 2048-frame ring is slot 2.
  const auto first = static_cast<std::size_t>(at & (ring_frames - 1));
  // At most two pieces are copied, so n must not exceed ring_frames. From slot 2000 of 2048, 100
  // frames split into 48 up to the end and 52 from the start; without a wrap the second piece is
  // empty.
  const std::size_t part = std::min<std::size_t>(static_cast<std::size_t>(n), ring_frames - first);
  const auto w = static_cast<std::size_t>(words_per_frame);
  load_memory_words(ring + first * w, to, part * w);
  load_memory_words(ring, to + part * w, (static_cast<std::size_t>(n) - part) * w);
}

// The writing counterpart of from_ring, with the same split at the ring's end and the same limit
// on n.
void to_ring(std::uint32_t* ring, std::uint32_t ring_frames, int words_per_frame, std::int64_t at,
             const std::uint32_t* from, int n) {
  const auto first = static_cast<std::size_t>(at & (ring_frames - 1));
  const std::size_t part = std::min<std::size_t>(static_cast<std::size_t>(n), ring_frames - first);
  const auto w = static_cast<std::size_t>(words_per_frame);
  store_memory_words(ring + first * w, from, part * w);
  store_memory_words(ring, from + part * w, (static_cast<std::size_t>(n) - part) * w);
}

inline std::uint32_t pack(std::int16_t left, std::int16_t right) {
  // Both samples go through uint16_t so that a negative left side does not spread its sign bits
  // over the right: left -1 and right 1 give 0x0001FFFF.
  return static_cast<std::uint16_t>(left) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16);
}

// What the analog-to-digital converters put into an input ring: the left side
// of the first channel's source and the right side of the second's, kept to 16
// bits. Plain loops over distinct buffers, so the compiler vectorises them.
void convert_unity(const std::int32_t* __restrict ls, const std::int32_t* __restrict rs,
                   std::uint32_t* __restrict words, int n) {
  for (int i = 0; i < n; ++i) words[i] = pack(saturate16(ls[2 * i] >> 8), saturate16(rs[2 * i + 1] >> 8));
}

void convert_with_gain(const std::int32_t* __restrict ls, const std::int32_t* __restrict rs, std::int32_t lgain,
                       std::int32_t rgain, std::uint32_t* __restrict words, int n) {
  // 24-bit source times 16.16 gain: 24 bits down to the converter's 16.
  for (int i = 0; i < n; ++i) {
    // The shift by 24 removes the gain's 16 fraction bits and the 8 bits of extra sample width.
    // Half scale, 0x400000, at gain 2.0 (0x20000) gives 32768, which saturates to 32767. The
    // product needs 64 bits.
    words[i] = pack(saturate16((std::int64_t{ls[2 * i]} * lgain) >> 24),
                    saturate16((std::int64_t{rs[2 * i + 1]} * rgain) >> 24));
  }
}

}  // namespace

const SampleClock& SimulatedCard::output_clock(int output) const {
  return output == kSpdifOutput ? transmit_clock_ : analog_clock_;
}

// Fills lr with n stereo frames starting at frame f0 of the given clock. Ordinary sources count
// from their own attachment, hence the subtraction of attach_frame.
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
    // The input frame's time, less the cable delay, is turned into a frame number on the output's
    // own clock, so the two rates may differ. frames_at counts the frames up to that time, so the
    // last one sent is one lower. At 48000 Hz the delay is 96 frames. A stopped output clock gives
    // silence.
    if (from.rate() != 0) v = history.get(from.frames_at(clock.tick_time(f0 + i) - kLoopbackDelayNs) - 1);
    lr[2 * i] = v[0];
    lr[2 * i + 1] = v[1];
  }
}

// Turns the time from now_ to end_ns into a frame range on each clock. It does not move now_, so
// the caller has to, or the same frames run again. Transmit comes before receive so that a
// looped-back S/PDIF input finds this span's output already in the history.
void SimulatedCard::run_audio(std::int64_t end_ns) {
  run_analog(analog_clock_.frames_at(now_), analog_clock_.frames_at(end_ns));
  run_spdif_transmit(transmit_clock_.frames_at(now_), transmit_clock_.frames_at(end_ns));
  run_spdif_receive(receive_clock_.frames_at(now_), receive_clock_.frames_at(end_ns));
}

void SimulatedCard::run_analog(std::int64_t f0, std::int64_t f1) {
  if (f1 <= f0) return;
  // The gains are derived from the codec registers again only when a register has changed since
  // the last run, and then hold for the whole span.
  if (mix_generation_ != codecs_.generation()) {
    for (int p = 0; p < kAnalogPairs; ++p) mix_[static_cast<std::size_t>(p)] = pair_mix(codecs_.registers(p), p);
    mix_generation_ = codecs_.generation();
  }
  // The run state is read once, so an engine runs for the whole span or not at all; a start or
  // stop has to fall between two calls.
  const bool play = runs(Engine::AnalogPlay);
  const bool record = runs(Engine::AnalogRecord);
  const std::uint32_t rate = analog_clock_.rate();

  for (std::int64_t f = f0; f < f1; f += kChunk) {
    const int n = static_cast<int>(std::min<std::int64_t>(kChunk, f1 - f));
    for (int p = 0; p < kAnalogPairs; ++p) {
      const auto pi = static_cast<std::size_t>(p);
      const PairMix& mix = mix_[pi];
      // With strict initialisation, a codec that has not completed its start-up sequence passes no
      // sound, but the engines keep running and counting.
      const bool passes = !options_.strict_codec_init || codecs_.initialised(p);
      const bool monitors = passes && mix.any_monitor;
      Capture& capture = captures_[pi];
      if (!record && !play && !monitors && !history_needed_[pi]) continue;

      // Each source the pair needs, rendered once for this chunk.
      std::array<bool, 3> need{};
      // Recording and monitoring may want the same source; marking it here first avoids rendering
      // it twice. None is skipped because it is not an index into the three sources.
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
        const ChannelMix& l = mix.channel[0];
        const ChannelMix& r = mix.channel[1];
        // Left and right may select different sources, so each has its own pointer to a stereo
        // buffer. A channel without a source, or a codec that passes nothing, still writes zeros
        // to the ring, replacing the old samples there.
        const std::int32_t* ls = passes && l.source != InputSource::None
                                     ? source_scratch_[static_cast<std::size_t>(l.source)].data()
                                     : silence_.data();
        const std::int32_t* rs = passes && r.source != InputSource::None
                                     ? source_scratch_[static_cast<std::size_t>(r.source)].data()
                                     : silence_.data();
        std::uint32_t* words = words_.data();
        // At unity on both sides the multiplication would give the same samples as a plain shift
        // by 8, so it is left out.
        if (l.input_gain == kUnityGain && r.input_gain == kUnityGain) {
          convert_unity(ls, rs, words, n);
        } else {
          convert_with_gain(ls, rs, l.input_gain, r.input_gain, words, n);
        }
        // Ring offsets are in bytes and memory_ is in words, hence the division by 4. The count is
        // still the one from the start of the chunk.
        to_ring(memory_.data() + analog_input_ring(p) / 4, kAnalogRingFrames, 1,
                count_[idx(Engine::AnalogRecord)], words, n);
      }

      if (!play && !monitors && !history_needed_[pi]) continue;
      const bool dac = play && passes;
      // Nothing needs the mixed samples here, so the ring is read only for an active capture. The
      // continue skips just this pair; the play count still advances after the pair loop.
      if (dac && mix.play_unity && !monitors && !history_needed_[pi]) {
        // Unity: the DAC sends the ring words as they are.
        if (capture.active()) {
          from_ring(memory_.data() + analog_output_ring(p) / 4, kAnalogRingFrames, 1, count_[idx(Engine::AnalogPlay)],
                    words_.data(), n);
          capture.add_analog_words(words_.data(), n, rate);
        }
        continue;
      }
      if (dac) {
        from_ring(memory_.data() + analog_output_ring(p) / 4, kAnalogRingFrames, 1, count_[idx(Engine::AnalogPlay)],
                  words_.data(), n);
      }
      if (dac && mix.play_unity && !monitors) {
        // A ring word holds left in its low half, so on a little-endian host the bytes already are
        // interleaved 16-bit samples, left first.
        std::memcpy(out16_.data(), words_.data(), static_cast<std::size_t>(n) * 4);
      } else {
        const ChannelMix& l = mix.channel[0];
        const ChannelMix& r = mix.channel[1];
        for (int i = 0; i < n; ++i) {
          std::int64_t left = 0, right = 0;  // 24-bit scale, 16.16 gains applied
          if (dac) {
            const std::uint32_t word = words_[static_cast<std::size_t>(i)];
            // The sample is raised to 24-bit scale before the gain, which keeps low bits for the
            // sum: 16384 at gain 0.5 becomes 2097152 here and 8192 after the final shift.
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
          // Saturation comes only after play and monitor parts are added, so parts of opposite
          // sign can cancel before any clipping.
          out16_[2 * static_cast<std::size_t>(i)] = saturate16(left >> 8);
          out16_[2 * static_cast<std::size_t>(i) + 1] = saturate16(right >> 8);
        }
      }
      // The capture takes frames only while the play engine runs; monitored sound without playback
      // reaches the history alone.
      if (play && capture.active()) capture.add_analog(out16_.data(), n, rate);
      if (history_needed_[pi]) {
        for (int i = 0; i < n; ++i) {
          // The history is numbered by clock frame, not by ring count, because loopbacks look it
          // up by time. Multiplying by 256 brings the samples to the 24-bit scale that S/PDIF
          // uses.
          history_[pi].put(f + i, std::int32_t{out16_[2 * static_cast<std::size_t>(i)]} * 256,
                           std::int32_t{out16_[2 * static_cast<std::size_t>(i) + 1]} * 256);
        }
      }
    }
    // The counts move only after all four pairs are done, since every pair reads and writes at the
    // same ring position.
    if (play) count_[idx(Engine::AnalogPlay)] += n;
    if (record) count_[idx(Engine::AnalogRecord)] += n;
  }
}

void SimulatedCard::run_spdif_transmit(std::int64_t f0, std::int64_t f1) {
  if (f1 <= f0) return;
  const bool play = runs(Engine::SpdifPlay);
  Capture& capture = captures_[kSpdifOutput];
  const bool history = history_needed_[kSpdifOutput];
  // A stopped transmitter still has work when its history is needed: it puts zeros there, so a
  // loopback hears silence and not old frames left in the slots.
  if (!play && !history) return;
  const std::uint32_t* ring = memory_.data() + kSpdifOutputRing / 4;
  for (std::int64_t f = f0; f < f1; f += kChunk) {
    const int n = static_cast<int>(std::min<std::int64_t>(kChunk, f1 - f));
    if (play) {
      // Each frame is two words, so words_ receives 2n of them. The signed shift below restores
      // the sign: 0xFFFFFF00 becomes -1.
      from_ring(ring, kSpdifRingFrames, 2, count_[idx(Engine::SpdifPlay)], words_.data(), n);
      // 24-bit samples, left-justified in their words.
      for (int i = 0; i < 2 * n; ++i) out24_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(words_[static_cast<std::size_t>(i)]) >> 8;
    } else {
      out24_.fill(0);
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
  // While the record engine is stopped, neither the ring nor the count changes, and the frames
  // that pass are lost.
  if (f1 <= f0 || !runs(Engine::SpdifRecord)) return;
  std::uint32_t* ring = memory_.data() + kSpdifInputRing / 4;
  for (std::int64_t f = f0; f < f1; f += kChunk) {
    const int n = static_cast<int>(std::min<std::int64_t>(kChunk, f1 - f));
    std::int32_t* src = source_scratch_[0].data();
    render_source(spdif_input_, receive_clock_, f, n, src);
    for (int i = 0; i < 2 * n; ++i) {
      // The clamp must come before the shift: 8388608 shifted by 8 would be 0x80000000, the most
      // negative sample. In range, -1 becomes 0xFFFFFF00, with the low byte zero.
      words_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::clamp(src[i], -kSample24Max - 1, kSample24Max)) << 8;
    }
    to_ring(ring, kSpdifRingFrames, 2, count_[idx(Engine::SpdifRecord)], words_.data(), n);
    count_[idx(Engine::SpdifRecord)] += n;
  }
}

}  // namespace zel44::card
