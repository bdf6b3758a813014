#pragma once
// What the processor offers beyond SSE2, read once when the driver image loads.
// Routines with wider forms pick them by these flags.
namespace zel44::core {

struct Processor {
  bool ssse3;
  bool avx2;
  bool avx512;  // AVX-512 F and BW
};

namespace detail {
extern const Processor g_processor;
}  // namespace detail

inline const Processor& Cpu() { return detail::g_processor; }

}  // namespace zel44::core
