/*
 * Checks the codecs from three sides: the parameter port that writes their registers, the gains
 * those registers stand for, and their effect on a whole card. The port tests drive a bare
 * CodecBank with index and value writes and pass the time in by hand. The gain tests feed register
 * arrays to pair_mix() without a card. The last tests use the shared card fixture, where rate,
 * enables and start-up state act on the clock and the captured audio.
 */
#include "platform/card/codec_bank.h"

#include "platform/card/gain_model.h"
#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

TEST(CodecPort, OffsetsSelectTheirCodecs) {
  struct Case {
    std::uint32_t offset;
    std::uint8_t mask;
  };
  // Bits 4 to 7 of the offset select codecs 0 to 3 when clear: 0xE0 clears bit 4 for codec 0, 0x70
  // clears bit 7 for codec 3, and 0x00 addresses all four.
  for (const Case& k : {Case{0xE0, 0x1}, Case{0xD0, 0x2}, Case{0xB0, 0x4}, Case{0x70, 0x8}, Case{0x00, 0xF}}) {
    CodecBank bank;
    EXPECT_TRUE(bank.write(k.offset, 0x06060606, 0).fault.empty());
    const PortWriteResult r = bank.write(k.offset + 4, 0x2A2A2A2A, 0);
    EXPECT_TRUE(r.fault.empty());
    EXPECT_EQ(r.stored_mask, k.mask) << k.offset;
    for (int codec = 0; codec < kCodecCount; ++codec) {
      EXPECT_EQ(bank.reg(codec, 0x06), (k.mask >> codec) & 1 ? 0x2A : 0x00) << k.offset << " codec " << codec;
    }
    // An index and value pair makes one log entry, even when it is stored in four codecs.
    ASSERT_EQ(bank.log().size(), 1u);
    EXPECT_EQ(bank.log()[0].index, 0x06);
  }
}

TEST(CodecPort, ProtocolFaultsAreReported) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // offset, word
    bool stored;  // the last write still stored a value
  };
  // Differing bytes are the one fault here that still stores a value; the others leave the
  // registers alone.
  const Case cases[] = {
      {"differing bytes", {{0xE0, 0x06060606}, {0xE4, 0x2A2A2A2B}}, true},
      {"value without index", {{0xE4, 0x2A2A2A2A}}, false},
      {"index twice", {{0xE0, 0x06060606}, {0xE0, 0x07070707}}, false},
      {"neither index nor value", {{0xE8, 0x06060606}}, false},
      {"no codec selected", {{0xF0, 0x06060606}}, false},
  };
  for (const Case& k : cases) {
    CodecBank bank;
    PortWriteResult r;
    // Only the result of the last write is kept, so the faulty write has to end its sequence.
    for (auto [offset, word] : k.writes) r = bank.write(offset, word, 0);
    EXPECT_FALSE(r.fault.empty()) << k.name;
    EXPECT_EQ(r.stored_mask != 0, k.stored) << k.name;
  }
}

TEST(CodecPort, StartUpSequenceNeedsItsSettlingTime) {
  auto run = [](std::int64_t settle_ns) {
    CodecBank bank;
    std::int64_t t = 0;
    for (const CodecInitStep& s : kCodecInitSequence) {
      // Time moves only ahead of the step for index 0x1B, which makes that the one wait being
      // measured.
      if (s.index == 0x1B) t += settle_ns;
      bank.write(0, s.index * 0x01010101u, t);
      bank.write(4, s.value * 0x01010101u, t);
    }
    // The sequence went to all codecs at once; the first and the last stand for them.
    return bank.initialised(0) && bank.initialised(3);
  };
  EXPECT_TRUE(run(kCodecSettleNs));
  // One nanosecond short fails, so the limit itself is the shortest wait that passes.
  EXPECT_FALSE(run(kCodecSettleNs - 1));
}

TEST(GainModel, PowerOnAndUnityWritesGiveUnityGain) {
  for (int codec = 0; codec < kCodecCount; ++codec) {
    auto regs = codec_power_on_registers();
    PairMix mix = pair_mix(regs, codec);
    EXPECT_TRUE(mix.play_unity);
    EXPECT_FALSE(mix.any_monitor);
    // The driver's defaults (line monitor on, attenuation 8) are not unity...
    regs[0x12] = regs[0x13] = 0x08;
    // Bit 7 mutes and the low bits attenuate, so this is muted with 5 steps set.
    regs[0x06] = 0x85;
    EXPECT_TRUE(pair_mix(regs, codec).any_monitor);
    // ...and the unity writes undo any such state.
    for (RegisterValue w : unity_mixer_writes(codec)) regs[w.index] = w.value;
    mix = pair_mix(regs, codec);
    EXPECT_TRUE(mix.play_unity);
    EXPECT_FALSE(mix.any_monitor);
    EXPECT_EQ(mix.channel[0].input_gain, kUnityGain);
    EXPECT_EQ(mix.channel[1].source, InputSource::Line);
  }
}

