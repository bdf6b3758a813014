// The group handler tables and the clock sources' rate handlers: which
// registers each writes, in which order, and what the card is left with.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/core/card_registers.h"
#include "kernel/core/card_tables.h"
#include "kernel/core/group_handlers.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::ParamWrite;

using Params = std::vector<ParamWrite>;
using Writes = std::vector<std::uint32_t>;

// The control register as it would be after an earlier write of `value`.
void set_control(CardFixture& f, std::uint32_t value) {
  ControlRegister(f.card())->current_value = value;
  f.fake.clear_register_log();
}

TEST(GroupHandlers, TheCapabilityTablesCarryThem) {
  CardFixture f;
  EXPECT_EQ(f.group(kGroupAnalog)->handlers.EnableRecAndPlay, &anlg_EnableRecAndPlay);
  EXPECT_EQ(f.group(kGroupAnalog)->reset_handlers.ResetInpDevs, &anlg_ResetInpDevs);
  EXPECT_EQ(f.group(kGroupSpdif)->handlers.InitGroup, &dig_InitGroup);
  EXPECT_EQ(f.group(kGroupSpdif)->reset_handlers.ResetOutDevs, &dig_ResetOutDevs);
  EXPECT_EQ(f.card()->clock_sources[0]->set_rate, &anlg_SetRate);
  EXPECT_EQ(f.card()->clock_sources[1]->set_rate, &dig_SetRate);
  EXPECT_EQ(f.card()->clock_sources[2]->set_rate, &dig_SetRate);
}

// Play and record enables: the analog group's parameter 9 through all codecs,
// the S/PDIF group's run bits in the control register; other bits untouched.
TEST(GroupHandlers, EnablesAndDisables) {
  struct Case {
    const char* name;
    GroupHandler handler;
    std::uint32_t control_before;
    std::uint16_t shadow_before;
    Writes control;
    Params params;
  };
  const Case cases[] = {
      {"anlg_EnablePlay", anlg_EnablePlay, 0xC2, 0x2, {}, {{0, 9, 0x3}}},
      {"anlg_DisablePlay", anlg_DisablePlay, 0xC2, 0x3, {}, {{0, 9, 0x2}}},
      {"anlg_EnableRecord", anlg_EnableRecord, 0xC2, 0x0, {}, {{0, 9, 0x2}}},
      {"anlg_DisableRecord", anlg_DisableRecord, 0xC2, 0x3, {}, {{0, 9, 0x1}}},
      {"anlg_DisableRecAndPlay", anlg_DisableRecAndPlay, 0xC2, 0x3, {}, {{0, 9, 0x0}}},
      {"dig_EnablePlay", dig_EnablePlay, 0xC2, 0x3, {0xE2}, {}},
      {"dig_DisablePlay", dig_DisablePlay, 0xF2, 0x3, {0xD2}, {}},
      {"dig_EnableRecord", dig_EnableRecord, 0xC2, 0x3, {0xD2}, {}},
      {"dig_DisableRecord", dig_DisableRecord, 0xF2, 0x3, {0xE2}, {}},
      {"dig_EnableRecAndPlay", dig_EnableRecAndPlay, 0xC1, 0x3, {0xF1}, {}},
      {"dig_DisableRecAndPlay", dig_DisableRecAndPlay, 0xF1, 0x3, {0xC1}, {}},
  };
  for (const Case& c : cases) {
    CardFixture f;
    const bool analog = c.name[0] == 'a';
    GroupStruc* group = f.group(analog ? kGroupAnalog : kGroupSpdif);
    f.group(kGroupAnalog)->parameter9_shadow = c.shadow_before;
    set_control(f, c.control_before);
    c.handler(group);
    EXPECT_EQ(f.control_writes(), c.control) << c.name;
    EXPECT_EQ(f.param_writes(), c.params) << c.name;
    if (!c.control.empty()) {
      EXPECT_EQ(ControlRegister(f.card())->current_value, c.control.back()) << c.name;
    }
  }
}

