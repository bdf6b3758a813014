#pragma once
// Shared fixture of the card tests: a card driven through its window entry
// points the way the driver drives it, on the card's own (manual) time.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/card/bitstream.h"
#include "platform/card/simulated_card.h"

namespace zel44::card::test {

constexpr std::int64_t kMs = 1'000'000;

// A generated bitstream cut short, and one with a single configuration bit flipped.
inline std::vector<std::string> damaged_bitstreams(SpdifDirection direction) {
  const std::string good = make_bitstream_text(direction);
  std::string corrupted = good;
  const std::size_t at = good.find_first_of("01", good.size() / 2);
  corrupted[at] = corrupted[at] == '0' ? '1' : '0';
  return {good.substr(0, good.size() - 40), corrupted};
}

// Records the edges of the card's interrupt line.
class LineRecorder : public InterruptSink {
 public:
  void set_line(bool asserted) override { edges.push_back(asserted); }
  std::vector<bool> edges;
};

class CardTest : public ::testing::Test {
 protected:
  explicit CardTest(CardOptions options = {}) : card(std::make_unique<SimulatedCard>(options)) {}

  SimulatedCard& c() { return *card; }

  std::uint32_t read(unsigned window, std::uint32_t offset) { return card->read_register(window, offset); }
  void write(unsigned window, std::uint32_t offset, std::uint32_t value) { card->write_register(window, offset, value); }
  void advance_ms(double ms) { card->advance_to(card->now() + static_cast<std::int64_t>(ms * kMs)); }

  // The driver's reset pulse and bit shifting: a data-port write for each '0'
  // or '1' of the text and a data-port read after every byte.
  void reset_local_side() {
    const std::uint32_t v = read(kWindowBridge, kBridgeControl);
    write(kWindowBridge, kBridgeControl, v | kLocalReset);
    write(kWindowBridge, kBridgeControl, v & ~kLocalReset);
  }
  void shift_text(const std::string& text) {
    for (char ch : text) {
      if (ch == '0') write(kWindowFpga, kConfigDataPort, kConfigBitZero);
      if (ch == '1') write(kWindowFpga, kConfigDataPort, kConfigBitOne);
      read(kWindowFpga, kConfigDataPort);
    }
  }
  void load(const std::string& text) {
    reset_local_side();
    shift_text(text);
  }
  void load(SpdifDirection direction) { load(make_bitstream_text(direction)); }
  bool ready() { return (read(kWindowBridge, kBridgeIntCsr) & kIntStatus) != 0; }

  void set_param(std::uint32_t offset, std::uint8_t index, std::uint8_t value) {
    write(kWindowParamPort, offset, index * 0x01010101u);
    write(kWindowParamPort, offset + 4, value * 0x01010101u);
  }
  void set_codec(int codec, std::uint8_t index, std::uint8_t value) {
    set_param(kCodecPortOffset[static_cast<std::size_t>(codec)], index, value);
  }
  void set_analog_rate(std::uint32_t hz) {
    set_param(0, kRegRateHigh, static_cast<std::uint8_t>(hz / 256));
    set_param(0, kRegRateLow, static_cast<std::uint8_t>(hz % 256));
  }
  void set_enables(std::uint8_t bits) { set_param(0, kRegEnables, bits); }
  void set_control(std::uint32_t value) { write(kWindowFpga, kControlRegister, value); }
  std::uint32_t position() { return read(kWindowFpga, kControlRegister); }

  // Configured with the given design, analog clock at `hz`, both analog
  // engines enabled and running, and the interrupt enables set.
  void bring_up(SpdifDirection direction = SpdifDirection::Play, std::uint32_t hz = 48000,
                std::uint32_t control = kCtlAnalogPlayRun | kCtlAnalogRecordRun | 1) {
    load(direction);
    ASSERT_EQ(c().fpga_state(), FpgaState::Configured);
    set_analog_rate(hz);
    set_enables(3);
    set_control(control);
    write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  }

  // Advances by exactly `frames` frames of the analog clock.
  void advance_analog(std::int64_t frames) {
    auto t = card->time_after_analog_frames(frames);
    ASSERT_TRUE(t.has_value());
    card->advance_to(*t);
  }
  void advance_spdif(std::int64_t frames) {
    auto t = card->time_after_spdif_frames(frames);
    ASSERT_TRUE(t.has_value());
    card->advance_to(*t);
  }

  std::uint32_t* memory_words() { return reinterpret_cast<std::uint32_t*>(card->sample_memory()); }

  void expect_no_anomalies() {
    for (const Anomaly& a : card->anomalies()) ADD_FAILURE() << "card flagged: " << a.what;
  }

  std::unique_ptr<SimulatedCard> card;
};

}  // namespace zel44::card::test
