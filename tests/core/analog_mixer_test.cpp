// The analog mixer on the fake: what each request writes into which codec, the
// state after loading, source selection, monitoring and its modes, and the
// registry values it loads and stores.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kernel/core/analog_mixer.h"
#include "shared/input_routing.h"
#include "tests/core/card_fixture.h"
#include "tests/core/codec_files.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::CodecFile;
using testing::codec_files;
using testing::ParamWrite;

constexpr std::uint32_t kBothMuted = 0x00010001;
constexpr std::uint32_t kBothOn = 0;

// A card whose analog group has loaded its mixer, as the group's start does;
// the register log starts empty after that.
struct MixerCard {
  explicit MixerCard(const std::function<void(testing::FakeKernelServices&)>& registry = nullptr) {
    if (registry) {
      registry(f.fake);
    }
    InitVolume(group());
    f.fake.clear_register_log();
  }
  GroupStruc* group() { return f.group(kGroupAnalog); }
  DevStruc* in(int pair) { return f.input(kGroupAnalog, pair); }
  DevStruc* out(int pair) { return f.output(kGroupAnalog, pair); }
  std::uint32_t get(void (*getter)(DevStruc*, std::uint32_t*), DevStruc* device) {
    std::uint32_t word = 0xDEADBEEF;
    getter(device, &word);
    return word;
  }
  std::vector<ParamWrite> writes_of() const { return f.param_writes(); }
  CardFixture f;
};

std::uint32_t routing(std::uint8_t first, std::uint8_t mute_wave_out, std::uint8_t second, std::uint8_t mode) {
  return routing_to_word({first, mute_wave_out, second, mode});
}

// What the codecs hold after the mixer's load from an empty registry: line
// inputs at gain 0, playback unmuted at full level, every line monitor on at
// attenuation 8, microphone and CD monitors off.
TEST(InitVolume, EmptyRegistryGivesTheDefaultCodecState) {
  CardFixture f;
  InitVolume(f.group(kGroupAnalog));
  const std::vector<ParamWrite> writes = f.param_writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), (ParamWrite{0x00, 0x10, 0x90})) << "register 0x10 of all four codecs first";
  const std::array<CodecFile, 4> files = codec_files(writes);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("codec " + std::to_string(k));
    CodecFile expected{};
    expected[0x10] = k < 2 ? 0xAF : 0x2F;
    expected[0x11] = 0x2E;
    expected[0x12] = 0x08;
    expected[0x13] = 0x08;
    if (k == 1) {
      expected[0x02] = 0x88;
      expected[0x03] = 0x88;
    }
    EXPECT_EQ(files[k], expected);
  }
}

