#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

using SampleMemory = CardTest;

// The driver's memory test pattern: word i of every 1 KB block.
std::uint32_t pattern(std::uint32_t i) { return i + (255 - i) * 0x100 + i * 0x10000; }

// Writes the pattern through the block accessor, reads it back block by block
// and returns the first block that differs, or -1.
int memory_test(SimulatedCard& card) {
  std::vector<std::uint32_t> block(256);
  for (std::uint32_t i = 0; i < 256; ++i) block[i] = pattern(i);
  for (std::uint32_t b = 0; b < 128; ++b) card.write_register_block(kWindowMemory, b * 1024, block.data(), 256);
  std::vector<std::uint32_t> back(256);
  for (std::uint32_t b = 0; b < 128; ++b) {
    card.read_register_block(kWindowMemory, b * 1024, back.data(), 256);
    if (back != block) return static_cast<int>(b);
  }
  return -1;
}

TEST_F(SampleMemory, BlockAccessorsAndPlainMappingAreTheSameBytes) {
  EXPECT_EQ(memory_test(c()), -1);
  EXPECT_EQ(memory_words()[256 + 7], pattern(7));
  memory_words()[100] = 0xCAFEF00D;
  EXPECT_EQ(read(kWindowMemory, 400), 0xCAFEF00Du);
}

TEST_F(SampleMemory, BadByteShowsOnlyThroughTheAccessors) {
  struct Case {
    std::uint32_t offset;
    std::uint8_t value;
    int failing_block;  // -1: the pattern cannot expose it
  };
  // Byte 3 of every pattern word is 0, so a byte stuck at 0 there goes unseen.
  for (const Case& k : {Case{0x5432, 0x00, 0x5432 / 1024}, Case{0x1FFFF, 0x00, -1}, Case{0x1FFFE, 0x01, 127},
                        Case{0x0003, 0x00, -1}, Case{0x0003, 0x80, 0}}) {
    CardFaults f;
    f.bad_memory_offset = k.offset;
    f.bad_memory_value = k.value;
    c().set_faults(f);
    EXPECT_EQ(memory_test(c()), k.failing_block) << std::hex << k.offset;
    // The plain mapping, which the converters use, is not watched.
    EXPECT_EQ(memory_words()[k.offset / 4], pattern(k.offset % 1024 / 4)) << std::hex << k.offset;
  }
}

TEST_F(SampleMemory, AccessLogRecordsWindowOffsetValueDirectionAndTime) {
  advance_ms(3);
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  advance_ms(1);
  read(kWindowBridge, kBridgeIntCsr);
  memory_words()[0] = 1;  // plain: not logged
  const auto log = c().access_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].time_ns, 3 * kMs);
  EXPECT_TRUE(log[0].write);
  EXPECT_EQ(log[0].window, kWindowBridge);
  EXPECT_EQ(log[0].offset, kBridgeIntCsr);
  EXPECT_EQ(log[0].value, kIntEnables);
  EXPECT_EQ(log[1].time_ns, 4 * kMs);
  EXPECT_FALSE(log[1].write);
  EXPECT_EQ(log[1].value, kIntEnables);
}

}  // namespace
}  // namespace zel44::card::test
