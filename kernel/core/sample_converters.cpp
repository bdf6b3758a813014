/*
 * Defines the public sample copy functions that move frames between a caller's buffer and a ring
 * of card memory, in both directions. Each one names a map, which describes one pair of formats,
 * and a dispatcher, which tests the processor on every call and picks the form of that map to run.
 * Control goes from the copy function to the dispatcher, then to the segment loop, either directly
 * or through a wrapper compiled for a wider instruction set. Source and destination are references
 * all the way down, so changes the loop makes to them reach the caller.
 */
#include "kernel/core/sample_converters.h"

#include "kernel/core/processor.h"
#include "kernel/core/sample_converter_maps.h"

namespace zel44::core {
namespace {

using conversion::Avx2FromCard;
using conversion::Avx2ToCard;
using conversion::Avx512FromCard;
using conversion::CardMemoryAccess;
using conversion::FromCard;
using conversion::ScalarFromCard;
using conversion::ScalarToCard;
using conversion::ToCard;
namespace map = conversion;

// Each converter runs the widest form the processor has: AVX2, else SSE2 (always
// there on x86-64). The 24-bit maps need SSSE3 for their narrow vector form and
// fall back to the plain one without it; those from the card close up their
// bytes with AVX-512 where it is there, which pays.
// The wide forms are compiled as one function each, the segment frame and the
// burst loop inlined, so that a call costs one jump into them.
template <class Form>
[[gnu::flatten]] __attribute__((target("avx2"))) void ToCardAvx2(std::uint8_t*& s, std::uint8_t*& d,
                                                                   std::uint8_t* base, std::uint32_t frames) {
  ToCard<Form, CardMemoryAccess>(s, d, base, frames);
}

// Call this only after Cpu().avx2 has been tested: the whole body may use AVX2 instructions, which
// fault on a processor that lacks them.
template <class Form>
[[gnu::flatten]] __attribute__((target("avx2"))) void FromCardAvx2(std::uint8_t*& s, std::uint8_t*& d,
                                                                     std::uint8_t* base, std::uint32_t frames) {
  FromCard<Form>(s, d, base, frames);
}

// Compiled for both AVX-512F and AVX-512BW, so the flag that guards the call has to vouch for
// both.
template <class Form>
[[gnu::flatten]] __attribute__((target("avx512f,avx512bw"))) void FromCardAvx512(std::uint8_t*& s,
                                                                                  std::uint8_t*& d,
                                                                                  std::uint8_t* base,
                                                                                  std::uint32_t frames) {
  FromCard<Form>(s, d, base, frames);
}

// Without AVX2 the map itself is the form, so its own vector code must run on any processor that
// gets here.
template <class Map>
void ToCardWidest(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (Cpu().avx2) {
    ToCardAvx2<Avx2ToCard<Map>>(s, d, base, frames);
  } else {
    ToCard<Map, CardMemoryAccess>(s, d, base, frames);
  }
}

template <class Map>
void FromCardWidest(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (Cpu().avx2) {
    FromCardAvx2<Avx2FromCard<Map>>(s, d, base, frames);
  } else {
    FromCard<Map>(s, d, base, frames);
  }
}

// Guards maps whose plain form needs SSSE3. With SSSE3 but no AVX2, the call passes this test and
// ToCardWidest then runs the map itself; with neither, ScalarToCard wraps it.
template <class Map>
void ToCard24(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (Cpu().avx2 || Cpu().ssse3) {
    ToCardWidest<Map>(s, d, base, frames);
  } else {
    ToCard<ScalarToCard<Map>, CardMemoryAccess>(s, d, base, frames);
  }
}

template <class Map>
void FromCard24(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  // Tested first because a processor with AVX-512 normally reports AVX2 too, and the next branch
  // would then take it.
  if (Cpu().avx512) {
    FromCardAvx512<Avx512FromCard<Map>>(s, d, base, frames);
  } else if (Cpu().avx2 || Cpu().ssse3) {
    FromCardWidest<Map>(s, d, base, frames);
  } else {
    FromCard<ScalarFromCard<Map>>(s, d, base, frames);
  }
}

}  // namespace

// The name starts with a digit, so it becomes an identifier only once pasted:
// 24BitMono_To32BitStereo gives Copy24BitMono_To32BitStereo, which calls ToCard24 with
// map::Map24BitMono_To32BitStereo.
#define ZEL44_DEFINE_CONVERTER(name, how)                                                                 \
  void Copy##name(std::uint8_t*& source, std::uint8_t*& destination, std::uint8_t* ring_base,           \
                  std::uint32_t frames) {                                                               \
    how<map::Map##name>(source, destination, ring_base, frames);                                        \
  }

// The dispatcher must suit both direction and sample width: a 24-bit map given to a Widest
// dispatcher would skip the SSSE3 test.
ZEL44_DEFINE_CONVERTER(8BitMono_To16BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(8BitStereo_To16BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(16BitMono_To16BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(16BitStereo_To16BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(8BitMono_To32BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(8BitStereo_To32BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(16BitMono_To32BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(16BitStereo_To32BitStereo, ToCardWidest)
ZEL44_DEFINE_CONVERTER(24BitMono_To32BitStereo, ToCard24)
ZEL44_DEFINE_CONVERTER(24BitStereo_To32BitStereo, ToCard24)
ZEL44_DEFINE_CONVERTER(8BitMono_From16BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(8BitStereo_From16BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(16BitMono_From16BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(16BitStereo_From16BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(8BitMono_From32BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(8BitStereo_From32BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(16BitMono_From32BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(16BitStereo_From32BitStereo, FromCardWidest)
ZEL44_DEFINE_CONVERTER(24BitMono_From32BitStereo, FromCard24)
ZEL44_DEFINE_CONVERTER(24BitStereo_From32BitStereo, FromCard24)

#undef ZEL44_DEFINE_CONVERTER

}  // namespace zel44::core
