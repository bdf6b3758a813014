#include "kernel/core/dc_removal.h"

#include <immintrin.h>

#include <cstring>

#include "kernel/core/card_model.h"
#include "kernel/core/processor.h"

namespace zel44::core {
namespace {

std::int32_t Sample16(const std::uint8_t* p) {
  std::int16_t s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

void Store16(std::uint8_t* p, std::int32_t v) {
  const auto s = static_cast<std::int16_t>(v);
  std::memcpy(p, &s, sizeof s);
}

std::int32_t Clamp(std::int32_t v, std::int32_t low, std::int32_t high) { return v < low ? low : (v > high ? high : v); }

// The widest loads at hand: the block was just written by a converter whose
// stores may still be on their way to the cache, and a load the size and place
// of one of those stores takes its data straight from it.
#define ZEL44_AVX2 __attribute__((target("avx2")))

// Sums of the even and the odd 16-bit samples of the first `done` samples, 32
// bytes at a time; the rest is left to the caller.
ZEL44_AVX2 std::int32_t SumsAvx2(const std::uint8_t* data, std::int32_t samples, std::uint32_t sums[2]) {
  __m256i even = _mm256_setzero_si256();
  __m256i odd = _mm256_setzero_si256();
  std::int32_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 2 * i));
    even = _mm256_add_epi32(even, _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16));
    odd = _mm256_add_epi32(odd, _mm256_srai_epi32(v, 16));
  }
  std::uint32_t e[8], o[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(e), even);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), odd);
  for (int k = 0; k < 8; ++k) {
    sums[0] += e[k];
    sums[1] += o[k];
  }
  return i;
}

std::int32_t SumsSse2(const std::uint8_t* data, std::int32_t samples, std::uint32_t sums[2]) {
  __m128i even = _mm_setzero_si128();
  __m128i odd = _mm_setzero_si128();
  std::int32_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
    even = _mm_add_epi32(even, _mm_srai_epi32(_mm_slli_epi32(v, 16), 16));
    odd = _mm_add_epi32(odd, _mm_srai_epi32(v, 16));
  }
  std::uint32_t e[4], o[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(e), even);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), odd);
  for (int k = 0; k < 4; ++k) {
    sums[0] += e[k];
    sums[1] += o[k];
  }
  return i;
}

// Sums of the 16-bit samples of `frames` frames of `channels` interleaved
// channels, wrapping in 32 bits as a 32-bit sum does.
void Sums16(const std::uint8_t* data, std::int32_t frames, int channels, std::uint32_t sums[2]) {
  const std::int32_t samples = frames * channels;
  sums[0] = 0;
  sums[1] = 0;
  // Whole vectors hold an even number of samples, so even and odd stay the
  // left and right channel of a stereo block.
  std::int32_t i = Cpu().avx2 ? SumsAvx2(data, samples, sums) : SumsSse2(data, samples, sums);
  if (channels == 1) {
    sums[0] += sums[1];
    sums[1] = 0;
  }
  for (; i < samples; ++i) {
    sums[i % channels] += static_cast<std::uint32_t>(Sample16(data + 2 * i));
  }
}

std::int32_t BlockMean(std::uint32_t sum, std::int32_t frames) {
  return Clamp(static_cast<std::int32_t>(sum) / frames, -kDcLimit, kDcLimit);
}

void Record(std::int16_t* history, std::int32_t& history_sum, std::uint32_t index, std::int32_t mean) {
  history_sum = history_sum - history[index] + mean;
  history[index] = static_cast<std::int16_t>(mean);
}

// The first block sets the estimate; after that it moves toward the average by
// (distance div 8) + 1, which never passes the average.
void Glide(std::int32_t& estimate, std::int32_t history_sum, std::uint32_t count) {
  const std::int32_t average = history_sum / static_cast<std::int32_t>(count);
  if (count == 1) {
    estimate = average;
  } else if (average < estimate) {
    estimate -= (estimate - average) / 8 + 1;
  } else if (average > estimate) {
    estimate += (average - estimate) / 8 + 1;
  }
}

