// The wave entry points' controls on simulated cards (virtual clock): the
// synchronised starts, the rates and pitch of the clock sources, the level
// slots, the S/PDIF direction, the capability record, the monitoring that
// follows recording and the configuration around open devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_configuration.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/group_control.h"
#include "kernel/core/wave_io.h"
#include "shared/dev_caps.h"
#include "shared/input_routing.h"
#include "tests/frame/wave_card.h"

namespace zel44::frame {
namespace {

using core::kGroupAnalog;
using core::kGroupSpdif;
using testing::pcm_format;
using testing::WaveBuffer;
using testing::WaveCards;

const TWaveOpenFormat kStereo16 = pcm_format(2, 2, 44100);

std::vector<std::uint8_t> constant16(std::uint32_t frames, std::int16_t left, std::int16_t right) {
  std::vector<std::uint8_t> v(4 * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    std::memcpy(&v[4 * f], &left, 2);
    std::memcpy(&v[4 * f + 2], &right, 2);
  }
  return v;
}

// PlaySync: two outputs queued while the group is paused start on one sample
// when one of them restarts: both captures begin with their data.
TEST(WaveControls, PlaySyncStartsTheGroupsOutputsOnOneSample) {
  WaveCards w;
  core::DevStruc* a = w.out(kGroupAnalog, 0);
  core::DevStruc* b = w.out(kGroupAnalog, 3);
  w.m.card().capture_to_memory(0);
  w.m.card().capture_to_memory(3);
  ASSERT_EQ(w.open(a, kStereo16), STATUS_OK);
  ASSERT_EQ(w.open(b, kStereo16), STATUS_OK);
  core::WO_Pause(a);
  EXPECT_EQ(b->paused, 1u) << "the pause marks every open output";
  WaveBuffer da(constant16(300, 1000, -1000));
  WaveBuffer db(constant16(300, 2000, -2000));
  w.queue(a, &da);
  w.advance_analog(100);
  w.queue(b, &db);
  EXPECT_EQ(w.group(kGroupAnalog)->playing, 0u);
  core::WO_Restart(b);
  EXPECT_EQ(a->paused, 0u);
  w.advance_analog(400);
  const auto ca = w.m.card().analog_capture(0);
  const auto cb = w.m.card().analog_capture(3);
  ASSERT_GE(ca.size(), 600u);
  ASSERT_EQ(ca.size(), cb.size());
  EXPECT_EQ(ca[0], 1000);
  EXPECT_EQ(cb[0], 2000);
  EXPECT_EQ(ca[598], 1000);
  EXPECT_EQ(cb[598], 2000);
  EXPECT_EQ(ca[600], 0);
}

// GroupSync: play and record that both wait start together; the play and
// record engines count the same frames from then on.
TEST(WaveControls, GroupSyncStartsPlayAndRecordTogether) {
  WaveCards w;
  core::DevStruc* out = w.out(kGroupAnalog, 0);
  core::DevStruc* in = w.in(kGroupAnalog, 0);
  ASSERT_EQ(w.open(out, kStereo16), STATUS_OK);
  ASSERT_EQ(w.open(in, kStereo16), STATUS_OK);
  core::WO_Pause(out);
  WaveBuffer play(constant16(2000, 5, 5));
  WaveBuffer record(std::vector<std::uint8_t>(4 * 2000));
  w.queue(out, &play);
  w.queue(in, &record);
  w.advance_analog(300);
  EXPECT_EQ(w.m.card().engine_count(card::Engine::AnalogPlay), 0);
  core::WI_Start(in);
  EXPECT_EQ(w.group(kGroupAnalog)->playing, 1u);
  EXPECT_EQ(w.group(kGroupAnalog)->recording, 1u);
  EXPECT_EQ(out->paused, 0u);
  w.advance_analog(700);
  EXPECT_GT(w.m.card().engine_count(card::Engine::AnalogPlay), 0);
  EXPECT_EQ(w.m.card().engine_count(card::Engine::AnalogPlay), w.m.card().engine_count(card::Engine::AnalogRecord));
  // The buffers go back before they are freed.
  EXPECT_EQ(w.close(in), STATUS_OK);
  EXPECT_EQ(w.close(out), STATUS_OK);
}

// CardSync on the first card joins it to the second: a restart on the second
// card's output starts the group on both cards at once.
TEST(WaveControls, CardSyncStartsTheSameGroupOnTheChain) {
  WaveCards w(2);
  w.card(0)->CardSync = 1;
  core::DevStruc* first = w.out(kGroupAnalog, 0, 0);
  core::DevStruc* second = w.out(kGroupAnalog, 0, 1);
  ASSERT_EQ(w.open(first, kStereo16), STATUS_OK);
  ASSERT_EQ(w.open(second, kStereo16), STATUS_OK);
  core::WO_Pause(second);
  EXPECT_EQ(first->paused, 1u);
  WaveBuffer d0(constant16(400, 7, 7));
  WaveBuffer d1(constant16(400, 9, 9));
  w.queue(first, &d0);
  w.queue(second, &d1);
  EXPECT_EQ(w.group(kGroupAnalog, 0)->playing, 0u);
  core::WO_Restart(second);
  EXPECT_EQ(w.group(kGroupAnalog, 0)->playing, 1u);
  EXPECT_EQ(w.group(kGroupAnalog, 1)->playing, 1u);
  w.advance_analog(500);
  EXPECT_GT(w.m.card(0).engine_count(card::Engine::AnalogPlay), 0);
  EXPECT_EQ(w.m.card(0).engine_count(card::Engine::AnalogPlay), w.m.card(1).engine_count(card::Engine::AnalogPlay));
  // Without the chain a card starts alone.
  core::WIO_Reset(first);
  core::WIO_Reset(second);
  w.card(0)->CardSync = 0;
  WaveBuffer d2(constant16(400, 7, 7));
  w.queue(second, &d2);
  EXPECT_EQ(w.group(kGroupAnalog, 0)->playing, 0u);
  EXPECT_EQ(w.group(kGroupAnalog, 1)->playing, 1u);
}

// Devices on one clock source share its rate; the analog source takes a
// pitch; the S/PDIF transmitter takes only its listed rates; the synced
// S/PDIF input takes any rate within its limits.
TEST(WaveControls, RatesAndPitchPerClockSource) {
  WaveCards w;
  std::uint32_t rate = 0;
  ASSERT_EQ(w.open(w.out(kGroupAnalog, 0), pcm_format(2, 2, 48000), &rate), STATUS_OK);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(w.m.card().analog_rate(), 48000u);
  EXPECT_EQ(w.open(w.in(kGroupAnalog, 1), pcm_format(2, 2, 44100), &rate), ERR_RATE_CONFLICT);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(w.in(kGroupAnalog, 1)->open, 0u);
  EXPECT_EQ(w.open(w.in(kGroupAnalog, 1), pcm_format(1, 1, 48000), &rate), STATUS_OK);

  std::uint32_t pitch = 0;
  EXPECT_EQ(core::WIO_SetPitch(w.out(kGroupAnalog, 0), 0x00008000), 1u);  // 0.5
  EXPECT_EQ(w.m.card().analog_rate(), 24000u);
  EXPECT_EQ(core::WIO_GetPitch(w.in(kGroupAnalog, 1), &pitch), 1u);
  EXPECT_EQ(pitch, 0x00008000u) << "the pitch belongs to the source";
  EXPECT_EQ(core::WIO_SetPitch(w.out(kGroupAnalog, 0), 0x00018000), 1u);  // 72000 Hz lies beyond the source
  EXPECT_EQ(w.m.card().analog_rate(), 24000u);
  EXPECT_EQ(core::WIO_GetPitch(w.out(kGroupAnalog, 0), &pitch), 1u);
  EXPECT_EQ(pitch, 0x00018000u);
  EXPECT_EQ(core::WIO_SetPitch(w.out(kGroupSpdif), 0x00018000), 0u);
  EXPECT_EQ(core::WIO_GetPitch(w.out(kGroupSpdif), &pitch), 0u);
  EXPECT_EQ(pitch, 0u);
  EXPECT_EQ(w.close(w.in(kGroupAnalog, 1)), STATUS_OK);
  EXPECT_EQ(w.close(w.out(kGroupAnalog, 0)), STATUS_OK);
  EXPECT_EQ(w.m.card().analog_rate(), 44100u) << "the last close returns the source to its default";

  for (std::uint32_t r : {32000u, 44100u, 48000u}) {
    TWaveOpenFormat f = pcm_format(2, 3, r);
    EXPECT_EQ(core::WIO_CheckFormat(w.out(kGroupSpdif), &f), 1u) << r;
  }
  for (std::uint32_t r : {22050u, 40000u, 47999u}) {
    TWaveOpenFormat f = pcm_format(2, 3, r);
    EXPECT_EQ(core::WIO_CheckFormat(w.out(kGroupSpdif), &f), 0u) << r;
  }
  TWaveOpenFormat synced = pcm_format(2, 2, 40000);
  EXPECT_EQ(core::WIO_CheckFormat(w.in(kGroupSpdif), &synced), 1u);
  TWaveOpenFormat outside = pcm_format(2, 2, 31999);
  EXPECT_EQ(core::WIO_CheckFormat(w.in(kGroupSpdif), &outside), 0u);
  ASSERT_EQ(w.open(w.out(kGroupSpdif), pcm_format(2, 2, 48000), &rate), STATUS_OK);
  EXPECT_EQ(w.m.card().spdif_transmit_rate(), 48000u);
}

// Sixteen level handles per device, the seventeenth refused; a read gives the
// peaks since the previous one and clears them; meters on an idle input keep
// the record engine running.
TEST(WaveControls, LevelSlotsAndMetersOnAnIdleInput) {
  WaveCards w;
  core::DevStruc* in = w.in(kGroupAnalog, 1);
  w.m.card().set_analog_source(1, card::InputSource::Line, card::AudioSource::frames({1000 * 256, 3000 * 256}, true));
  std::uint32_t handles[16];
  for (auto& h : handles) {
    ASSERT_EQ(core::WIO_EnableLevel(in, &h), STATUS_OK);
    EXPECT_NE(h, 0u);
  }
  std::uint32_t extra = 123;
  EXPECT_EQ(core::WIO_EnableLevel(in, &extra), ERR_NO_MEMORY);
  EXPECT_EQ(extra, 0u);
  EXPECT_EQ(w.group(kGroupAnalog)->input_meter_count, 16u);
  EXPECT_TRUE(w.m.card().engine_running(card::Engine::AnalogRecord)) << "meters run the record engine";
  w.advance_analog(600);
  std::uint32_t peaks[2] = {9, 9};
  core::WIO_GetLevel(in, handles[3], peaks);
  EXPECT_EQ(peaks[0], 1000u);
  EXPECT_EQ(peaks[1], 3000u);
  core::WIO_GetLevel(in, handles[3], peaks);
  EXPECT_EQ(peaks[0], 0u);
  EXPECT_EQ(peaks[1], 0u);
  core::WIO_GetLevel(w.in(kGroupAnalog, 2), handles[4], peaks);
  EXPECT_EQ(peaks[0] + peaks[1], 0u) << "a handle of another device";
  core::WIO_GetLevel(in, 0, peaks);
  EXPECT_EQ(peaks[0] + peaks[1], 0u);
  core::WIO_DisableLevel(w.in(kGroupAnalog, 2), handles[5]);
  EXPECT_EQ(w.group(kGroupAnalog)->input_meter_count, 16u) << "another device's handle does nothing";
  core::WIO_DisableLevel(in, handles[5]);
  EXPECT_EQ(core::WIO_EnableLevel(in, &extra), STATUS_OK);
  EXPECT_EQ(extra, handles[5]) << "the freed slot is handed out again";
  for (int i = 0; i < 16; ++i) {
    if (i != 5) {
      core::WIO_DisableLevel(in, handles[i]);
    }
  }
  EXPECT_TRUE(w.m.card().engine_running(card::Engine::AnalogRecord));
  core::WIO_DisableLevel(in, extra);
  EXPECT_EQ(w.group(kGroupAnalog)->input_meter_count, 0u);
  EXPECT_FALSE(w.m.card().engine_running(card::Engine::AnalogRecord));
}

// A client's first record preparation on a metering group stops the
// meter-only recording and resets the counter; its recording starts at
// counter 0 and the meters run on.
TEST(WaveControls, FirstRecordPreparationStopsMeterOnlyRecording) {
  WaveCards w;
  std::uint32_t handle = 0;
  ASSERT_EQ(core::WIO_EnableLevel(w.in(kGroupAnalog, 0), &handle), STATUS_OK);
  w.advance_analog(300);
  EXPECT_GT(w.m.card().engine_count(card::Engine::AnalogRecord), 0);
  core::DevStruc* in = w.in(kGroupAnalog, 1);
  ASSERT_EQ(w.open(in, kStereo16), STATUS_OK);
  WaveBuffer buffer(std::vector<std::uint8_t>(4 * 300));
  w.queue(in, &buffer);
  EXPECT_EQ(w.m.card().engine_count(card::Engine::AnalogRecord), 0);
  EXPECT_FALSE(w.m.card().engine_running(card::Engine::AnalogRecord));
  EXPECT_EQ(core::GetRecordCounter(w.group(kGroupAnalog)), 0u);
  core::WI_Start(in);
  w.advance_analog(700);
  ASSERT_EQ(w.completed().size(), 1u);
  EXPECT_EQ(w.completed()[0].BytesDone, 4u * 300);
  // The input is reset and nothing else records: the meters take over again.
  core::WIO_Reset(in);
  EXPECT_TRUE(w.m.card().engine_running(card::Engine::AnalogRecord));
  core::WIO_DisableLevel(w.in(kGroupAnalog, 0), handle);
}

// The S/PDIF input and output cannot be open together; the bitstream follows
// the device in use, and goes back to the record bitstream when the output
// closes while the input is metered.
TEST(WaveControls, SpdifDirectionAndItsBitstream) {
  WaveCards w;
  core::DevStruc* out = w.out(kGroupSpdif);
  core::DevStruc* in = w.in(kGroupSpdif);
  ASSERT_EQ(w.open(out, kStereo16), STATUS_OK);
  std::uint32_t rate = 0;
  EXPECT_EQ(w.open(in, kStereo16, &rate), ERR_SPDIF_DIRECTION);
  EXPECT_EQ(in->open, 0u);
  std::uint32_t handle = 77;
  EXPECT_EQ(core::WIO_EnableLevel(in, &handle), ERR_SPDIF_DIRECTION);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(w.group(kGroupSpdif)->input_meter_count, 0u);
  EXPECT_EQ(in->level_slots[0].in_use, 0u) << "a failed enable keeps no slot";
  ASSERT_EQ(w.close(out), STATUS_OK);

  ASSERT_EQ(core::WIO_EnableLevel(in, &handle), STATUS_OK);
  EXPECT_EQ(w.m.card().fpga_personality(), card::SpdifDirection::Record);
  EXPECT_EQ(std::u16string(w.card()->bitstream_name), u"Zel44dr.rbt");
  ASSERT_EQ(w.open(out, kStereo16), STATUS_OK);
  EXPECT_EQ(w.m.card().fpga_personality(), card::SpdifDirection::Play);
  ASSERT_EQ(w.close(out), STATUS_OK);
  EXPECT_EQ(w.m.card().fpga_personality(), card::SpdifDirection::Record);
  EXPECT_EQ(std::u16string(w.card()->bitstream_name), u"Zel44dr.rbt");
  w.advance_spdif(300);
  EXPECT_TRUE(w.m.card().engine_running(card::Engine::SpdifRecord)) << "the meters run on";
  core::WIO_DisableLevel(in, handle);
}

// The capability record as user mode receives it, cut to the caller's length.
TEST(WaveControls, DevCapsBytes) {
  WaveCards w;
  DevCapsRecord caps;
  std::memset(&caps, 0xAB, sizeof caps);
  core::WIO_GetDevCaps(w.out(kGroupAnalog, 1), &caps, sizeof caps);
  EXPECT_EQ(caps.Formats, 0xFFFu);
  EXPECT_EQ(caps.Support, WAVECAPS_PITCH | WAVECAPS_SAMPLEACCURATE | WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
  EXPECT_EQ(caps.ManufacturerId, GlobCaps.Records[outAnaDevCaps].ManufacturerId);
  EXPECT_EQ(caps.ProductId, GlobCaps.Records[outAnaDevCaps].ProductId);
  EXPECT_EQ(caps.Channels, 2);
  EXPECT_EQ(std::u16string(caps.Name), u"Zel44 Analog Playback 3-4");

  std::memset(&caps, 0xAB, sizeof caps);
  core::WIO_GetDevCaps(w.in(kGroupSpdif), &caps, sizeof caps);
  EXPECT_EQ(caps.Formats, 0xF00u);
  EXPECT_EQ(caps.Support, WAVECAPS_SAMPLEACCURATE);
  EXPECT_EQ(caps.ProductId, GlobCaps.Records[inpDigDevCaps].ProductId);
  EXPECT_EQ(std::u16string(caps.Name), u"Zel44 S/PDIF Record ");

  std::uint8_t bytes[84];
  std::memset(bytes, 0xAB, sizeof bytes);
  core::WIO_GetDevCaps(w.in(kGroupAnalog, 0), bytes, 10);
  EXPECT_EQ(bytes[10], 0xAB) << "no byte beyond the length";
  EXPECT_EQ(bytes[8], 'Z');
  EXPECT_EQ(bytes[9], 0);
  core::WIO_GetDevCaps(w.in(kGroupAnalog, 0), nullptr, 84);
}

// Monitoring that follows recording, switched by the record start, stop and
// reset and heard at the paired output.
TEST(WaveControls, MonitoringFollowsTheRecordControls) {
  WaveCards w;
  core::DevStruc* in = w.in(kGroupAnalog, 2);
  core::DevStruc* out = w.out(kGroupAnalog, 2);
  w.m.card().set_analog_source(2, card::InputSource::Line, card::AudioSource::frames({1234 * 256, -1234 * 256}, true));
  core::monSetVolume(in, 0xFFFFFFFF);
  // Without GroupSync the input's reset leaves the playback that carries the
  // monitor running.
  w.group(kGroupAnalog)->GroupSync = 0;
  core::inpSetRouting(in, routing_to_word({kSourceLine, 0, kSourceLine, 1}));
  w.m.card().capture_to_memory(2);
  ASSERT_EQ(w.open(out, kStereo16), STATUS_OK);
  WaveBuffer silence(constant16(40000, 0, 0));
  w.queue(out, &silence);
  ASSERT_EQ(w.open(in, kStereo16), STATUS_OK);
  WaveBuffer record(std::vector<std::uint8_t>(4 * 40000));
  w.queue(in, &record);
  const auto last = [&w](std::uint32_t frames) {
    w.m.card().clear_capture(2);
    w.advance_analog(frames);
    const auto s = w.m.card().analog_capture(2);
    EXPECT_GE(s.size(), 2u);
    return s.size() < 2 ? std::pair<int, int>(-1, -1) : std::pair<int, int>(s[s.size() - 2], s[s.size() - 1]);
  };
  EXPECT_EQ(last(200), (std::pair<int, int>(0, 0)));
  core::WI_Start(in);
  EXPECT_EQ(last(200), (std::pair<int, int>(1234, -1234)));
  core::WI_Stop(in);
  EXPECT_EQ(last(200), (std::pair<int, int>(0, 0)));
  core::WI_Start(in);
  EXPECT_EQ(last(200), (std::pair<int, int>(1234, -1234)));
  core::WIO_Reset(in);
  EXPECT_EQ(last(200), (std::pair<int, int>(0, 0)));
  // In the user's mode the record controls leave the monitor alone.
  core::inpSetRouting(in, routing_to_word({kSourceLine, 0, kSourceLine, 2}));
  core::WI_Start(in);
  EXPECT_EQ(last(200), (std::pair<int, int>(0, 0)));
}

// The driver is reconfigurable only while no streaming open exists on any
// card of the chain.
TEST(WaveControls, ReconfigurableOnlyWithoutStreamingOpens) {
  WaveCards w(2);
  EXPECT_EQ(core::DriverReconfigurable(w.card(0)), 1u);
  TWaveOpenFormat control = kStereo16;
  control.ControlOnly = -1;
  std::uint32_t rate = 0;
  EXPECT_EQ(core::WIO_Open(w.out(kGroupAnalog, 0, 1), &control, &rate), STATUS_OK);
  EXPECT_EQ(core::DriverReconfigurable(w.card(0)), 1u) << "a control-only open holds nothing";
  ASSERT_EQ(w.open(w.in(kGroupSpdif, 0, 1), kStereo16), STATUS_OK);
  EXPECT_EQ(core::DriverReconfigurable(w.card(0)), 0u);
  ASSERT_EQ(w.close(w.in(kGroupSpdif, 0, 1)), STATUS_OK);
  EXPECT_EQ(core::DriverReconfigurable(w.card(0)), 1u);
}

// The routing binds by the configuration's source indices (one the card has
// no source for gives the group's default) and its default rates (one beyond
// the source's limits gives the source's default).
TEST(WaveControls, ClockRoutingFollowsTheConfiguration) {
  WaveCards w;
  TCardConfigArray configs = core::CfgData;
  configs.Cards[0].Groups[kGroupAnalog].csrcOutput = 7;
  configs.Cards[0].Groups[kGroupSpdif].csrcOutput = 0;
  configs.Cards[0].ClockSources[0].csrcDefaultRate = 32000;
  configs.Cards[0].ClockSources[1].csrcDefaultRate = 99999;
  core::DriverSetConfig(w.card(), &configs);
  EXPECT_EQ(w.out(kGroupAnalog, 2)->clock_source, w.card()->clock_sources[0]);
  EXPECT_EQ(w.out(kGroupSpdif)->clock_source, w.card()->clock_sources[0]);
  EXPECT_EQ(w.in(kGroupSpdif)->clock_source, w.card()->clock_sources[2]);
  EXPECT_EQ(w.m.card().analog_rate(), 32000u);
  EXPECT_EQ(w.card()->clock_sources[1]->nominal_rate, 44100u);
  EXPECT_EQ(core::CfgData.Cards[0].Groups[kGroupAnalog].csrcOutput, 7) << "the record keeps the word";
}

}  // namespace
}  // namespace zel44::frame

namespace zel44::frame {
namespace {

// A record start while the group plays joins the running playback instead of
// restarting it; an analog device opened at 48000 Hz keeps its rate across a
// set-configuration; a pitch that programmed the default rate does not leave a
// stale nominal rate after the close; an open with a format the group cannot
// convert is refused.
TEST(WaveControls, RunningPlaybackRatesAndFormatsSurviveLaterRequests) {
  WaveCards w;
  core::DevStruc* out = w.out(kGroupAnalog, 0);
  ASSERT_EQ(w.open(out, pcm_format(2, 2, 48000)), STATUS_OK);
  WaveBuffer play(constant16(20000, 3, 3));
  w.queue(out, &play);
  w.advance_analog(500);
  WaveBuffer more(constant16(100, 3, 3));
  w.queue(out, &more);
  const std::int64_t before = w.m.card().engine_count(card::Engine::AnalogPlay);
  const std::uint32_t pos_before = core::GetPos(out);
  core::DevStruc* in = w.in(kGroupAnalog, 0);
  ASSERT_EQ(w.open(in, pcm_format(2, 2, 48000)), STATUS_OK);
  WaveBuffer record(std::vector<std::uint8_t>(4 * 4000));
  w.queue(in, &record);
  core::WI_Start(in);
  w.advance_analog(300);
  EXPECT_GE(w.m.card().engine_count(card::Engine::AnalogPlay), before + 300) << "the playback was not restarted";
  EXPECT_GE(core::GetPos(out), pos_before + 290);

  // A set-configuration routes the clocks again.
  core::DriverSetConfig(w.card(), &core::CfgData);
  EXPECT_EQ(w.m.card().analog_rate(), 48000u);
  EXPECT_EQ(w.open(w.out(kGroupAnalog, 1), pcm_format(2, 2, 48000)), STATUS_OK);

  TWaveOpenFormat wide = pcm_format(3, 2, 48000);
  std::uint32_t rate = 0;
  EXPECT_EQ(core::WIO_Open(w.out(kGroupAnalog, 2), &wide, &rate), ERR_IO);
  TWaveOpenFormat narrow = pcm_format(2, 2, 48000);
  narrow.BlockAlign = 1;
  EXPECT_EQ(core::WIO_Open(w.out(kGroupAnalog, 2), &narrow, &rate), ERR_IO);
  EXPECT_EQ(w.out(kGroupAnalog, 2)->open, 0u);
  // The buffers go back before they are freed.
  EXPECT_EQ(w.close(in), STATUS_OK);
  EXPECT_EQ(w.close(out), STATUS_OK);
}

TEST(WaveControls, NominalRateFollowsTheDefaultAfterAPitchedClose) {
  WaveCards w;
  core::DevStruc* out = w.out(kGroupAnalog, 0);
  ASSERT_EQ(w.open(out, pcm_format(2, 2, 48000)), STATUS_OK);
  EXPECT_EQ(core::WIO_SetPitch(out, 60211), 1u);  // 48000 x 0.91875 = 44100
  EXPECT_EQ(w.m.card().analog_rate(), 44100u);
  ASSERT_EQ(w.close(out), STATUS_OK);
  EXPECT_EQ(w.card()->clock_sources[0]->nominal_rate, 44100u);
  std::uint32_t pitch = 0;
  EXPECT_EQ(core::WIO_GetPitch(out, &pitch), 1u);
  EXPECT_EQ(pitch, core::kPitchOne);
  std::uint32_t rate = 0;
  EXPECT_EQ(w.open(w.in(kGroupAnalog, 1), pcm_format(2, 2, 44100), &rate), STATUS_OK);
}

}  // namespace
}  // namespace zel44::frame

namespace zel44::frame {
namespace {

// The position of a playing output moves in the steps of its group's counter:
// 8 frames on the analog group, 4 on S/PDIF, however finely time advances.
TEST(WaveControls, PositionsMoveInStepsOfTheCounters) {
  for (int g : {kGroupAnalog, kGroupSpdif}) {
    SCOPED_TRACE(g);
    WaveCards w;
    core::DevStruc* out = w.out(g, 0);
    ASSERT_EQ(w.open(out, kStereo16), STATUS_OK);
    WaveBuffer play(constant16(4000, 100, -100));
    w.queue(out, &play);
    const std::uint32_t step = g == kGroupAnalog ? 8 : 4;
    std::vector<std::uint32_t> seen = {core::GetPos(out)};
    for (int f = 0; f < 64; ++f) {
      if (g == kGroupAnalog) {
        w.advance_analog(1);
      } else {
        w.advance_spdif(1);
      }
      const std::uint32_t pos = core::GetPos(out);
      if (pos != seen.back()) {
        EXPECT_EQ(pos, seen.back() + step) << "after frame " << f;
        seen.push_back(pos);
      }
    }
    EXPECT_EQ(seen.size(), 64 / step + 1);
    EXPECT_EQ(w.close(out), STATUS_OK);
  }
}

}  // namespace
}  // namespace zel44::frame
