#pragma once
// The parameter-port writes of a card on the fake, read back as codec writes:
// each index word at offset o followed by its value word at o + 4 is one
// write of register `index` on every codec whose select bit (4 + pair) the
// offset clears. Replayed in order they give each codec's register file.
#include <array>
#include <cstdint>
#include <vector>

#include "tests/core/card_fixture.h"

namespace zel44::core::testing {

struct CodecWrite {
  std::uint16_t offset;  // 0xE0, 0xD0, 0xB0, 0x70, or 0 for all four
  std::uint8_t index;
  std::uint8_t value;
  bool operator==(const CodecWrite&) const = default;
};

// Every codec write since the fake's register log was last cleared. A word
// that breaks the port's protocol fails the test.
std::vector<CodecWrite> CodecWrites(const CardFixture& f, int card_number = 0);

// Codec k's register file after the given writes, from all zero.
using CodecFile = std::array<std::uint8_t, 256>;
std::array<CodecFile, 4> CodecFiles(const std::vector<CodecWrite>& writes);

}  // namespace zel44::core::testing
