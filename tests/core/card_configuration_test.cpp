// The card configuration on the fake: loading a card's record from its
// registry values, applying it to the card, handing it out, taking it from user
// mode, and storing it with the mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_configuration.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::FakeKernelServices;

std::string str(const std::uint8_t* s) { return std::string(short_string_view(s)); }

constexpr std::uint32_t kRegSz = 1;

// The 26 configuration value names, in the order SaveConfiguration writes them.
std::vector<std::string> configuration_names(bool with_card_sync) {
  std::vector<std::string> names;
  if (with_card_sync) {
    names.push_back("CardSync");
  }
  for (const char* n : {"StartApp", "MsgRate", "MsgDevConflict"}) {
    names.push_back(n);
  }
  for (const char* g : {"grp0_", "grp1_"}) {
    for (const char* n :
         {"PlaySync", "RecSync", "GroupSync", "PlaySyncBus", "RecSyncBus", "RemoveDc", "csrcInput", "csrcOutput"}) {
      names.push_back(std::string(g) + n);
    }
  }
  for (const char* c : {"csrc0_", "csrc1_", "csrc2_"}) {
    names.push_back(std::string(c) + "csrcSynced");
    names.push_back(std::string(c) + "csrcDefaultRate");
  }
  return names;
}

bool is_configuration_name(const std::string& name) {
  static const std::vector<std::string> all = configuration_names(true);
  return std::find(all.begin(), all.end(), name) != all.end();
}

// The configuration names card n was written, in order.
std::vector<std::string> configuration_writes(const FakeKernelServices& fake, std::uint32_t card_number) {
  std::vector<std::string> names;
  for (const auto& w : fake.profile_writes()) {
    if (w.card_number == card_number && is_configuration_name(w.name)) {
      names.push_back(w.name);
    }
  }
  return names;
}

std::size_t writes_of(const FakeKernelServices& fake, std::uint32_t card_number) {
  std::size_t n = 0;
  for (const auto& w : fake.profile_writes()) {
    n += w.card_number == card_number ? 1 : 0;
  }
  return n;
}

