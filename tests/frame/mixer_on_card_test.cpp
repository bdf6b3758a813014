// The analog mixer on a simulated card brought up through the bus: the codec
// registers it leaves, which codec each request reaches, and what the card
// then plays and records (manual clock).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/group_handlers.h"
#include "platform/card/card_layout.h"
#include "platform/card/gain_model.h"
#include "shared/input_routing.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;

constexpr std::uint32_t kBothMuted = 0x00010001;
constexpr std::uint32_t kFrames = 441;

std::uint32_t routing(std::uint8_t first, std::uint8_t mute_wave_out, std::uint8_t second, std::uint8_t mode) {
  return routing_to_word({first, mute_wave_out, second, mode});
}

// A brought-up card whose analog engines run at 44100 Hz.
struct RunningCard {
  RunningCard() {
    EXPECT_EQ(m.BringUp(), STATUS_OK);
    // The clock routing would program source 0's default rate here.
    core::anlg_SetRate(m.card_struc()->clock_sources[0], 44100);
  }
  core::GroupStruc* analog() { return m.card_struc()->groups[core::kGroupAnalog]; }
  core::DevStruc* in(int pair) { return analog()->inputs[pair]; }
  core::DevStruc* out(int pair) { return analog()->outputs[pair]; }
  void advance(std::uint32_t frames) { m.clock().advance_to(*m.card().time_after_analog_frames(frames)); }
  // What output `pair` sends over the next frames, as (left, right) pairs.
  std::vector<std::pair<int, int>> play(int pair, std::uint32_t frames = kFrames) {
    m.card().clear_capture(pair);
    advance(frames);
    const std::vector<std::int16_t> s = m.card().analog_capture(pair);
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
      out.emplace_back(s[i], s[i + 1]);
    }
    return out;
  }
  // The ring frames of input `pair` that the record engine fills over the next
  // frames.
  std::vector<std::pair<int, int>> record(int pair, std::uint32_t frames = kFrames) {
    const std::int64_t first = m.card().engine_count(card::Engine::AnalogRecord);
    advance(frames);
    const std::int64_t last = m.card().engine_count(card::Engine::AnalogRecord);
    const std::uint8_t* ring = m.card().sample_memory() + card::analog_input_ring(pair);
    std::vector<std::pair<int, int>> out;
    for (std::int64_t f = first; f < last; ++f) {
      std::uint32_t word;
      std::memcpy(&word, ring + 4 * (f & (card::kAnalogRingFrames - 1)), 4);
      out.emplace_back(static_cast<std::int16_t>(word), static_cast<std::int16_t>(word >> 16));
    }
    return out;
  }
  void fill_output_ring(int pair, std::int16_t left, std::int16_t right) {
    const std::uint32_t word = static_cast<std::uint16_t>(left) | (std::uint32_t{static_cast<std::uint16_t>(right)} << 16);
    std::uint8_t* ring = m.card().sample_memory() + card::analog_output_ring(pair);
    for (std::uint32_t f = 0; f < card::kAnalogRingFrames; ++f) {
      std::memcpy(ring + 4 * f, &word, 4);
    }
  }
  FrameMachine m;
};

// A constant stereo source: 24-bit values whose low 8 bits are 0, so the
// card's 16-bit paths carry them exactly.
card::AudioSource constant(int left, int right) { return card::AudioSource::frames({left * 256, right * 256}, true); }

bool all_equal(const std::vector<std::pair<int, int>>& frames, std::pair<int, int> value) {
  for (const auto& f : frames) {
    if (f != value) {
      return false;
    }
  }
  return !frames.empty();
}

// The mixer's load from an empty registry, after the codec start-up: line
// inputs at gain 0, playback at full level, line monitors on at attenuation 8,
// microphone and CD monitors off; register 0x10 goes to 0x90 on all four
// codecs first and keeps bit 7 only on the first two.
TEST(MixerOnCard, BringUpWithAnEmptyRegistry) {
  FrameMachine m;
  ASSERT_EQ(m.start_card(), STATUS_OK);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("codec " + std::to_string(k));
    const auto regs = m.card().codec_registers(k);
    EXPECT_EQ(regs[0x00], 0x00);
    EXPECT_EQ(regs[0x01], 0x00);
    EXPECT_EQ(regs[0x06], 0x00);
    EXPECT_EQ(regs[0x07], 0x00);
    EXPECT_EQ(regs[0x10], k < 2 ? 0xAF : 0x2F);
    EXPECT_EQ(regs[0x11], 0x2E);
    EXPECT_EQ(regs[0x12], 0x08);
    EXPECT_EQ(regs[0x13], 0x08);
    // Only the codec of channels 3-4 has CD monitors; the others keep their
    // power-on value there.
    const auto power_on = card::codec_power_on_registers();
    EXPECT_EQ(regs[0x02], k == 1 ? 0x88 : power_on[0x02]);
    EXPECT_EQ(regs[0x03], k == 1 ? 0x88 : power_on[0x03]);
    EXPECT_EQ(regs[0x09], 0x00);
  }
  bool seen_0x90 = false;
  for (const card::CodecWrite& w : m.card().codec_log()) {
    if (w.index == 0x10) {
      EXPECT_EQ(w.codec_mask, 0xF) << "the first write of register 0x10 reaches all four codecs";
      EXPECT_EQ(w.value, 0x90);
      seen_0x90 = true;
      break;
    }
  }
  EXPECT_TRUE(seen_0x90);
  EXPECT_TRUE(m.card().anomalies().empty());
}