void Advance(DcState* dc) {
  dc->index = dc->index + 1 == kDcHistoryBlocks ? 0 : dc->index + 1;
  if (dc->count < kDcHistoryBlocks) {
    ++dc->count;
  }
}

// Both estimates as a 16-bit lane pattern, left in the even lanes.
std::uint32_t Pair(std::int32_t left, std::int32_t right) {
  return static_cast<std::uint16_t>(left) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16);
}

ZEL44_AVX2 std::int32_t SubtractAvx2(std::uint32_t pair, std::uint8_t* data, std::int32_t samples) {
  const __m256i estimates = _mm256_set1_epi32(static_cast<int>(pair));
  std::int32_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    auto* p = reinterpret_cast<__m256i*>(data + 2 * i);
    _mm256_storeu_si256(p, _mm256_subs_epi16(_mm256_loadu_si256(p), estimates));
  }
  return i;
}

std::int32_t SubtractSse2(std::uint32_t pair, std::uint8_t* data, std::int32_t samples) {
  const __m128i estimates = _mm_set1_epi32(static_cast<int>(pair));
  std::int32_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    auto* p = reinterpret_cast<__m128i*>(data + 2 * i);
    _mm_storeu_si128(p, _mm_subs_epi16(_mm_loadu_si128(p), estimates));
  }
  return i;
}

void Subtract16(std::int32_t left, std::int32_t right, std::uint8_t* data, std::int32_t samples) {
  std::int32_t i = 0;
  // The estimates are clamped to +-1024, so they fit a 16-bit lane and the
  // saturating subtract gives the 16-bit limit directly.
  if (left >= -32768 && left <= 32767 && right >= -32768 && right <= 32767) {
    const std::uint32_t pair = Pair(left, right);
    i = Cpu().avx2 ? SubtractAvx2(pair, data, samples) : SubtractSse2(pair, data, samples);
  }
  for (; i < samples; ++i) {
    const std::int32_t estimate = (i % 2 == 0) ? left : right;
    Store16(data + 2 * i, Saturate16(Sample16(data + 2 * i) - estimate));
  }
}

#undef ZEL44_AVX2

}  // namespace

std::int32_t Saturate16(std::int32_t value) { return Clamp(value, -32768, 32767); }

void FindDc16BitStereo(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  DcState* dc = device->dc_state;
  if (frames <= 0 || dc == nullptr) {
    return;
  }
  std::uint32_t sums[2];
  Sums16(data, frames, 2, sums);
  Record(dc->left_history, dc->left_history_sum, dc->index, BlockMean(sums[0], frames));
  Record(dc->right_history, dc->right_history_sum, dc->index, BlockMean(sums[1], frames));
  Advance(dc);
  Glide(dc->left_estimate, dc->left_history_sum, dc->count);
  Glide(dc->right_estimate, dc->right_history_sum, dc->count);
}

void FindDc16BitMono(DevStruc* device, const std::uint8_t* data, std::int32_t frames) {
  DcState* dc = device->dc_state;
  if (frames <= 0 || dc == nullptr) {
    return;
  }
  std::uint32_t sums[2];
  Sums16(data, frames, 1, sums);
  Record(dc->left_history, dc->left_history_sum, dc->index, BlockMean(sums[0], frames));
  Advance(dc);
  Glide(dc->left_estimate, dc->left_history_sum, dc->count);
}

void RemoveDc16BitStereo(std::int32_t left_estimate, std::int32_t right_estimate, std::uint8_t* data,
                         std::int32_t frames) {
  if (frames > 0) {
    Subtract16(left_estimate, right_estimate, data, 2 * frames);
  }
}

void RemoveDc16BitMono(std::int32_t left_estimate, std::int32_t /*right_estimate*/, std::uint8_t* data,
                       std::int32_t frames) {
  if (frames > 0) {
    Subtract16(left_estimate, left_estimate, data, frames);
  }
}

}  // namespace zel44::core