// Each request against the codec writes it causes, from the loaded defaults.
TEST(MixerRequests, ParamWritesPerCodecLeftAndRight) {
  struct Case {
    const char* what;
    std::function<void(MixerCard&)> request;
    std::vector<ParamWrite> writes;
  };
  const Case cases[] = {
      {"playback volume, pair 1-2: full left, silent right",
       [](MixerCard& m) { outSetVolume(m.out(0), 0x0000FFFF); },
       {{0xE0, 0x06, 0x00}, {0xE0, 0x07, 0x3F}}},
      {"playback mute, pair 3-4: right only",
       [](MixerCard& m) { outSetMute(m.out(1), 0x00010000); },
       {{0xD0, 0x06, 0x00}, {0xD0, 0x07, 0x80}}},
      {"line monitor volume, pair 5-6",
       [](MixerCard& m) { monSetVolume(m.in(2), 0x4000FFFF); },
       {{0xB0, 0x12, 0x00}, {0xB0, 0x13, 0x17}}},
      {"line monitor mute, pair 7-8: left only; the playback gets the user's mute back",
       [](MixerCard& m) { monSetMute(m.in(3), 0x00000001, 0); },
       {{0x70, 0x12, 0x88}, {0x70, 0x13, 0x08}, {0x70, 0x06, 0x00}, {0x70, 0x07, 0x00}}},
      {"line gain, pair 1-2",
       [](MixerCard& m) { inpSetVolume(m.in(0), 0xFFFF8000); },
       {{0xE0, 0x00, 0x08}, {0xE0, 0x01, 0x0F}}},
      {"routing, pair 3-4: CD left, microphone right",
       [](MixerCard& m) { inpSetRouting(m.in(1), routing(kSourceCd, 0, kSourceMicrophone, 2)); },
       {{0xD0, 0x00, 0x40}, {0xD0, 0x00, 0x40}, {0xD0, 0x12, 0x88}, {0xD0, 0x02, 0x08},
        {0xD0, 0x01, 0xA0}, {0xD0, 0x01, 0xA0}, {0xD0, 0x13, 0x88}, {0xD0, 0x11, 0x6E}}},
      {"routing, pair 1-2: microphone left switches its monitor on in register 0x11 bit 7",
       [](MixerCard& m) { inpSetRouting(m.in(0), routing(kSourceMicrophone, 0, kSourceLine, 2)); },
       {{0xE0, 0x00, 0xA0}, {0xE0, 0x00, 0xA0}, {0xE0, 0x12, 0x88}, {0xE0, 0x11, 0xAE}}},
      {"microphone monitor volume, pair 7-8 on microphone",
       [](MixerCard& m) {
         inpSetRouting(m.in(3), routing(kSourceMicrophone, 0, kSourceMicrophone, 2));
         m.f.fake.clear_register_log();
         monSetVolume(m.in(3), 0x0000FFFF);
       },
       {{0x70, 0x10, 0x01}, {0x70, 0x11, 0xFE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixerCard m;
    c.request(m);
    EXPECT_EQ(m.writes_of(), c.writes);
  }
}

TEST(MixerRequests, GetsAnswerWhatWasSet) {
  MixerCard m;
  outSetVolume(m.out(1), 0x1234FFFF);
  EXPECT_EQ(m.get(outGetVolume, m.out(1)), 0x1234FFFFu);
  // The volume requests address the pair whichever the device's direction.
  EXPECT_EQ(m.get(outGetVolume, m.in(1)), 0x1234FFFFu);
  outSetMute(m.out(2), 0x00070000);
  EXPECT_EQ(m.get(outGetMute, m.out(2)), 0x00010000u);
  inpSetVolume(m.in(3), 0xABCD0001);
  EXPECT_EQ(m.get(inpGetVolume, m.in(3)), 0xABCD0001u);
  monSetVolume(m.in(0), 0x00020003);
  EXPECT_EQ(m.get(monGetVolume, m.in(0)), 0x00020003u);
  monSetMute(m.in(0), 0xFFFF0000, 0);
  EXPECT_EQ(m.get(monGetMute, m.in(0)), 0x00010000u);
  inpSetRouting(m.in(0), routing(kSourceMicrophone, 0x80, kSourceLine, 5));
  EXPECT_EQ(m.get(inpGetRouting, m.in(0)), routing(kSourceMicrophone, 1, kSourceLine, 5));
  // Nothing behind these: no output routing, no input mute.
  m.f.fake.clear_register_log();
  EXPECT_EQ(m.get(outGetRouting, m.out(0)), 0u);
  EXPECT_EQ(m.get(inpGetMute, m.in(0)), 0u);
  EXPECT_EQ(outSetRouting(m.out(0), 1), ERR_IO);
  inpSetMute(m.in(0), kBothMuted);
  EXPECT_TRUE(m.writes_of().empty());
}

// The gain follows the selected source: each source keeps its own, and the
// register carries the source image with the gain of that source.
TEST(InputSource, EachSourceKeepsItsGain) {
  MixerCard m;
  DevStruc* in = m.in(0);
  inpSetRouting(in, routing(kSourceMicrophone, 0, kSourceLine, 2));
  inpSetVolume(in, 0x0000C000);  // Mic1Gain
  inpSetRouting(in, routing(kSourceLine, 0, kSourceLine, 2));
  EXPECT_EQ(m.get(inpGetVolume, in) & 0xFFFF, 0u) << "Line1Gain untouched";
  EXPECT_EQ(codec_files(m.writes_of())[0][0x00], 0x00);
  inpSetVolume(in, 0x00003000);  // Line1Gain
  m.f.fake.clear_register_log();
  inpSetRouting(in, routing(kSourceMicrophone, 0, kSourceLine, 2));
  EXPECT_EQ(m.get(inpGetVolume, in) & 0xFFFF, 0xC000u);
  EXPECT_EQ(codec_files(m.writes_of())[0][0x00], 0xAC);
  inpSetRouting(in, routing(kSourceLine, 0, kSourceLine, 2));
  EXPECT_EQ(m.get(inpGetVolume, in) & 0xFFFF, 0x3000u);
}

// Only the selected source is monitored; the others keep their stored state.
TEST(InputSource, MonitorFollowsTheSelectedSource) {
  MixerCard m;
  DevStruc* in = m.in(0);
  auto line_monitor_register = [&] { return codec_files(m.writes_of())[0][0x12]; };
  inpSetRouting(in, routing(kSourceMicrophone, 0, kSourceLine, 2));
  EXPECT_EQ(line_monitor_register() & 0x80, 0x80) << "the line monitor is silenced";
  EXPECT_EQ(m.get(monGetMute, in), 0u) << "the microphone monitor's own state: on";
  m.f.fake.clear_register_log();
  inpSetRouting(in, routing(kSourceLine, 0, kSourceLine, 2));
  EXPECT_EQ(line_monitor_register() & 0x80, 0) << "line selected again: its monitor is on again";
  // A muted line monitor stays muted across a round trip through another source.
  monSetMute(in, 0x00000001, 0);
  inpSetRouting(in, routing(kSourceMicrophone, 0, kSourceLine, 2));
  inpSetRouting(in, routing(kSourceLine, 0, kSourceLine, 2));
  EXPECT_EQ(m.get(monGetMute, in) & 0xFFFF, 1u);
}

// A source the channel does not have leaves that channel alone; the rest of
// the request is still taken.
TEST(InputSource, InvalidSourceLeavesTheChannelAlone) {
  MixerCard m;
  inpSetRouting(m.in(0), routing(kSourceCd, 1, kSourceMicrophone, 1));
  EXPECT_EQ(m.get(inpGetRouting, m.in(0)), routing(kSourceLine, 1, kSourceMicrophone, 1));
  inpSetRouting(m.in(1), routing(3, 0, kSourceCd, 2));
  EXPECT_EQ(m.get(inpGetRouting, m.in(1)), routing(kSourceLine, 0, kSourceCd, 2));
}

// Who may switch monitoring, by the pair's mode: a request (automatic 0) or
// the record start and stop (automatic 1).
TEST(MonitorMode, WhoSwitchesMonitoring) {
  struct Case {
    std::uint8_t mode;
    bool by_request;
    bool by_recording;
  };
  const Case cases[] = {{0, false, false}, {1, true, true}, {2, true, false}, {5, true, false}};
  for (const Case& c : cases) {
    for (const std::uint32_t automatic : {0u, 1u}) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + ", automatic " + std::to_string(automatic));
      MixerCard m;
      inpSetRouting(m.in(2), routing(kSourceLine, 0, kSourceLine, c.mode));
      monSetMute(m.in(2), kBothMuted, automatic);
      const bool switched = automatic != 0 ? c.by_recording : c.by_request;
      EXPECT_EQ(m.get(monGetMute, m.in(2)), switched ? kBothMuted : kBothOn);
    }
  }
  // An output device has no monitoring mode: its monitor mute does nothing.
  MixerCard m;
  monSetMute(m.out(2), kBothMuted, 0);
  EXPECT_EQ(m.get(monGetMute, m.in(2)), kBothOn);
  EXPECT_TRUE(m.writes_of().empty());
}

// The record start asks for both channels monitored and the stop for both
// muted, in automatic mode; with MuteWaveOutOnMon the pair's playback is
// muted while monitored and gets the user's own mute back afterwards.
TEST(MuteWaveOutOnMon, PlaybackMutedWhileMonitoredAndRestored) {
  auto record_start = [](DevStruc* in) { monSetMute(in, kBothOn, 1); };
  auto record_stop = [](DevStruc* in) { monSetMute(in, kBothMuted, 1); };
  struct Case {
    const char* what;
    std::function<void(MixerCard&)> steps;
    std::uint32_t playback_mute_after;
  };
  const Case cases[] = {
      {"start and stop",
       [&](MixerCard& m) {
         record_start(m.in(1));
         record_stop(m.in(1));
       },
       0},
      {"the user mutes the left playback while monitoring",
       [&](MixerCard& m) {
         record_start(m.in(1));
         outSetMute(m.out(1), 0x00000001);
         record_stop(m.in(1));
       },
       0x00000001},
      {"a second start while recording", [&](MixerCard& m) {
         record_start(m.in(1));
         record_start(m.in(1));
         record_stop(m.in(1));
       },
       0},
      {"the user's right mute from before the start",
       [&](MixerCard& m) {
         outSetMute(m.out(1), 0x00010000);
         record_start(m.in(1));
         record_stop(m.in(1));
       },
       0x00010000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixerCard m;
    inpSetRouting(m.in(1), routing(kSourceLine, 1, kSourceLine, 1));
    record_start(m.in(1));
    EXPECT_EQ(m.get(outGetMute, m.out(1)), kBothMuted) << "monitored: playback muted";
    record_stop(m.in(1));
    c.steps(m);
    EXPECT_EQ(m.get(outGetMute, m.out(1)), c.playback_mute_after);
    EXPECT_EQ(m.get(monGetMute, m.in(1)), kBothMuted);
  }
}

// A playback mute loaded from the registry is the user's own: switching
// monitoring, with or without MuteWaveOutOnMon, gives it back.
TEST(MuteWaveOutOnMon, LoadedPlaybackMuteSurvivesMonitoring) {
  for (const std::uint8_t mute_wave_out : {0, 1}) {
    SCOPED_TRACE("MuteWaveOutOnMon " + std::to_string(mute_wave_out));
    MixerCard m([](testing::FakeKernelServices& fake) { fake.set_profile_dword(0, "Play1Mute", 1); });
    inpSetRouting(m.in(0), routing(kSourceLine, mute_wave_out, kSourceLine, 2));
    monSetMute(m.in(0), kBothOn, 0);
    monSetMute(m.in(0), kBothMuted, 0);
    EXPECT_EQ(m.get(outGetMute, m.out(0)), 0x00000001u);
  }
}

// Stored values as the mixer reads them back.
TEST(InitVolume, StoredValues) {
  MixerCard m([](testing::FakeKernelServices& fake) {
    fake.set_profile_dword(0, "Play1Mute", 0xFFFFFFFF);  // -1: not muted
    fake.set_profile_dword(0, "Play2Mute", 1);
    fake.set_profile_dword(0, "Play3Mute", 7);
    fake.set_profile_dword(0, "Play1Vol", 0x00012345);  // low 16 bits
    fake.set_profile_value(0, "Play2Vol", 3 /* binary */, {1, 2, 3, 4});  // not a DWORD: missing
    fake.set_profile_dword(0, "Routing0", 2);      // CD on channel 1: line
    fake.set_profile_dword(0, "Routing1", 0x101);  // low 8 bits: microphone
    fake.set_profile_dword(0, "Routing2", 2);      // CD on channel 3
    fake.set_profile_dword(0, "Routing3", 0x103);  // low 8 bits 3: line
    fake.set_profile_dword(0, "AnaInpWhenToMon1-2", 5);
    fake.set_profile_dword(0, "MuteWaveOutOnMon3-4", 9);
    fake.set_profile_dword(0, "Line2Gain", 0x5000);
    fake.set_profile_dword(0, "Mic2Gain", 0x9000);
  });
  EXPECT_EQ(m.get(outGetMute, m.out(0)), 0x00010000u);
  EXPECT_EQ(m.get(outGetMute, m.out(1)), 0x00000001u);
  EXPECT_EQ(m.get(outGetVolume, m.out(0)), 0xFFFF2345u);
  EXPECT_EQ(m.get(inpGetRouting, m.in(0)), routing(kSourceLine, 0, kSourceMicrophone, 5));
  EXPECT_EQ(m.get(inpGetRouting, m.in(1)), routing(kSourceCd, 1, kSourceLine, 2));
  EXPECT_EQ(m.get(inpGetVolume, m.in(0)), 0x90000000u) << "channel 2 shows its microphone gain";
  // A mode of 5 acts like 2: the record start does not switch monitoring.
  monSetMute(m.in(0), kBothMuted, 1);
  EXPECT_EQ(m.get(monGetMute, m.in(0)), kBothOn);
}

// Every mixer value under its name, and a load of what was saved gives the
// same mixer back: the same answers and the same codec registers.
TEST(SaveVolumeConfiguration, SavedValuesLoadBackExactly) {
  // What a card shows of its mixer: every pair's answers, and the codec
  // registers of a refresh, which writes every mixer register.
  struct Shown {
    std::vector<std::uint32_t> answers;
    std::array<CodecFile, 4> codecs;
    bool operator==(const Shown&) const = default;
  };
  auto show = [](MixerCard& m) {
    Shown shown;
    for (int p = 0; p < 4; ++p) {
      for (auto get : {outGetVolume, outGetMute, monGetVolume, monGetMute, inpGetVolume, inpGetRouting}) {
        shown.answers.push_back(m.get(get, m.in(p)));
      }
    }
    m.f.fake.clear_register_log();
    RefreshVolumes(m.group());
    shown.codecs = codec_files(m.writes_of());
    return shown;
  };
  std::vector<testing::FakeKernelServices::ProfileWrite> saved;
  Shown before;
  {
    MixerCard m;
    outSetVolume(m.out(0), 0x11112222);
    outSetMute(m.out(3), 0x00010000);
    inpSetRouting(m.in(1), routing(kSourceCd, 1, kSourceMicrophone, 1));
    inpSetVolume(m.in(1), 0x33334444);
    monSetVolume(m.in(1), 0x55556666);
    monSetMute(m.in(1), 0x00000001, 0);
    inpSetRouting(m.in(2), routing(kSourceMicrophone, 0, kSourceLine, 0));
    inpSetVolume(m.in(2), 0x77778888);
    SaveVolumeConfiguration(m.group());
    saved = m.f.fake.profile_writes();
    before = show(m);
  }

  std::set<std::string> names;
  for (const auto& w : saved) {
    EXPECT_EQ(w.card_number, 0u);
    names.insert(w.name);
  }
  std::set<std::string> expected;
  for (int n = 1; n <= 8; ++n) {
    const std::string d = std::to_string(n);
    for (const char* name : {"Play%Vol", "Play%Mute", "Mic%Gain", "Line%Gain", "Mic%Mon", "Mic%MonMute", "Line%Mon",
                             "Line%MonMute"}) {
      std::string s = name;
      expected.insert(s.replace(s.find('%'), 1, d));
    }
    expected.insert("Routing" + std::to_string(n - 1));
  }
  for (const char* name : {"CDLeftGain", "CDRightGain", "CDLeftMon", "CDLeftMonMute", "CDRightMon", "CDRightMonMute",
                           "AnaInpWhenToMon1-2", "AnaInpWhenToMon3-4", "AnaInpWhenToMon5-6", "AnaInpWhenToMon7-8",
                           "MuteWaveOutOnMon1-2", "MuteWaveOutOnMon3-4", "MuteWaveOutOnMon5-6",
                           "MuteWaveOutOnMon7-8"}) {
    expected.insert(name);
  }
  EXPECT_EQ(expected.size(), 86u);
  EXPECT_EQ(names, expected);

  MixerCard loaded([&](testing::FakeKernelServices& fake) {
    for (const auto& w : saved) {
      fake.set_profile_dword(0, w.name, w.value);
    }
  });
  EXPECT_TRUE(show(loaded) == before);
}

// No mixer stands behind the S/PDIF devices, and a card whose analog group
// never started has no gain holders yet: requests there touch nothing.
TEST(MixerRequests, NothingBehindSpdifOrAnUnstartedGroup) {
  CardFixture f;
  DevStruc* spdif_in = f.input(kGroupSpdif, 0);
  DevStruc* spdif_out = f.output(kGroupSpdif, 0);
  outSetVolume(spdif_out, 0x12345678);
  outSetMute(spdif_out, kBothMuted);
  monSetVolume(spdif_in, 0x12345678);
  monSetMute(spdif_in, kBothMuted, 0);
  inpSetVolume(spdif_in, 0x12345678);
  inpSetRouting(spdif_in, routing(kSourceMicrophone, 1, kSourceMicrophone, 1));
  for (auto get : {outGetVolume, outGetMute, monGetVolume, monGetMute, inpGetVolume, inpGetRouting}) {
    std::uint32_t word = 0xDEADBEEF;
    get(spdif_in, &word);
    EXPECT_EQ(word, 0u);
  }
  SaveVolumeConfiguration(f.group(kGroupSpdif));
  EXPECT_TRUE(f.fake.profile_writes().empty());
  // The analog group before its start: no gain holder, no mode.
  std::uint32_t word = 0xDEADBEEF;
  inpSetVolume(f.input(kGroupAnalog, 0), 0xFFFFFFFF);
  inpGetVolume(f.input(kGroupAnalog, 0), &word);
  EXPECT_EQ(word, 0u);
  monSetMute(f.input(kGroupAnalog, 0), kBothMuted, 0);
  EXPECT_TRUE(f.param_writes().empty());
}

}  // namespace
}  // namespace zel44::core
