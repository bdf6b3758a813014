#pragma once
// The twenty sample converters between host PCM and the two card ring layouts.
//
// 16BitStereo ring: one 32-bit little-endian word per frame, left sample in bits
// 15-0, right in bits 31-16 (the analog devices). 32BitStereo ring: two words per
// frame, left first, each sample left-justified (the S/PDIF devices). Host frames
// are interleaved little-endian PCM: 8-bit unsigned, 16-bit signed, 24-bit signed
// in three bytes; mono or stereo.
//
// Every converter takes (source, destination, ring base, frames): for "_To" the
// source is the host pointer and the destination the ring pointer, for "_From"
// the other way round. Both pointers advance; the ring pointer wraps at the end
// of the 8 KB ring and never rests at its end. Writes toward the card go in
// 64-byte bursts, each preceded by a discarded 32-bit read of the burst's first
// word. A call asks for at most one ring of frames; 0 frames changes nothing.
#include <cstdint>

namespace zel44::core {

#define ZEL44_CONVERTER(name) \
  void name(std::uint8_t*& source, std::uint8_t*& destination, std::uint8_t* ring_base, std::uint32_t frames)

ZEL44_CONVERTER(Copy8BitMono_To16BitStereo);
ZEL44_CONVERTER(Copy8BitStereo_To16BitStereo);
ZEL44_CONVERTER(Copy16BitMono_To16BitStereo);
ZEL44_CONVERTER(Copy16BitStereo_To16BitStereo);
ZEL44_CONVERTER(Copy8BitMono_To32BitStereo);
ZEL44_CONVERTER(Copy8BitStereo_To32BitStereo);
ZEL44_CONVERTER(Copy16BitMono_To32BitStereo);
ZEL44_CONVERTER(Copy16BitStereo_To32BitStereo);
ZEL44_CONVERTER(Copy24BitMono_To32BitStereo);
ZEL44_CONVERTER(Copy24BitStereo_To32BitStereo);

ZEL44_CONVERTER(Copy8BitMono_From16BitStereo);
ZEL44_CONVERTER(Copy8BitStereo_From16BitStereo);
ZEL44_CONVERTER(Copy16BitMono_From16BitStereo);
ZEL44_CONVERTER(Copy16BitStereo_From16BitStereo);
ZEL44_CONVERTER(Copy8BitMono_From32BitStereo);
ZEL44_CONVERTER(Copy8BitStereo_From32BitStereo);
ZEL44_CONVERTER(Copy16BitMono_From32BitStereo);
ZEL44_CONVERTER(Copy16BitStereo_From32BitStereo);
ZEL44_CONVERTER(Copy24BitMono_From32BitStereo);
ZEL44_CONVERTER(Copy24BitStereo_From32BitStereo);

#undef ZEL44_CONVERTER

}  // namespace zel44::core
