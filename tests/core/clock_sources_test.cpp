// The clock sources on one card over the fake services: the tolerance of the
// rate check, the routing that waits for a loaded FPGA, the S/PDIF input's
// source with its default rate 0, and a pitch that no rate change of the
// programmed rate takes back.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/core/card_configuration.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/wave_io.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;

// A measured rate within 2 % of the nominal rate (2 x nominal / 100, the
// division truncating) is reported as the nominal rate, any other as it was
// measured.
TEST(ClockSources, CheckSampleRateTakesTwoPercentEitherSide) {
  struct Case {
    std::uint32_t nominal, measured, reported;
  };
  const Case cases[] = {
      {48000, 48000, 48000}, {48000, 47040, 48000}, {48000, 48960, 48000}, {48000, 47039, 47039},
      {48000, 48961, 48961}, {44100, 43218, 44100}, {44100, 44982, 44100}, {44100, 43217, 43217},
      {44100, 44983, 44983}, {32000, 31360, 32000}, {32000, 31359, 31359}, {0, 0, 0},
      {0, 7, 7},
  };
  for (const Case& c : cases) {
    ClockSourceStruc source{};
    source.nominal_rate = c.nominal;
    EXPECT_EQ(CheckSampleRate(&source, c.measured), c.reported) << c.nominal << " " << c.measured;
  }
}

// Until the FPGA is loaded the routing binds nothing, sets no rate and writes
// nothing to the card; once it is loaded it does all three.
TEST(ClockSources, RoutingWaitsForTheFpga) {
  CardFixture f;
  CardStruc* card = f.card();
  ASSERT_EQ(card->fpga_loaded, 0u);
  f.fake.clear_register_log();
  SetClockRouting(card);
  EXPECT_TRUE(f.card_accesses().empty());
  for (const ClockSourceStruc* source : card->clock_sources) {
    EXPECT_EQ(source->bound_count, 0u);
    EXPECT_EQ(source->nominal_rate, 0u);
  }
  EXPECT_EQ(f.output(kGroupAnalog, 0)->clock_source, nullptr);

  card->fpga_loaded = 1;
  SetClockRouting(card);
  EXPECT_EQ(f.output(kGroupAnalog, 0)->clock_source, card->clock_sources[0]);
  EXPECT_EQ(f.input(kGroupSpdif, 0)->clock_source, card->clock_sources[2]);
  EXPECT_EQ(card->clock_sources[0]->bound_count, 8u);
  EXPECT_EQ(card->clock_sources[0]->nominal_rate, 44100u);
  EXPECT_EQ(card->clock_sources[1]->nominal_rate, 44100u);
  EXPECT_FALSE(f.param_writes().empty()) << "the analog rate reached the codecs";
}

// Source 2 (the S/PDIF input) has the default rate 0, outside its limits: the
// routing leaves its nominal rate as it was, and the first open on it sets
// the requested rate without writing the control register, since the source
// is synced; the last close goes back to the default, which changes nothing.
TEST(ClockSources, TheSpdifInputsSourceStartsWithoutARate) {
  CardFixture f;
  CardStruc* card = f.card();
  card->fpga_loaded = 1;
  SetClockRouting(card);
  ClockSourceStruc* source = card->clock_sources[2];
  EXPECT_EQ(source->default_rate, 0u);
  EXPECT_EQ(source->synced, 1u);
  EXPECT_EQ(source->nominal_rate, 0u);

  DevStruc* in = f.input(kGroupSpdif, 0);
  // The FPGA holds the record bitstream already: the open loads nothing.
  std::memcpy(card->bitstream_name, in->bitstream_name, sizeof card->bitstream_name);
  const TWaveOpenFormat format{WAVE_FORMAT_PCM, 2, 48000, 2, 4, 0};
  const std::uint32_t code = ControlRegister(card)->current_value & 0x7;
  f.fake.clear_register_log();
  std::uint32_t rate = 0;
  ASSERT_EQ(WIO_Open(in, &format, &rate), STATUS_OK);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(source->nominal_rate, 48000u);
  EXPECT_EQ(source->programmed_rate, 48000u);
  for (std::uint32_t value : f.control_writes()) {
    EXPECT_EQ(value & 0x7, code) << "a synced source programs no rate code";
  }

  ASSERT_EQ(WIO_Close(in, 0), STATUS_OK);
  EXPECT_EQ(source->nominal_rate, 48000u) << "the default rate 0 is not set";
  SetClockRouting(card);
  EXPECT_EQ(source->nominal_rate, 48000u) << "the routing leaves the rate as it was";
}

// A pitch of 1.5 at 44100 Hz asks for 66150 Hz, beyond the analog source's
// limits: nothing is programmed and the pitch is kept; setting the rate that
// is programmed already (44100) changes neither the nominal rate nor the
// pitch.
TEST(ClockSources, APitchOfOneAndAHalfSurvivesTheProgrammedRate) {
  CardFixture f;
  CardStruc* card = f.card();
  card->fpga_loaded = 1;
  SetClockRouting(card);
  DevStruc* out = f.output(kGroupAnalog, 1);
  ClockSourceStruc* source = out->clock_source;
  ASSERT_EQ(source->programmed_rate, 44100u);
  f.fake.clear_register_log();
  EXPECT_EQ(WIO_SetPitch(out, 0x00018000), 1u);
  EXPECT_TRUE(f.param_writes().empty());
  EXPECT_EQ(source->programmed_rate, 44100u);
  std::uint32_t pitch = 0;
  EXPECT_EQ(WIO_GetPitch(out, &pitch), 1u);
  EXPECT_EQ(pitch, 0x00018000u);

  SetSampleRate(out, 44100);
  EXPECT_TRUE(f.param_writes().empty());
  EXPECT_EQ(source->nominal_rate, 44100u);
  EXPECT_EQ(WIO_GetPitch(out, &pitch), 1u);
  EXPECT_EQ(pitch, 0x00018000u) << "the pitch stays 1.5";
}

}  // namespace
}  // namespace zel44::core
