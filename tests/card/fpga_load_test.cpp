/*
 * Loads bitstreams into the simulated card and checks when the FPGA counts as ready, what a reset
 * clears and which accesses are flagged. A load runs in a fixed order: reset pulse, bits shifted
 * in, then a start-up delay, which takes the state from Reset through Unconfigured and Loaded to
 * Configured. A control write to an unconfigured FPGA is dropped, so the order of load and write
 * matters.
 */
#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

using FpgaLoad = CardTest;

TEST_F(FpgaLoad, GeneratedBitstreamMakesTheFpgaReadyWithItsDirection) {
  // Play comes round again after Record, so a personality left over from the previous load would
  // show.
  for (SpdifDirection dir : {SpdifDirection::Play, SpdifDirection::Record, SpdifDirection::Play}) {
    load(dir);
    EXPECT_TRUE(ready());
    EXPECT_EQ(c().fpga_state(), FpgaState::Configured);
    EXPECT_EQ(c().fpga_personality(), dir);
  }
  expect_no_anomalies();
}

TEST_F(FpgaLoad, TruncatedOrCorruptedBitstreamNeverMakesItReady) {
  for (const std::string& text : damaged_bitstreams(SpdifDirection::Play)) {
    load(text);
    advance_ms(200);
    EXPECT_FALSE(ready());
    EXPECT_NE(c().fpga_state(), FpgaState::Configured);
    EXPECT_EQ(position(), 0u);
  }
  // A good load after a bad one works: the reset pulse starts over.
  load(SpdifDirection::Play);
  EXPECT_TRUE(ready());
}

TEST_F(FpgaLoad, ReadyComesAfterTheStartUpDelay) {
  CardFaults f;
  f.fpga_ready_delay_ns = 30 * kMs;
  c().set_faults(f);
  load(SpdifDirection::Play);
  EXPECT_EQ(c().fpga_state(), FpgaState::Loaded);
  // 29.9 ms plus 0.1 ms lands exactly on the 30 ms delay, so ready must turn true at the deadline
  // itself, not one step later.
  advance_ms(29.9);
  EXPECT_FALSE(ready());
  advance_ms(0.1);
  EXPECT_TRUE(ready());
}

TEST_F(FpgaLoad, NeverReadyFaultKeepsAGoodBitstreamLoadedButNotRunning) {
  CardFaults f;
  f.fpga_never_ready = true;
  c().set_faults(f);
  load(SpdifDirection::Play);
  advance_ms(1000);
  EXPECT_FALSE(ready());
  EXPECT_EQ(c().fpga_state(), FpgaState::Loaded);
  // A running FPGA would tick every 5 ms by default, giving 200 ticks in these 1000 ms.
  EXPECT_EQ(c().interrupt_counts().ticks, 0u);
}

TEST_F(FpgaLoad, ResetPulseUnconfiguresAndClearsTheFpgaSideOnly) {
  bring_up();
  set_codec(2, 0x06, 0x21);
  memory_words()[5] = 0x12345678;
  advance_analog(800);
  // The position must have moved first, or the stopped engine checked below would prove nothing.
  ASSERT_NE(position(), 0u);

  // The reset is asserted and released by separate writes, because the Reset state can only be
  // seen while the bit is held.
  write(kWindowBridge, kBridgeControl, kBridgeControlResetValue | kLocalReset);
  EXPECT_EQ(c().fpga_state(), FpgaState::Reset);
  EXPECT_FALSE(ready());
  EXPECT_EQ(c().control(), 0u);
  EXPECT_EQ(c().engine_count(Engine::AnalogPlay), 0);
  // Bits shifted while the local side is held in reset are refused.
  write(kWindowFpga, kConfigDataPort, kConfigBitOne);
  EXPECT_EQ(c().anomalies().size(), 1u);

  write(kWindowBridge, kBridgeControl, kBridgeControlResetValue);
  EXPECT_EQ(c().fpga_state(), FpgaState::Unconfigured);
  // Sample memory and codecs survive.
  EXPECT_EQ(memory_words()[5], 0x12345678u);
  EXPECT_EQ(c().codec_registers(2)[0x06], 0x21);
  EXPECT_EQ(c().analog_rate(), 48000u);
}

TEST_F(FpgaLoad, ControlWritesAreIgnoredUntilConfigured) {
  reset_local_side();
  // This write is lost, not kept for later: control still reads 0 once the bitstream is in.
  set_control(0xC2);
  EXPECT_EQ(c().control(), 0u);
  shift_text(make_bitstream_text(SpdifDirection::Play));
  EXPECT_EQ(c().control(), 0u);  // configuration starts from 0
  set_control(0xC2);
  EXPECT_EQ(c().control(), 0xC2u);
}

TEST_F(FpgaLoad, BridgeRegistersAsTheDriverSeesThem) {
  EXPECT_EQ(read(kWindowBridge, kBridgeControl), kBridgeControlResetValue);
  EXPECT_EQ(read(kWindowBridge, kBridgeIntCsr), 0u);
  // The status bit is read-only: writing it back does not set or clear it.
  write(kWindowBridge, kBridgeIntCsr, 0xFFFFFFFF);
  // All ones except 0x4, the status bit, which stays clear because nothing is pending yet. After
  // the load below it is set, and writing 0 leaves it set.
  EXPECT_EQ(read(kWindowBridge, kBridgeIntCsr), 0xFFFFFFFBu);
  load(SpdifDirection::Play);
  write(kWindowBridge, kBridgeIntCsr, 0);
  EXPECT_EQ(read(kWindowBridge, kBridgeIntCsr), kIntStatus);

  CardFaults f;
  f.bridge_control_reads_zero = true;
  c().set_faults(f);
  EXPECT_EQ(read(kWindowBridge, kBridgeControl), 0u);
  // The driver's fallback writes its own value around bit 30: the reset still works.
  write(kWindowBridge, kBridgeControl, kBridgeControlResetValue | kLocalReset);
  EXPECT_EQ(c().fpga_state(), FpgaState::Reset);
}

TEST_F(FpgaLoad, OddConfigurationWordsAndStrayAccessesAreFlagged) {
  reset_local_side();
  write(kWindowFpga, kConfigDataPort, 1);
  write(kWindowFpga, 8, 0);
  write(kWindowBridge, 0x80, 0);
  read(kWindowMemory, 3);
  // Four stray accesses give four anomalies, so the reset pulse before them adds none.
  EXPECT_EQ(c().anomalies().size(), 4u);
}

}  // namespace
}  // namespace zel44::card::test