bool same_bytes(const TCardConfig& a, const TCardConfig& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A record with every word set, as user mode writes it: -1 for true.
TCardConfig user_record() {
  TCardConfig r = DefaultConfig;
  r.StartApp = -1;
  r.CardSync = -1;
  r.Reserved1[0] = 11;
  r.Reserved1[1] = 12;
  std::memcpy(r.RbtFile, u"Other.rbt\0\0", sizeof r.RbtFile);
  r.MsgRate = -1;
  r.MsgDevConflict = -1;
  r.Groups[0].PlaySync = -1;
  r.Groups[0].RemoveDc = 0;
  r.Groups[1].RemoveDc = 1;
  r.Groups[1].RecSync = 0;
  r.Groups[1].PlaySyncBus = -1;
  r.ClockSources[2].csrcDefaultRate = 48000;
  r.WriteIsPlayCursor = -1;
  r.Latency = 40;
  r.RestrictedRate = 22050;
  r.RestrictedRes = 2;
  for (int i = 0; i < 5; ++i) {
    r.Reserved2[i] = 100 + i;
  }
  return r;
}

TEST(ReadConfiguration, EmptyRegistryGivesTheDefaultsAppliedToTheCard) {
  CardFixture f;
  TCardConfig expected = DefaultConfig;
  expected.StartApp = 1;
  EXPECT_TRUE(same_bytes(CfgData.Cards[0], expected));
  GroupStruc* analog = f.group(kGroupAnalog);
  GroupStruc* spdif = f.group(kGroupSpdif);
  EXPECT_EQ(analog->RemoveDc, 1u);
  EXPECT_EQ(spdif->RemoveDc, 0u);
  for (GroupStruc* g : {analog, spdif}) {
    EXPECT_EQ(g->PlaySync, 1u);
    EXPECT_EQ(g->RecSync, 1u);
    EXPECT_EQ(g->GroupSync, 1u);
  }
  EXPECT_EQ(f.card()->CardSync, 0u);
  EXPECT_TRUE(f.fake.profile_writes().empty()) << "loading writes nothing";
}

// Booleans are stored as 1 or 0, the clock words as read; a value that is not
// a DWORD is missing.
TEST(ReadConfiguration, StoredValues) {
  struct Case {
    const char* name;
    std::uint32_t stored;
    std::function<std::int32_t(const TCardConfig&)> field;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"MsgRate", 0xFFFFFFFF, [](const TCardConfig& r) { return r.MsgRate; }, 1},
      {"MsgDevConflict", 7, [](const TCardConfig& r) { return r.MsgDevConflict; }, 1},
      {"CardSync", 1, [](const TCardConfig& r) { return r.CardSync; }, 1},
      {"StartApp", 0, [](const TCardConfig& r) { return r.StartApp; }, 0},
      {"grp0_RemoveDc", 0, [](const TCardConfig& r) { return r.Groups[0].RemoveDc; }, 0},
      {"grp1_GroupSync", 0, [](const TCardConfig& r) { return r.Groups[1].GroupSync; }, 0},
      {"grp1_RecSyncBus", 0xFFFFFFFF, [](const TCardConfig& r) { return r.Groups[1].RecSyncBus; }, 1},
      {"grp0_csrcOutput", 2, [](const TCardConfig& r) { return r.Groups[0].csrcOutput; }, 2},
      {"grp1_csrcInput", 9, [](const TCardConfig& r) { return r.Groups[1].csrcInput; }, 9},
      {"csrc0_csrcDefaultRate", 48000, [](const TCardConfig& r) { return r.ClockSources[0].csrcDefaultRate; }, 48000},
      {"csrc2_csrcSynced", 0, [](const TCardConfig& r) { return r.ClockSources[2].csrcSynced; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardFixture f(1, [&](FakeKernelServices& fake) { fake.set_profile_dword(0, c.name, c.stored); });
    EXPECT_EQ(c.field(CfgData.Cards[0]), c.expected);
  }
  CardFixture f(1, [](FakeKernelServices& fake) {
    fake.set_profile_value(0, "StartApp", kRegSz, {'0', 0});
    fake.set_profile_dword(1, "MsgRate", 1);  // another card's key
  });
  EXPECT_EQ(CfgData.Cards[0].StartApp, 1);
  EXPECT_EQ(CfgData.Cards[0].MsgRate, 0);
}

TEST(MakeValueName, PrefixNumberUnderscoreSuffix) {
  EXPECT_EQ(str(GroupValueName(1, short_literal("csrcInput").bytes)), "grp1_csrcInput");
  EXPECT_EQ(str(ClockSourceValueName(2, short_literal("csrcSynced").bytes)), "csrc2_csrcSynced");
  // At most three digits.
  EXPECT_EQ(str(MakeValueName(short_literal("x").bytes, 12345, short_literal("y").bytes)), "x123_y");
}

TEST(SaveConfiguration, OperationalCardsOnlyAndTheLastCardKeepsItsCardSync) {
  CardFixture f(2);
  SaveConfiguration(f.card(0));
  EXPECT_TRUE(f.fake.profile_writes().empty()) << "a card that never became operational stores nothing";
  for (CardStruc* c : f.cards) {
    c->operational = 1;
    SaveConfiguration(c);
  }
  EXPECT_EQ(configuration_writes(f.fake, 0), configuration_names(true));
  EXPECT_EQ(configuration_writes(f.fake, 1), configuration_names(false)) << "no next card: no CardSync";
  // The mixer's 86 values go with the configuration.
  EXPECT_EQ(writes_of(f.fake, 0), 26u + 86u);
  EXPECT_EQ(writes_of(f.fake, 1), 25u + 86u);
}

// A set takes the record word for word: it is handed back and stored with
// user mode's -1, applied to the groups where the group can take it.
TEST(DriverSetConfig, TakesTheRecordWordForWord) {
  CardFixture f(2);
  f.card(0)->operational = 1;
  TCardConfigArray set{};
  set.Cards[0] = user_record();
  set.Cards[1] = user_record();
  set.Cards[1].Groups[0].RecSync = 0;
  DriverSetConfig(f.card(0), &set);

  TCardConfigArray got{};
  std::memset(&got, 0xAB, sizeof got);
  DriverGetConfig(f.card(0), &got);
  EXPECT_TRUE(same_bytes(got.Cards[0], set.Cards[0]));
  EXPECT_TRUE(same_bytes(got.Cards[1], set.Cards[1]));
  EXPECT_TRUE(same_bytes(got.Cards[2], TCardConfig{})) << "no card 3: its record stays zero";
  EXPECT_TRUE(same_bytes(got.Cards[3], TCardConfig{}));

  EXPECT_EQ(f.group(kGroupAnalog)->PlaySync, 0xFFFFFFFFu);
  EXPECT_EQ(f.group(kGroupAnalog)->RemoveDc, 0u);
  EXPECT_EQ(f.group(kGroupSpdif)->RemoveDc, 0u) << "the S/PDIF group removes no DC";
  EXPECT_EQ(f.group(kGroupSpdif)->RecSync, 0u);
  EXPECT_EQ(f.group(kGroupAnalog, 1)->RecSync, 0u) << "each card takes its own record";
  EXPECT_EQ(f.card(0)->CardSync, 0xFFFFFFFFu);

  // Only the operational card is saved, with the words as they came.
  EXPECT_EQ(f.fake.profile_dword(0, "grp0_PlaySync"), 0xFFFFFFFFu);
  EXPECT_EQ(f.fake.profile_dword(0, "grp1_RemoveDc"), 1u);
  EXPECT_EQ(f.fake.profile_dword(0, "csrc2_csrcDefaultRate"), 48000u);
  EXPECT_EQ(writes_of(f.fake, 1), 0u);
}

// What a restart keeps: booleans come back as 1, RbtFile is the default again,
// the words without a registry value are zero, and the last card's CardSync
// is whatever its key held.
TEST(DriverSetConfig, WhatSurvivesASaveAndALoad) {
  std::vector<FakeKernelServices::ProfileWrite> stored;
  {
    CardFixture f(2, [](FakeKernelServices& fake) { fake.set_profile_dword(1, "CardSync", 0); });
    for (CardStruc* c : f.cards) {
      c->operational = 1;
    }
    TCardConfigArray set{};
    set.Cards[0] = user_record();
    set.Cards[1] = user_record();
    DriverSetConfig(f.card(0), &set);
    stored = f.fake.profile_writes();
    stored.push_back({1, "CardSync", 0});
  }
  CardFixture f(2, [&](FakeKernelServices& fake) {
    for (const auto& w : stored) {
      fake.set_profile_dword(w.card_number, w.name, w.value);
    }
  });
  TCardConfig expected = user_record();
  expected.StartApp = 1;
  expected.MsgRate = 1;
  expected.MsgDevConflict = 1;
  expected.CardSync = 1;
  expected.Groups[0].PlaySync = 1;
  expected.Groups[1].PlaySyncBus = 1;
  std::memcpy(expected.RbtFile, DefaultConfig.RbtFile, sizeof expected.RbtFile);
  expected.Reserved1[0] = expected.Reserved1[1] = 0;
  expected.WriteIsPlayCursor = expected.Latency = expected.RestrictedRate = expected.RestrictedRes = 0;
  std::memset(expected.Reserved2, 0, sizeof expected.Reserved2);
  EXPECT_TRUE(same_bytes(CfgData.Cards[0], expected));
  expected.CardSync = 0;
  EXPECT_TRUE(same_bytes(CfgData.Cards[1], expected)) << "card 1's CardSync was never stored";
}

TEST(DriverSetConfig, WithoutARecordOnlySaves) {
  CardFixture f(2);
  f.card(1)->operational = 1;
  const TCardConfigArray before = CfgData;
  outSetVolume(f.output(kGroupAnalog, 0, 1), 0x00001234);
  DriverSetConfig(f.card(0), nullptr);
  EXPECT_EQ(std::memcmp(&before, &CfgData, sizeof before), 0);
  EXPECT_EQ(writes_of(f.fake, 0), 0u);
  EXPECT_EQ(writes_of(f.fake, 1), 25u + 86u);
  EXPECT_EQ(f.fake.profile_dword(1, "Play1Vol"), 0x1234u);
}

// Reconfigurable only while no card of the chain has a streaming open; a set
// does not ask and is applied and saved anyway.
TEST(DriverReconfigurable, NoStreamingOpenOnAnyCard) {
  CardFixture f(3);
  EXPECT_EQ(DriverReconfigurable(f.card(0)), 1u);
  f.card(2)->open_device_count = 1;
  EXPECT_EQ(DriverReconfigurable(f.card(0)), 0u);
  EXPECT_EQ(DriverReconfigurable(f.card(1)), 0u);
  f.card(2)->open_device_count = 0;
  f.card(0)->open_device_count = 2;
  EXPECT_EQ(DriverReconfigurable(f.card(1)), 1u) << "the chain from card 1 on";
  EXPECT_EQ(DriverReconfigurable(f.card(0)), 0u);

  f.card(0)->operational = 1;
  TCardConfigArray set{};
  set.Cards[0] = user_record();
  DriverSetConfig(f.card(0), &set);
  EXPECT_EQ(f.group(kGroupAnalog)->PlaySync, 0xFFFFFFFFu);
  EXPECT_EQ(f.fake.profile_dword(0, "grp0_PlaySync"), 0xFFFFFFFFu);
}

// A clock-source index the card has no source for routes to the group's
// default source; a default rate the source cannot take is the source's
// default. The record keeps the words as they came.
TEST(ConfiguredClocks, OutOfRangeWordsTakeTheDefaults) {
  TCardConfig r = DefaultConfig;
  struct IndexCase {
    int group;
    std::uint8_t direction;
    std::int32_t stored;
    std::uint32_t used;
  };
  const IndexCase indices[] = {
      {0, kDirectionInput, 2, 2},   {0, kDirectionOutput, 1, 1},  {0, kDirectionInput, 3, 0},
      {0, kDirectionOutput, -1, 0}, {1, kDirectionInput, 7, 2},   {1, kDirectionOutput, 0x7FFFFFFF, 1},
      {1, kDirectionInput, 0, 0},
  };
  for (const IndexCase& c : indices) {
    SCOPED_TRACE("group " + std::to_string(c.group) + " stored " + std::to_string(c.stored));
    (c.direction == kDirectionInput ? r.Groups[c.group].csrcInput : r.Groups[c.group].csrcOutput) = c.stored;
    EXPECT_EQ(configured_clock_source(r, c.group, c.direction), c.used);
  }
  struct RateCase {
    int source;
    std::int32_t stored;
    std::uint32_t used;
  };
  const RateCase rates[] = {
      {0, 48000, 48000}, {0, 4000, 4000},   {0, 58000, 58000},  {0, 58001, 44100}, {0, 65536 + 44100, 44100},
      {0, 3999, 44100},  {0, -1, 44100},    {1, 32000, 32000},  {1, 40000, 40000}, {1, 96000, 44100},
      {1, 0, 44100},     {2, 0, 0},         {2, 192000, 0},     {2, 48000, 48000},
  };
  for (const RateCase& c : rates) {
    SCOPED_TRACE("source " + std::to_string(c.source) + " stored " + std::to_string(c.stored));
    r.ClockSources[c.source].csrcDefaultRate = c.stored;
    EXPECT_EQ(configured_default_rate(r, c.source), c.used);
  }
  // Read from the registry, the words stay as stored, and are stored again so.
  CardFixture f(1, [](FakeKernelServices& fake) {
    fake.set_profile_dword(0, "grp0_csrcInput", 5);
    fake.set_profile_dword(0, "csrc0_csrcDefaultRate", 100000);
  });
  EXPECT_EQ(CfgData.Cards[0].Groups[0].csrcInput, 5);
  EXPECT_EQ(CfgData.Cards[0].ClockSources[0].csrcDefaultRate, 100000);
  f.card()->operational = 1;
  SaveConfiguration(f.card());
  EXPECT_EQ(f.fake.profile_dword(0, "grp0_csrcInput"), 5u);
  EXPECT_EQ(f.fake.profile_dword(0, "csrc0_csrcDefaultRate"), 100000u);
}

}  // namespace
}  // namespace zel44::core
