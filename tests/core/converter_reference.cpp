/*
 * Converts one frame at a time, so the result does not depend on how a run of frames falls on the
 * ring. Each sample passes through a 32-bit word, which keeps the host's sample size apart from
 * the card's layout. The caller's two pointers are advanced past what was converted.
 */
#include "tests/core/converter_reference.h"

#include <cstring>


namespace zel44::core::testing {
namespace {

std::uint32_t host_sample_to_word(const std::uint8_t* p, std::uint32_t bytes) {
  switch (bytes) {
    case 1:
      return static_cast<std::uint32_t>(p[0] ^ 0x80) << 24;
    case 2:
      return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 24);
    default:
      return (static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
             (static_cast<std::uint32_t>(p[2]) << 24);
  }
}

// Truncates without rounding: 0x1234FFFF gives the bytes 34 12 at 16 bits and 0x92 at 8 bits.
void word_to_host_sample(std::uint32_t word, std::uint8_t* p, std::uint32_t bytes) {
  switch (bytes) {
    case 1:
      p[0] = static_cast<std::uint8_t>((word >> 24) ^ 0x80);
      break;
    case 2:
      p[0] = static_cast<std::uint8_t>(word >> 16);
      p[1] = static_cast<std::uint8_t>(word >> 24);
      break;
    default:
      p[0] = static_cast<std::uint8_t>(word >> 8);
      p[1] = static_cast<std::uint8_t>(word >> 16);
      p[2] = static_cast<std::uint8_t>(word >> 24);
      break;
  }
}

std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

void to_card_frame(const ConverterInfo& info, const std::uint8_t* host, std::uint8_t* ring) {
  const std::uint32_t left = host_sample_to_word(host, info.host_bytes_per_sample);
  // A mono host sample goes to both card channels.
  const std::uint32_t right = info.host_channels == 2
                                  ? host_sample_to_word(host + info.host_bytes_per_sample, info.host_bytes_per_sample)
                                  : left;
  if (info.card == CardLayout::k16BitStereo) {
    // Left takes the low half: left 0x12340000 and right 0x56780000 make 0x56781234.
    put32(ring, (left >> 16) | (right & 0xFFFF0000u));
  } else {
    put32(ring, left);
    put32(ring + 4, right);
  }
}

void from_card_frame(const ConverterInfo& info, const std::uint8_t* ring, std::uint8_t* host) {
  std::uint32_t left, right;
  if (info.card == CardLayout::k16BitStereo) {
    const std::uint32_t w = get32(ring);
    left = w << 16;
    right = w & 0xFFFF0000u;
  } else {
    left = get32(ring);
    right = get32(ring + 4);
  }
  // A mono host keeps the left channel and drops the right.
  word_to_host_sample(left, host, info.host_bytes_per_sample);
  if (info.host_channels == 2) {
    word_to_host_sample(right, host + info.host_bytes_per_sample, info.host_bytes_per_sample);
  }
}

}  // namespace

void reference_convert(const ConverterInfo& info, std::uint8_t*& source, std::uint8_t*& destination,
                       std::uint8_t* ring_base, std::uint32_t frames, std::vector<const std::uint8_t*>* bursts) {
  const bool to_card = info.direction == Direction::kToCard;
  std::uint8_t* host = to_card ? source : destination;
  std::uint8_t* ring = to_card ? destination : source;
  std::uint8_t* const ring_end = ring_base + kRingBytes;
  // 16 frames of 4 bytes, or 8 frames of 8 bytes.
  const std::uint32_t burst_frames = 64 / info.card_frame_bytes();
  std::uint32_t in_segment = 0;
  for (std::uint32_t f = 0; f < frames; ++f) {
    // Tested before the access, so a pointer passed in at the ring's end is accepted. The equality
    // test needs the pointer to lie a whole number of card frames from the base.
    if (ring == ring_end) {
      ring = ring_base;
      in_segment = 0;
    }
    if (to_card) {
      // Bursts are counted from the starting position or the last wrap, not from 64-byte
      // alignment.
      if (bursts != nullptr && in_segment % burst_frames == 0) {
        bursts->push_back(ring);
      }
      to_card_frame(info, host, ring);
    } else {
      from_card_frame(info, ring, host);
    }
    ++in_segment;
    host += info.host_frame_bytes();
    ring += info.card_frame_bytes();
  }
  // A run that ends exactly at the ring's end hands back the base.
  if (ring == ring_end) {
    ring = ring_base;
  }
  (to_card ? source : destination) = host;
  (to_card ? destination : source) = ring;
}

}  // namespace zel44::core::testing
