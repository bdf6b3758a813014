#include "kernel/core/level_meter.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "kernel/core/card_model.h"
#include "kernel/core/processor.h"

namespace zel44::core {
namespace {

// The DPC raises a slot while a request may read and clear it; relaxed atomic
// words keep both sides whole. A raise that lands between the request's read and
// its clear is lost, as the slots allow.
void Raise(std::int32_t& slot_peak, std::int32_t peak) {
  std::atomic_ref<std::int32_t> word(slot_peak);
  if (peak > word.load(std::memory_order_relaxed)) {
    word.store(peak, std::memory_order_relaxed);
  }
}

void MergeStereo(DevStruc* device, std::int32_t left, std::int32_t right) {
  for (LevelSlot& slot : device->level_slots) {
    Raise(slot.peak_left, left);
    Raise(slot.peak_right, right);
  }
}

// One peak for both channels, decided by the slot's left peak.
void MergeMono(DevStruc* device, std::int32_t peak) {
  for (LevelSlot& slot : device->level_slots) {
    std::atomic_ref<std::int32_t> left(slot.peak_left);
    if (peak > left.load(std::memory_order_relaxed)) {
      left.store(peak, std::memory_order_relaxed);
      std::atomic_ref<std::int32_t>(slot.peak_right).store(peak, std::memory_order_relaxed);
    }
  }
}

std::int32_t Sample16(const std::uint8_t* p) {
  std::int16_t s;
  std::memcpy(&s, p, sizeof s);
  return s;
}
std::int32_t Sample8(const std::uint8_t* p) { return static_cast<std::int32_t>(static_cast<std::int8_t>(*p ^ 0x80u)) * 256; }
std::int32_t Sample24(const std::uint8_t* p) { return Sample16(p + 1); }

std::int32_t Max(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

// The highest samples, lane by lane, of the first whole vectors of the block,
// with the widest loads at hand (the block may just have been written by a
// converter whose stores a load of the same size and place takes its data from).
// The lanes go to `lanes`, the number of samples looked at is returned.
__attribute__((target("avx2"))) std::int32_t HighAvx2(const std::uint8_t* data, std::int32_t samples,
                                                       std::int16_t lanes[16]) {
  __m256i high = _mm256_setzero_si256();
  std::int32_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    high = _mm256_max_epi16(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 2 * i)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), high);
  return i;
}

std::int32_t HighSse2(const std::uint8_t* data, std::int32_t samples, std::int16_t lanes[16]) {
  __m128i high = _mm_setzero_si128();
  std::int32_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    high = _mm_max_epi16(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), high);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 8), _mm_setzero_si128());
  return i;
}

// The highest 16-bit samples of `frames` frames of `channels` interleaved 16-bit
// channels (1 or 2), each at least 0.
void Peaks16(const std::uint8_t* data, std::int32_t frames, int channels, std::int32_t peaks[2]) {
  const std::int32_t samples = frames * channels;
  std::int16_t lanes[16];
  std::int32_t i = Cpu().avx2 ? HighAvx2(data, samples, lanes) : HighSse2(data, samples, lanes);
  peaks[0] = 0;
  peaks[1] = 0;
  // The lanes hold whole frames for both channel counts, so lane k belongs to
  // channel k mod channels.
  for (int k = 0; k < 16; ++k) {
    peaks[k % channels] = Max(peaks[k % channels], lanes[k]);
  }
  for (; i < samples; ++i) {
    peaks[i % channels] = Max(peaks[i % channels], Sample16(data + 2 * i));
  }
}

template <std::int32_t (*Sample)(const std::uint8_t*), std::int32_t kBytes>
std::int32_t MonoPeak(const std::uint8_t* data, std::int32_t frames) {
  std::int32_t peak = 0;
  for (std::int32_t f = 0; f < frames; ++f) {
    peak = Max(peak, Sample(data + kBytes * f));
  }
  return peak;
}

template <std::int32_t (*Sample)(const std::uint8_t*), std::int32_t kBytes>
void StereoPeaks(const std::uint8_t* data, std::int32_t frames, std::int32_t& left, std::int32_t& right) {
  left = 0;
  right = 0;
  for (std::int32_t f = 0; f < frames; ++f) {
    left = Max(left, Sample(data + 2 * kBytes * f));
    right = Max(right, Sample(data + 2 * kBytes * f + kBytes));
  }
}

}  // namespace

void FindPeak8BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  if (frames > 0) {
    MergeMono(device, MonoPeak<Sample8, 1>(data, frames));
  }
}

void FindPeak8BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  if (frames > 0) {
    std::int32_t left, right;
    StereoPeaks<Sample8, 1>(data, frames, left, right);
    MergeStereo(device, left, right);
  }
}

void FindPeak16BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  if (frames > 0) {
    std::int32_t peaks[2];
    Peaks16(data, frames, 1, peaks);
    MergeMono(device, peaks[0]);
  }
}

void FindPeak16BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  if (frames > 0) {
    std::int32_t peaks[2];
    Peaks16(data, frames, 2, peaks);
    MergeStereo(device, peaks[0], peaks[1]);
  }
}

void FindPeak24BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  if (frames > 0) {
    MergeMono(device, MonoPeak<Sample24, 3>(data, frames));
  }
}

void FindPeak24BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  if (frames > 0) {
    std::int32_t left, right;
    StereoPeaks<Sample24, 3>(data, frames, left, right);
    MergeStereo(device, left, right);
  }
}

}  // namespace zel44::core
