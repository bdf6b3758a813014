// The driver's own bring-up and play start, access for access, against the card:
// the card must see nothing to flag, and end in the state the driver relies on.
#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

class DriverSequence : public CardTest {
 protected:
  DriverSequence() { c().set_interrupt_sink(&line); }

  // Time passes in 1 ms steps; after each the interrupt routine runs while the
  // line is up: one read of BridgeIntCsr, the acknowledge pulse around the shadow.
  void sleep_ms(int ms) {
    for (int i = 0; i < ms; ++i) {
      advance_ms(1);
      service();
    }
  }
  void service() {
    while (c().line()) {
      const std::uint32_t csr = read(kWindowBridge, kBridgeIntCsr);
      if (!(csr & kIntStatus) || (csr & kIntEnables) != kIntEnables) break;
      write(kWindowFpga, kControlRegister, shadow | kCtlAcknowledge);
      write(kWindowFpga, kControlRegister, shadow);
      ++interrupts;
    }
  }
  void set_shadow(std::uint32_t value) {
    shadow = value;
    write(kWindowFpga, kControlRegister, shadow);
  }
  void disable_interrupt() { write(kWindowBridge, kBridgeIntCsr, read(kWindowBridge, kBridgeIntCsr) & ~kIntEnables); }
  void enable_interrupt() { write(kWindowBridge, kBridgeIntCsr, read(kWindowBridge, kBridgeIntCsr) | kIntEnables); }

  std::uint32_t shadow = 0;
  int interrupts = 0;
  LineRecorder line;
};

TEST_F(DriverSequence, BringUpAndPlayStartAsTheDriverDoesThem) {
  disable_interrupt();
  // LoadRbt: reset pulse, 10 ms, shift the file, 10 ms, poll the ready bit.
  reset_local_side();
  sleep_ms(10);
  shift_text(make_bitstream_text(SpdifDirection::Play));
  sleep_ms(10);
  disable_interrupt();
  ASSERT_TRUE(ready());
  enable_interrupt();
  disable_interrupt();  // back to depth 1 for the rest of the bring-up

  // TestCardMemory and ClearCardMemory through the block accessors.
  std::vector<std::uint32_t> block(256), back(256), zeros(256, 0);
  for (std::uint32_t i = 0; i < 256; ++i) block[i] = i + (255 - i) * 0x100 + i * 0x10000;
  for (std::uint32_t b = 0; b < 128; ++b) c().write_register_block(kWindowMemory, b * 1024, block.data(), 256);
  for (std::uint32_t b = 0; b < 128; ++b) {
    c().read_register_block(kWindowMemory, b * 1024, back.data(), 256);
    ASSERT_EQ(back, block);
  }
  for (std::uint32_t b = 0; b < 128; ++b) c().write_register_block(kWindowMemory, b * 1024, zeros.data(), 256);

  // SetClockRouting: analog 44100 on the codecs, S/PDIF rate code 2.
  set_analog_rate(44100);
  set_shadow(0x2);
  // InitCodec.
  set_shadow(0xC2);
  for (const CodecInitStep& s : kCodecInitSequence) {
    if (s.index == 0x1B) sleep_ms(500);
    set_param(0, s.index, s.value);
  }
  // Part of RefreshVolumes: register 0x10 of all codecs, then per codec.
  set_param(0, 0x10, 0x90);
  for (int codec = 0; codec < kCodecCount; ++codec) {
    set_codec(codec, 0x06, 0x00);
    set_codec(codec, 0x12, 0x08);
    set_codec(codec, 0x00, 0x00);
  }

  // Driver entry step 6: enable, then CheckInterrupt watches the count for 15 ms.
  enable_interrupt();
  service();  // the pending ready indication, taken at once
  EXPECT_EQ(interrupts, 1);
  const int before = interrupts;
  sleep_ms(15);
  EXPECT_GT(interrupts, before);
  EXPECT_EQ(c().control(), 0xC2u);
  EXPECT_EQ(position(), 0u);  // nothing runs: codec enables are 0

  // A play start on the analog group: outReset pulses bit 7, EnablePlay sets
  // codec enable bit 0; the play position then counts from 0.
  set_shadow(0x42);
  set_shadow(0xC2);
  set_param(0, kRegEnables, 1);
  sleep_ms(10);
  EXPECT_EQ(c().engine_count(Engine::AnalogPlay), 441);
  EXPECT_EQ(c().engine_count(Engine::AnalogRecord), 0);
  EXPECT_TRUE(c().codec_initialised(3));
  expect_no_anomalies();
}

}  // namespace
}  // namespace zel44::card::test