// A pulse writes the bits cleared, then puts back those that were set: a set
// run bit restarts its position, a clear one is written twice unchanged.
TEST(GroupHandlers, ResetPulses) {
  struct Case {
    const char* name;
    GroupHandler handler;
    std::uint32_t before;
    Writes writes;
  };
  const Case cases[] = {
      {"anlg_ResetDevGroup", anlg_ResetDevGroup, 0xF2, {0x32, 0xF2}},
      {"anlg_ResetInpDevs", anlg_ResetInpDevs, 0xC2, {0x82, 0xC2}},
      {"anlg_ResetInpDevs, bit 6 already clear", anlg_ResetInpDevs, 0x82, {0x82, 0x82}},
      {"anlg_ResetOutDevs", anlg_ResetOutDevs, 0xC2, {0x42, 0xC2}},
      {"dig_ResetDevGroup, only play running", dig_ResetDevGroup, 0xE1, {0xC1, 0xE1}},
      {"dig_ResetInpDevs", dig_ResetInpDevs, 0xD3, {0xC3, 0xD3}},
      {"dig_ResetOutDevs", dig_ResetOutDevs, 0xE2, {0xC2, 0xE2}},
  };
  for (const Case& c : cases) {
    CardFixture f;
    set_control(f, c.before);
    c.handler(f.group(c.name[0] == 'a' ? kGroupAnalog : kGroupSpdif));
    EXPECT_EQ(f.control_writes(), c.writes) << c.name;
    EXPECT_TRUE(f.param_writes().empty()) << c.name;
  }
}

// Both analog positions are held at 0 while the codecs are enabled, then run
// together; the end state does not depend on the state before.
TEST(GroupHandlers, AnalogRecAndPlayStartTogether) {
  struct Case {
    std::uint32_t control;
    std::uint16_t shadow;
  };
  for (const Case c : {Case{0x02, 0x0}, Case{0xC2, 0x1}, Case{0x42, 0x2}, Case{0xF3, 0x3}}) {
    CardFixture f;
    GroupStruc* analog = f.group(kGroupAnalog);
    analog->parameter9_shadow = c.shadow;
    set_control(f, c.control);
    anlg_EnableRecAndPlay(analog);
    const std::uint32_t held = c.control & ~0xC0u;
    EXPECT_EQ(f.control_writes(), (Writes{held, held | 0xC0}));
    EXPECT_EQ(f.param_writes(), (Params{{0, 9, 0x3}}));
    EXPECT_EQ(f.fake.register_log().size(), 4u);
    EXPECT_EQ(ControlRegister(f.card())->current_value & 0xC0, 0xC0u);
    EXPECT_EQ(analog->parameter9_shadow & 3, 3);
    // The enables are written between the two control writes.
    const auto accesses = f.card_accesses();
    EXPECT_EQ(accesses[0].window, 3);
    EXPECT_EQ(accesses[1].window, 2);
    EXPECT_EQ(accesses[3].window, 3);
  }
}

TEST(AnalogSetRate, WritesTheRateToAllCodecsOnlyWhenItChanges) {
  struct Case {
    std::uint32_t rate;
    std::uint8_t high;
    std::uint8_t low;
  };
  for (const Case c : {Case{44100, 0xAC, 0x44}, Case{58000, 0xE2, 0x90}, Case{4000, 0x0F, 0xA0}}) {
    CardFixture f;
    ClockSourceStruc* source = f.card()->clock_sources[0];
    f.fake.clear_register_log();
    EXPECT_EQ(anlg_SetRate(source, c.rate), 1);
    EXPECT_EQ(source->programmed_rate, c.rate);
    EXPECT_EQ(f.param_writes(), (Params{{0, 0x16, c.high}, {0, 0x17, c.low}})) << c.rate;
    f.fake.clear_register_log();
    EXPECT_EQ(anlg_SetRate(source, c.rate), 0);
    EXPECT_TRUE(f.fake.register_log().empty());
  }
}

