#include "kernel/core/sample_converters.h"

#include "kernel/core/sample_converter_maps.h"

namespace zel44::core {
namespace {

using conversion::CardMemoryAccess;
using conversion::FromCard;
using conversion::ToCard;
namespace map = conversion;

// The 24-bit converters shuffle bytes with SSSE3 where the processor has it.
bool HasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

}  // namespace

void Copy8BitMono_To16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map8BitMono_To16BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy8BitStereo_To16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map8BitStereo_To16BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy16BitMono_To16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map16BitMono_To16BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy16BitStereo_To16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map16BitStereo_To16BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy8BitMono_To32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map8BitMono_To32BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy8BitStereo_To32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map8BitStereo_To32BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy16BitMono_To32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map16BitMono_To32BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy16BitStereo_To32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  ToCard<map::Map16BitStereo_To32BitStereo, CardMemoryAccess>(s, d, base, frames);
}
void Copy24BitMono_To32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (HasSsse3()) {
    ToCard<map::Map24BitMono_To32BitStereo, CardMemoryAccess>(s, d, base, frames);
  } else {
    ToCard<map::ScalarToCard<map::Map24BitMono_To32BitStereo>, CardMemoryAccess>(s, d, base, frames);
  }
}
void Copy24BitStereo_To32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (HasSsse3()) {
    ToCard<map::Map24BitStereo_To32BitStereo, CardMemoryAccess>(s, d, base, frames);
  } else {
    ToCard<map::ScalarToCard<map::Map24BitStereo_To32BitStereo>, CardMemoryAccess>(s, d, base, frames);
  }
}

void Copy8BitMono_From16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map8BitMono_From16BitStereo>(s, d, base, frames);
}
void Copy8BitStereo_From16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map8BitStereo_From16BitStereo>(s, d, base, frames);
}
void Copy16BitMono_From16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map16BitMono_From16BitStereo>(s, d, base, frames);
}
void Copy16BitStereo_From16BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map16BitStereo_From16BitStereo>(s, d, base, frames);
}
void Copy8BitMono_From32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map8BitMono_From32BitStereo>(s, d, base, frames);
}
void Copy8BitStereo_From32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map8BitStereo_From32BitStereo>(s, d, base, frames);
}
void Copy16BitMono_From32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map16BitMono_From32BitStereo>(s, d, base, frames);
}
void Copy16BitStereo_From32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  FromCard<map::Map16BitStereo_From32BitStereo>(s, d, base, frames);
}
void Copy24BitMono_From32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (HasSsse3()) {
    FromCard<map::Map24BitMono_From32BitStereo>(s, d, base, frames);
  } else {
    FromCard<map::ScalarFromCard<map::Map24BitMono_From32BitStereo>>(s, d, base, frames);
  }
}
void Copy24BitStereo_From32BitStereo(std::uint8_t*& s, std::uint8_t*& d, std::uint8_t* base, std::uint32_t frames) {
  if (HasSsse3()) {
    FromCard<map::Map24BitStereo_From32BitStereo>(s, d, base, frames);
  } else {
    FromCard<map::ScalarFromCard<map::Map24BitStereo_From32BitStereo>>(s, d, base, frames);
  }
}

}  // namespace zel44::core