// Each request against the registers it changes on the card, left and right,
// on its own pair's codec only.
TEST(MixerOnCard, RequestsReachTheirPairsCodec) {
  using Changes = std::map<std::pair<int, int>, int>;  // (codec, register) -> value
  struct Case {
    const char* what;
    std::function<void(RunningCard&)> request;
    Changes changes;
  };
  const Case cases[] = {
      {"volume 1-2", [](RunningCard& c) { core::outSetVolume(c.out(0), 0x0000FFFF); }, {{{0, 0x07}, 0x3F}}},
      {"volume 3-4", [](RunningCard& c) { core::outSetVolume(c.out(1), 0xFFFF0000); }, {{{1, 0x06}, 0x3F}}},
      {"mute 5-6", [](RunningCard& c) { core::outSetMute(c.out(2), 0x00010000); }, {{{2, 0x07}, 0x80}}},
      {"gain 7-8", [](RunningCard& c) { core::inpSetVolume(c.in(3), 0x1000F000); },
       {{{3, 0x00}, 0x0F}, {{3, 0x01}, 0x01}}},
      {"monitor mute 7-8", [](RunningCard& c) { core::monSetMute(c.in(3), 0x00010000, 0); }, {{{3, 0x13}, 0x88}}},
      {"CD and microphone on 3-4",
       [](RunningCard& c) { core::inpSetRouting(c.in(1), routing(kSourceCd, 0, kSourceMicrophone, 2)); },
       {{{1, 0x00}, 0x40}, {{1, 0x01}, 0xA0}, {{1, 0x02}, 0x08}, {{1, 0x11}, 0x6E}, {{1, 0x12}, 0x88},
        {{1, 0x13}, 0x88}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningCard card;
    std::array<std::array<std::uint8_t, 256>, 4> before;
    for (int k = 0; k < 4; ++k) {
      before[k] = card.m.card().codec_registers(k);
    }
    c.request(card);
    Changes changes;
    for (int k = 0; k < 4; ++k) {
      const auto after = card.m.card().codec_registers(k);
      for (int r = 0; r < 256; ++r) {
        if (after[r] != before[k][r]) {
          changes[{k, r}] = after[r];
        }
      }
    }
    EXPECT_EQ(changes, c.changes);
  }
}

// Half volume is quieter by the card's law, mute is silence.
TEST(MixerOnCard, PlaybackVolumeAndMuteAreHeard) {
  RunningCard c;
  c.fill_output_ring(0, 8000, -8000);
  c.m.card().capture_to_memory(0);
  core::anlg_EnablePlay(c.analog());
  EXPECT_TRUE(all_equal(c.play(0), {8000, -8000})) << "full volume passes the samples as they are";

  core::outSetVolume(c.out(0), 0x80008000);  // attenuation 31 steps
  const std::int64_t g = card::gain_steps(-31);
  const auto scaled = [&](int s) { return static_cast<int>(((std::int64_t{s} << 8) * g >> 16) >> 8); };
  ASSERT_LT(scaled(8000), 100);
  EXPECT_TRUE(all_equal(c.play(0), {scaled(8000), scaled(-8000)}));

  core::outSetMute(c.out(0), 0x00000001);
  EXPECT_TRUE(all_equal(c.play(0), {0, scaled(-8000)})) << "only the left channel muted";
  core::outSetMute(c.out(0), kBothMuted);
  EXPECT_TRUE(all_equal(c.play(0), {0, 0}));
}

// A recording hears each channel's selected source.
TEST(MixerOnCard, RecordingHearsTheSelectedSource) {
  RunningCard c;
  c.m.card().set_analog_source(1, card::InputSource::Line, constant(100, 200));
  c.m.card().set_analog_source(1, card::InputSource::Microphone, constant(-300, -400));
  c.m.card().set_analog_source(1, card::InputSource::Cd, constant(500, 600));
  core::anlg_EnableRecord(c.analog());
  EXPECT_TRUE(all_equal(c.record(1), {100, 200}));
  core::inpSetRouting(c.in(1), routing(kSourceMicrophone, 0, kSourceCd, 2));
  EXPECT_TRUE(all_equal(c.record(1), {-300, 600}));
  core::inpSetRouting(c.in(1), routing(kSourceCd, 0, kSourceLine, 2));
  EXPECT_TRUE(all_equal(c.record(1), {500, 200}));
}

// Monitoring mixes the selected input into the paired output; in the mode
// that follows recording the record start and stop switch it, in the user's
// mode they do not.
TEST(MixerOnCard, MonitoringFollowsRecordStartAndStop) {
  RunningCard c;
  c.m.card().set_analog_source(2, card::InputSource::Line, constant(1234, -1234));
  c.m.card().capture_to_memory(2);
  core::anlg_EnablePlay(c.analog());
  core::monSetVolume(c.in(2), 0xFFFFFFFF);  // monitors at unity
  core::inpSetRouting(c.in(2), routing(kSourceLine, 0, kSourceLine, 1));
  EXPECT_TRUE(all_equal(c.play(2), {1234, -1234})) << "the line monitors are on after loading";

  core::monSetMute(c.in(2), kBothMuted, 1);  // record stop
  EXPECT_TRUE(all_equal(c.play(2), {0, 0}));
  core::monSetMute(c.in(2), 0, 1);  // record start
  EXPECT_TRUE(all_equal(c.play(2), {1234, -1234}));

  core::inpSetRouting(c.in(2), routing(kSourceLine, 0, kSourceLine, 2));
  core::monSetMute(c.in(2), kBothMuted, 1);
  EXPECT_TRUE(all_equal(c.play(2), {1234, -1234})) << "mode 2: the record stop leaves monitoring on";
  core::monSetMute(c.in(2), kBothMuted, 0);
  EXPECT_TRUE(all_equal(c.play(2), {0, 0})) << "mode 2: the user's request switches it";
}

}  // namespace
}  // namespace zel44::frame
