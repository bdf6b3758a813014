#include "kernel/core/sample_converters.h"

#include "kernel/core/sample_converter_maps.h"

namespace zel44::core {
namespace {

using conversion::Avx2FromCard;
using conversion::Avx2ToCard;
using conversion::Avx512FromCard;
using conversion::Avx512ToCard;
using conversion::CardMemoryAccess;
using conversion::FromCard;
using conversion::ScalarFromCard;
using conversion::ScalarToCard;
using conversion::ToCard;
namespace map = conversion;

// The widest form the processor runs: AVX2, else SSE2 (always there on x86-64);
// the 24-bit maps need SSSE3 for their narrow vector form and fall back to the
// plain one without it, and have an AVX-512 form too, which pays for their
// byte shuffles.
struct Processor {
  Processor() {
    __builtin_cpu_init();
    avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    avx2 = __builtin_cpu_supports("avx2") != 0;
    ssse3 = __builtin_cpu_supports("ssse3") != 0;
  }
  bool avx512;
  bool avx2;
  bool ssse3;
};

const Processor& Cpu() {
  static const Processor cpu;
  return cpu;
}

template <class Map>
void ToCardWidest(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (Cpu().avx2) {
    ToCard<Avx2ToCard<Map>, CardMemoryAccess>(s, d, base, frames);
  } else {
    ToCard<Map, CardMemoryAccess>(s, d, base, frames);
  }
}

template <class Map>
void FromCardWidest(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (Cpu().avx2) {
    FromCard<Avx2FromCard<Map>>(s, d, base, frames);
  } else {
    FromCard<Map>(s, d, base, frames);
  }
}

template <class Map>
void ToCard24(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (Cpu().avx512) {
    ToCard<Avx512ToCard<Map>, CardMemoryAccess>(s, d, base, frames);
  } else if (Cpu().avx2 || Cpu().ssse3) {
    ToCardWidest<Map>(s, d, base, frames);
  } else {
    ToCard<ScalarToCard<Map>, CardMemoryAccess>(s, d, base, frames);
  }
}

template <class Map>
void FromCard24(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (Cpu().avx512) {
    FromCard<Avx512FromCard<Map>>(s, d, base, frames);
  } else if (Cpu().avx2 || Cpu().ssse3) {
    FromCardWidest<Map>(s, d, base, frames);
  } else {
    FromCard<ScalarFromCard<Map>>(s, d, base, frames);
  }
}

}  // namespace

#define ZEL44_DEFINE_CONVERTER(name, how)                                                                 \
  void Copy##name(std::uint8_t*& source, std::uint8_t*& destination, std::uint8_t* ring_base,           \
                  std::uint32_t frames) {                                                               \
    how<map::Map##name>(source, destination, ring_base, frames);                                        \
  }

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
