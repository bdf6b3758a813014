#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

using Counters = CardTest;

// The driver's decoding of the position register.
std::int64_t analog_play(std::uint32_t v) { return (v & 0xFF000000) >> 21; }
std::int64_t analog_record(std::uint32_t v) { return (v & 0x00FF0000) >> 13; }
std::int64_t spdif_play(std::uint32_t v) { return (v & 0x0000FF00) >> 6; }
std::int64_t spdif_record(std::uint32_t v) { return (v & 0x000000FF) << 2; }

TEST_F(Counters, CountAtTheProgrammedRatesInTheirSteps) {
  struct Case {
    std::uint32_t analog_hz;
    std::uint32_t rate_code;
    std::uint32_t spdif_hz;
  };
  for (const Case& k : {Case{48000, 1, 48000}, Case{44100, 2, 44100}, Case{8000, 3, 32000}, Case{58000, 1, 48000}}) {
    bring_up(SpdifDirection::Play, k.analog_hz, kCtlAnalogPlayRun | kCtlAnalogRecordRun | kCtlSpdifPlayRun | k.rate_code);
    advance_ms(10);
    const std::int64_t analog = k.analog_hz / 100;  // frames in 10 ms
    const std::int64_t spdif = k.spdif_hz / 100;
    EXPECT_EQ(c().engine_count(Engine::AnalogPlay), analog) << k.analog_hz;
    EXPECT_EQ(c().engine_count(Engine::AnalogRecord), analog) << k.analog_hz;
    EXPECT_EQ(c().engine_count(Engine::SpdifPlay), spdif) << k.spdif_hz;
    const std::uint32_t v = position();
    EXPECT_EQ(analog_play(v), analog / 8 * 8);
    EXPECT_EQ(analog_record(v), analog / 8 * 8);
    EXPECT_EQ(spdif_play(v), spdif / 4 * 4);
    EXPECT_EQ(spdif_record(v), 0);  // play design: no record engine
  }
  expect_no_anomalies();
}

TEST_F(Counters, RegisterWrapsOnceARing) {
  bring_up(SpdifDirection::Play, 48000, kCtlAnalogPlayRun | kCtlSpdifPlayRun | 1);
  advance_analog(2048 + 24);
  EXPECT_EQ(analog_play(position()), 24);
  advance_analog(1024 - 24);  // the S/PDIF ring is half as long in frames
  EXPECT_EQ(spdif_play(position()), 0);
}

TEST_F(Counters, ClearingARunBitFreezesAndSettingItAgainStartsFromZero) {
  bring_up();
  advance_analog(400);
  set_control(kCtlAnalogPlayRun | 1);  // record bit cleared: frozen, still readable
  advance_analog(400);
  EXPECT_EQ(analog_record(position()), 400);
  EXPECT_EQ(analog_play(position()), 800);
  // The driver's reset pulse: 1-0-1.
  set_control(1);
  set_control(kCtlAnalogPlayRun | 1);
  EXPECT_EQ(analog_play(position()), 0);
  advance_analog(16);
  EXPECT_EQ(analog_play(position()), 16);
  EXPECT_EQ(analog_record(position()), 400);
}

// Every start from frame 0 is counted, also the one of a reset pulse, so a
// test sees an engine that was restarted between two looks.
TEST_F(Counters, EachStartOfAnEngineIsCounted) {
  bring_up();
  const std::uint64_t play = c().engine_starts(Engine::AnalogPlay);
  const std::uint64_t record = c().engine_starts(Engine::AnalogRecord);
  set_control(kCtlAnalogPlayRun | 1);  // record bit cleared
  set_control(kCtlAnalogPlayRun | 1);  // no change
  EXPECT_EQ(c().engine_starts(Engine::AnalogPlay), play);
  set_control(1);
  set_control(kCtlAnalogPlayRun | 1);
  EXPECT_EQ(c().engine_starts(Engine::AnalogPlay), play + 1);
  set_control(kCtlAnalogPlayRun | kCtlAnalogRecordRun | 1);
  EXPECT_EQ(c().engine_starts(Engine::AnalogRecord), record + 1);
}

TEST_F(Counters, AnalogEnginesFollowTheCodecEnablesWithoutRestarting) {
  bring_up();
  set_enables(0);
  advance_analog(200);
  EXPECT_EQ(position(), 0u);
  set_enables(1);  // play only: the record count stays
  advance_analog(200);
  EXPECT_EQ(analog_play(position()), 200);
  EXPECT_EQ(analog_record(position()), 0);
  set_enables(0);  // pause: the count holds
  advance_analog(200);
  set_enables(3);  // resume where it stopped
  advance_analog(40);
  EXPECT_EQ(analog_play(position()), 240);
  EXPECT_EQ(analog_record(position()), 40);
}

TEST_F(Counters, WithoutTheEnableGateAPausedOutputWouldKeepCounting) {
  // What the driver's pause relies on: it only clears codec enable bit 0.
  c().set_analog_enable_gate(false);
  bring_up();
  set_enables(0);
  advance_analog(200);
  EXPECT_EQ(analog_play(position()), 200);
}

TEST_F(Counters, SpdifEnginesNeedTheirDesignRateAndSignal) {
  bring_up(SpdifDirection::Play, 48000, kCtlSpdifPlayRun | kCtlSpdifRecordRun | 2);
  advance_spdif(400);
  EXPECT_EQ(spdif_play(position()), 400);
  EXPECT_EQ(spdif_record(position()), 0);  // no record engine in the play design

  bring_up(SpdifDirection::Record, 48000, kCtlSpdifPlayRun | kCtlSpdifRecordRun | 2);
  advance_ms(10);  // the receiver runs at the input signal's rate, 44100 by default
  EXPECT_EQ(c().engine_count(Engine::SpdifRecord), 441);
  EXPECT_EQ(c().engine_count(Engine::SpdifPlay), 0);
  c().set_spdif_input_rate(0);  // signal lost: the engine holds
  advance_ms(10);
  EXPECT_EQ(c().engine_count(Engine::SpdifRecord), 441);
  c().set_spdif_input_rate(32000);
  advance_ms(10);
  EXPECT_EQ(c().engine_count(Engine::SpdifRecord), 441 + 320);

  c().set_spdif_input_follows_transmit(true);  // rate code 2: 44100
  advance_ms(10);
  EXPECT_EQ(c().engine_count(Engine::SpdifRecord), 441 + 320 + 441);
}

TEST_F(Counters, RateChangeTakesEffectAtTheWrite) {
  bring_up(SpdifDirection::Play, 48000, kCtlAnalogPlayRun);
  advance_ms(10);
  set_analog_rate(8000);
  advance_ms(10);
  EXPECT_EQ(c().engine_count(Engine::AnalogPlay), 480 + 80);
  // No clock without a valid rate; the bad rate is flagged.
  set_analog_rate(2000);
  advance_ms(10);
  EXPECT_EQ(c().engine_count(Engine::AnalogPlay), 560);
  EXPECT_EQ(c().anomalies().size(), 1u);
}

TEST_F(Counters, StoppedCountersFaultFreezesEverythingButTheTicks) {
  CardFaults f;
  f.counters_stopped = true;
  c().set_faults(f);
  bring_up(SpdifDirection::Play, 48000, 0xE1);
  advance_ms(20);
  EXPECT_EQ(position(), 0u);
  EXPECT_EQ(c().interrupt_counts().ticks, 4u);
}

}  // namespace
}  // namespace zel44::card::test
