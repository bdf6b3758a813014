#include "kernel/core/processor.h"

namespace zel44::core {
namespace {

Processor detect() {
  __builtin_cpu_init();
  Processor p{};
  p.ssse3 = __builtin_cpu_supports("ssse3") != 0;
  p.avx2 = __builtin_cpu_supports("avx2") != 0;
  p.avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  return p;
}

}  // namespace

// A routine that runs before this is set up sees every flag clear and takes the
// SSE2 forms, which are always right.
const Processor detail::g_processor = detect();

}  // namespace zel44::core
