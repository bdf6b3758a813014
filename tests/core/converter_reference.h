#pragma once
// A plain reference for the sample converters, written from the mapping rules
// alone, and the table of all twenty converters that the tests run through it.
//
// The reference goes frame by frame over a common form: every sample as a 32-bit
// word, left-justified (8-bit b as (b XOR 0x80) << 24, 16-bit s as s << 16, 24-bit
// as its three bytes in bits 31-8). It wraps the ring pointer when it reaches the
// ring's end and notes where each 64-byte burst toward the card begins.
#include <cstdint>
#include <vector>

#include "kernel/core/card_model.h"
#include "kernel/core/sample_converters.h"

namespace zel44::core::testing {

enum class Direction { kToCard, kFromCard };
enum class CardLayout { k16BitStereo, k32BitStereo };

struct ConverterInfo {
  const char* name;
  SampleConverter convert;
  Direction direction;
  std::uint32_t host_bytes_per_sample;  // 1, 2 or 3
  std::uint32_t host_channels;          // 1 or 2
  CardLayout card;

  std::uint32_t host_frame_bytes() const { return host_bytes_per_sample * host_channels; }
  std::uint32_t card_frame_bytes() const { return card == CardLayout::k16BitStereo ? 4 : 8; }
  std::uint32_t ring_frames() const { return kRingBytes / card_frame_bytes(); }
};

inline constexpr ConverterInfo kConverters[] = {
    {"Copy8BitMono_To16BitStereo", Copy8BitMono_To16BitStereo, Direction::kToCard, 1, 1, CardLayout::k16BitStereo},
    {"Copy8BitStereo_To16BitStereo", Copy8BitStereo_To16BitStereo, Direction::kToCard, 1, 2, CardLayout::k16BitStereo},
    {"Copy16BitMono_To16BitStereo", Copy16BitMono_To16BitStereo, Direction::kToCard, 2, 1, CardLayout::k16BitStereo},
    {"Copy16BitStereo_To16BitStereo", Copy16BitStereo_To16BitStereo, Direction::kToCard, 2, 2, CardLayout::k16BitStereo},
    {"Copy8BitMono_To32BitStereo", Copy8BitMono_To32BitStereo, Direction::kToCard, 1, 1, CardLayout::k32BitStereo},
    {"Copy8BitStereo_To32BitStereo", Copy8BitStereo_To32BitStereo, Direction::kToCard, 1, 2, CardLayout::k32BitStereo},
    {"Copy16BitMono_To32BitStereo", Copy16BitMono_To32BitStereo, Direction::kToCard, 2, 1, CardLayout::k32BitStereo},
    {"Copy16BitStereo_To32BitStereo", Copy16BitStereo_To32BitStereo, Direction::kToCard, 2, 2, CardLayout::k32BitStereo},
    {"Copy24BitMono_To32BitStereo", Copy24BitMono_To32BitStereo, Direction::kToCard, 3, 1, CardLayout::k32BitStereo},
    {"Copy24BitStereo_To32BitStereo", Copy24BitStereo_To32BitStereo, Direction::kToCard, 3, 2, CardLayout::k32BitStereo},
    {"Copy8BitMono_From16BitStereo", Copy8BitMono_From16BitStereo, Direction::kFromCard, 1, 1, CardLayout::k16BitStereo},
    {"Copy8BitStereo_From16BitStereo", Copy8BitStereo_From16BitStereo, Direction::kFromCard, 1, 2,
     CardLayout::k16BitStereo},
    {"Copy16BitMono_From16BitStereo", Copy16BitMono_From16BitStereo, Direction::kFromCard, 2, 1,
     CardLayout::k16BitStereo},
    {"Copy16BitStereo_From16BitStereo", Copy16BitStereo_From16BitStereo, Direction::kFromCard, 2, 2,
     CardLayout::k16BitStereo},
    {"Copy8BitMono_From32BitStereo", Copy8BitMono_From32BitStereo, Direction::kFromCard, 1, 1, CardLayout::k32BitStereo},
    {"Copy8BitStereo_From32BitStereo", Copy8BitStereo_From32BitStereo, Direction::kFromCard, 1, 2,
     CardLayout::k32BitStereo},
    {"Copy16BitMono_From32BitStereo", Copy16BitMono_From32BitStereo, Direction::kFromCard, 2, 1,
     CardLayout::k32BitStereo},
    {"Copy16BitStereo_From32BitStereo", Copy16BitStereo_From32BitStereo, Direction::kFromCard, 2, 2,
     CardLayout::k32BitStereo},
    {"Copy24BitMono_From32BitStereo", Copy24BitMono_From32BitStereo, Direction::kFromCard, 3, 1,
     CardLayout::k32BitStereo},
    {"Copy24BitStereo_From32BitStereo", Copy24BitStereo_From32BitStereo, Direction::kFromCard, 3, 2,
     CardLayout::k32BitStereo},
};

// Converts as the named converter must, with the same arguments; notes in
// `bursts`, when given, the ring addresses at which the bursts toward the card
// begin.
void reference_convert(const ConverterInfo& info, std::uint8_t*& source, std::uint8_t*& destination,
                       std::uint8_t* ring_base, std::uint32_t frames,
                       std::vector<const std::uint8_t*>* bursts = nullptr);

}  // namespace zel44::core::testing
