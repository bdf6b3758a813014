/*
 * Turns the raw words written to the parameter port into codec writes, then replays those into one
 * register array per codec. Protocol errors are reported as test failures, but decoding goes on
 * with the next pair of words.
 */
#include "tests/core/codec_log.h"

#include <gtest/gtest.h>

#include "kernel/core/card_registers.h"

namespace zel44::core::testing {
namespace {

bool AllBytesEqual(std::uint32_t word) { return word == 0x01010101u * (word & 0xFF); }

}  // namespace

std::vector<CodecWrite> CodecWrites(const CardFixture& f, int card_number) {
  std::vector<CodecWrite> writes;
  const std::vector<CardAccess> port = f.WindowWrites(static_cast<int>(kParamPortWindow), card_number);
  for (std::size_t i = 0; i < port.size(); ++i) {
    const CardAccess& index = port[i];
    EXPECT_EQ(index.offset & 0xF, 0u) << "an index word belongs at a codec's base offset";
    if (i + 1 == port.size()) {
      ADD_FAILURE() << "index " << index.value << " without a value";
      break;
    }
    // Steps i onto the value word, so that the loop's own increment lands on the next index word.
    const CardAccess& value = port[++i];
    EXPECT_EQ(value.offset, index.offset + 4) << "a value word follows its index word";
    EXPECT_TRUE(AllBytesEqual(index.value) && AllBytesEqual(value.value)) << "the port wants a byte in all four";
    writes.push_back({static_cast<std::uint16_t>(index.offset), static_cast<std::uint8_t>(index.value),
                      static_cast<std::uint8_t>(value.value)});
  }
  return writes;
}

std::array<CodecFile, 4> CodecFiles(const std::vector<CodecWrite>& writes) {
  std::array<CodecFile, 4> files{};
  for (const CodecWrite& w : writes) {
    for (int k = 0; k < 4; ++k) {
      // A clear bit selects the codec: 0xD0 has bit 5 clear and bits 4, 6 and 7 set, so it reaches
      // codec 1 alone.
      if ((w.offset & (0x10 << k)) == 0) {
        files[k][w.index] = w.value;
      }
    }
  }
  return files;
}

}  // namespace zel44::core::testing
