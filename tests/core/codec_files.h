#pragma once
// The four codecs' register files as the parameter-port writes leave them:
// a write at offset o reaches codec k (pair k) when o clears its select bit
// 4 + k, so offset 0 reaches all four.
#include <array>
#include <cstdint>
#include <vector>

#include "tests/core/card_fixture.h"

namespace zel44::core::testing {

using CodecFile = std::array<std::uint8_t, 256>;

// Each codec's registers after the writes in order, from all zero.
std::array<CodecFile, 4> codec_files(const std::vector<ParamWrite>& writes);

}  // namespace zel44::core::testing