TEST(SpdifSetRate, RateCodesSyncedSourcesAndRatesWithoutACode) {
  struct Case {
    const char* what;
    std::uint32_t source;
    std::uint32_t synced;
    std::uint32_t rate;
    Writes writes;
  };
  // The control register holds 0xD2 before each call: record running, code 2.
  const Case cases[] = {
      {"48000", 1, 0, 48000, {0xD1}},
      {"32000 on source 2", 2, 0, 32000, {0xD3}},
      {"44100", 1, 0, 44100, {0xD2}},
      {"40000 keeps the code", 1, 0, 40000, {0xD2}},
      {"synced: no write", 2, 1, 48000, {}},
  };
  for (const Case& c : cases) {
    CardFixture f;
    ClockSourceStruc* source = f.card()->clock_sources[c.source];
    source->synced = c.synced;
    set_control(f, 0xD2);
    EXPECT_EQ(dig_SetRate(source, c.rate), 1) << c.what;
    EXPECT_EQ(source->programmed_rate, c.rate) << c.what;
    EXPECT_EQ(f.control_writes(), c.writes) << c.what;
    f.fake.clear_register_log();
    EXPECT_EQ(dig_SetRate(source, c.rate), 0) << c.what;
    EXPECT_TRUE(f.control_writes().empty()) << c.what;
  }
}

TEST(InitCodec, RunBitsThenTheStartUpSequenceWithItsWait) {
  CardFixture f;
  set_control(f, 0x02);
  std::size_t params_at_sleep = 0;
  f.fake.on_sleep = [&](std::uint32_t) { params_at_sleep = f.param_writes().size(); };
  InitCodec(f.group(kGroupAnalog));
  EXPECT_EQ(f.control_writes(), (Writes{0xC2}));
  EXPECT_EQ(
      f.param_writes(),
      (Params{{0, 0x5D, 0x00}, {0, 0x4C, 0xCA}, {0, 0x48, 0x5A}, {0, 0x5C, 0x50}, {0, 0x0D, 0x00}, {0, 0x1B, 0x08}}));
  EXPECT_EQ(f.fake.sleeps(), (std::vector<std::uint32_t>{500}));
  EXPECT_EQ(params_at_sleep, 5u);
}

std::size_t rate_writes(const Params& params) {
  std::size_t n = 0;
  for (const ParamWrite& p : params) {
    n += p.index == 0x16 || p.index == 0x17 ? 1 : 0;
  }
  return n;
}

// InitGroup programs the default rate the routing left unprogrammed;
// ReInitGroup hands over the rate already programmed, which writes nothing.
TEST(InitGroup, RateStepsOfInitAndReInit) {
  CardFixture f;
  CardStruc* card = f.card();
  card->clock_sources[0]->default_rate = 44100;
  card->clock_sources[1]->default_rate = 44100;
  f.fake.clear_register_log();
  anlg_InitGroup(f.group(kGroupAnalog));
  dig_InitGroup(f.group(kGroupSpdif));
  // The codec start-up, the mixer's values, then the rate.
  const Params init = f.param_writes();
  ASSERT_GT(init.size(), 8u);
  EXPECT_EQ(init[init.size() - 2], (ParamWrite{0, 0x16, 0xAC}));
  EXPECT_EQ(init.back(), (ParamWrite{0, 0x17, 0x44}));
  EXPECT_EQ(rate_writes(init), 2u);
  EXPECT_EQ(f.control_writes(), (Writes{0xC0, 0xC2}));

  f.fake.clear_register_log();
  anlg_ReInitGroup(f.group(kGroupAnalog));
  dig_ReInitGroup(f.group(kGroupSpdif));
  EXPECT_EQ(rate_writes(f.param_writes()), 0u);  // the codec start-up and the mixer, no rate
  EXPECT_EQ(f.control_writes(), (Writes{0xC2}));
}

TEST(RefreshControl, WritesTheShadowAgain) {
  CardFixture f;
  set_control(f, 0xE2);
  hws_RefreshControl(f.card());
  EXPECT_EQ(f.control_writes(), (Writes{0xE2}));
}

}  // namespace
}  // namespace zel44::core