TEST(GainModel, FieldsFollowTheirLaws) {
  auto regs = codec_power_on_registers();
  regs[0x06] = 0x04;         // -6 dB
  regs[0x07] = 0x80 | 0x04;  // muted
  regs[0x00] = 0xA2;         // microphone, +3 dB
  regs[0x01] = 0x40;         // CD
  regs[0x12] = 0x08;         // line monitor on at -12 dB
  regs[0x11] = 0x40 | (2 << 1);  // second channel's microphone monitor on at -3 dB
  regs[0x02] = 0x00;         // CD monitor on, first channel
  // The CD input is wired to one codec, so the same registers are tried on that one and on
  // another: elsewhere CD selects no source and its monitor stays silent.
  for (int codec : {0, kCdCodec}) {
    const PairMix m = pair_mix(regs, codec);
    // Gains are fixed point with 65536 as unity; -6 dB is a factor of 0.501.
    EXPECT_NEAR(m.channel[0].play_gain / 65536.0, 0.501, 0.001);
    EXPECT_EQ(m.channel[1].play_gain, 0);
    EXPECT_EQ(m.channel[0].source, InputSource::Microphone);
    EXPECT_NEAR(m.channel[0].input_gain / 65536.0, 1.413, 0.001);
    EXPECT_EQ(m.channel[1].source, codec == kCdCodec ? InputSource::Cd : InputSource::None);
    EXPECT_NEAR(m.channel[0].monitor_gain[0] / 65536.0, 0.251, 0.001);
    EXPECT_EQ(m.channel[1].monitor_gain[0], 0);
    EXPECT_EQ(m.channel[0].monitor_gain[1], 0);
    EXPECT_NEAR(m.channel[1].monitor_gain[1] / 65536.0, 0.708, 0.001);
    EXPECT_EQ(m.channel[0].monitor_gain[2] != 0, codec == kCdCodec);
    EXPECT_FALSE(m.play_unity);
  }
}

using CodecOnCard = CardTest;

TEST_F(CodecOnCard, RateRegistersSetTheAnalogClockAndSurviveReloads) {
  set_analog_rate(44100);
  EXPECT_EQ(c().analog_rate(), 44100u);
  for (int codec = 0; codec < kCodecCount; ++codec) {
    // 44100 = 0xAC * 256 + 0x44, found in every codec because port offset 0 addresses them all.
    EXPECT_EQ(c().codec_registers(codec)[kRegRateHigh], 0xAC);
    EXPECT_EQ(c().codec_registers(codec)[kRegRateLow], 0x44);
  }
  load(SpdifDirection::Record);
  load(SpdifDirection::Play);
  EXPECT_EQ(c().analog_rate(), 44100u);
  // Rate or enables written to one codec only: the card follows codec 0 and says so.
  set_codec(1, kRegEnables, 3);
  // Exactly one, so nothing before the single-codec write was flagged.
  EXPECT_EQ(c().anomalies().size(), 1u);
}

TEST_F(CodecOnCard, StrictStartUpGatesTheAudio) {
  c().set_strict_codec_init(true);
  bring_up();
  c().capture_to_memory(0);
  memory_words()[0] = 0x00020001;
  advance_analog(8);
  // Eight frames of two channels, all silent although frame 0 held 1 and 2.
  EXPECT_EQ(c().analog_capture(0), std::vector<std::int16_t>(16, 0));

  for (const CodecInitStep& s : kCodecInitSequence) {
    if (s.index == 0x1B) advance_ms(500);
    set_param(0, s.index, s.value);
  }
  EXPECT_TRUE(c().codec_initialised(0));
  c().clear_capture(0);
  // The waits above moved the engine on, so the word goes where it plays next: a count of 2050 in
  // a ring of 2048 frames gives index 2.
  memory_words()[c().engine_count(Engine::AnalogPlay) % kAnalogRingFrames] = 0x00020001;
  advance_analog(1);
  // The low half of the word is the first channel, the high half the second.
  EXPECT_EQ(c().analog_capture(0), (std::vector<std::int16_t>{1, 2}));
}

}  // namespace
}  // namespace zel44::card::test
