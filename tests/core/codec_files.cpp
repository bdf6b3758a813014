/*
 * Replays the writes in order, so the last value a register receives wins.
 */
#include "tests/core/codec_files.h"

namespace zel44::core::testing {

std::array<CodecFile, 4> codec_files(const std::vector<ParamWrite>& writes) {
  std::array<CodecFile, 4> files{};
  for (const ParamWrite& w : writes) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      // 0xE0 clears 0x10 alone, so only codec 0 takes it.
      if ((w.offset & (0x10u << k)) == 0) {
        files[k][w.index] = w.value;
      }
    }
  }
  return files;
}

}  // namespace zel44::core::testing
