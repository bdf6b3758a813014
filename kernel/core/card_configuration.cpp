#include "kernel/core/card_configuration.h"

#include <atomic>
#include <cstring>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_tables.h"
#include "kernel/core/card_bringup.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/registry_values.h"

namespace zel44::core {

TCardConfigArray CfgData{};

ShortString<255> ValueNameBuf{};

namespace {

constexpr std::int32_t kStartAppDefault = 1;

const auto kStartApp = ShortLiteral("StartApp");
const auto kCardSync = ShortLiteral("CardSync");
const auto kMsgRate = ShortLiteral("MsgRate");
const auto kMsgDevConflict = ShortLiteral("MsgDevConflict");
const auto kPlaySync = ShortLiteral("PlaySync");
const auto kRecSync = ShortLiteral("RecSync");
const auto kGroupSync = ShortLiteral("GroupSync");
const auto kPlaySyncBus = ShortLiteral("PlaySyncBus");
const auto kRecSyncBus = ShortLiteral("RecSyncBus");
const auto kCsrcInput = ShortLiteral("csrcInput");
const auto kCsrcOutput = ShortLiteral("csrcOutput");
const auto kRemoveDc = ShortLiteral("RemoveDc");
const auto kCsrcSynced = ShortLiteral("csrcSynced");
const auto kCsrcDefaultRate = ShortLiteral("csrcDefaultRate");

TCardConfig* RecordOf(const CardStruc* card) {
  return card->number < kMaxCards ? &CfgData.Cards[card->number] : nullptr;
}

std::int32_t ReadWord(CardStruc* card, const std::uint8_t* name, std::int32_t fallback) {
  return static_cast<std::int32_t>(ReadConfigDword(card, name, static_cast<std::uint32_t>(fallback)));
}

std::int32_t ReadBoolean(CardStruc* card, const std::uint8_t* name, std::int32_t fallback) {
  return ReadWord(card, name, fallback) != 0 ? 1 : 0;
}

void WriteWord(CardStruc* card, const std::uint8_t* name, std::int32_t value) {
  WriteConfigDword(card, name, static_cast<std::uint32_t>(value));
}

bool RateFitsSource(std::uint32_t rate, const ClockSourceCapsRow& caps) {
  if (caps.rate_count == 0) {
    return rate >= caps.min_rate && rate <= caps.max_rate;
  }
  return rate >= caps.rate_list[0] && rate <= caps.rate_list[caps.rate_count - 1];
}

// The record's words go to the card's groups; the clock sources take theirs
// through the clock routing.
void ApplyRecord(CardStruc* card, const TCardConfig& r) {
  for (int g = 0; g < kCardGroups; ++g) {
    GroupStruc* group = card->groups[g];
    if (group == nullptr) {
      continue;
    }
    const TGroupConfig& gc = r.Groups[g];
    // The transfer pass reads these words on another processor: the record
    // side under the group lock.
    SpinLockHold hold(&group->group_lock);
    // Written whole as well, as the transfer pass reads it.
    std::atomic_ref<std::uint32_t>(group->RemoveDc)
        .store(KrnlGroupCaps[g].dc_removal_allowed != 0 ? static_cast<std::uint32_t>(gc.RemoveDc) : 0,
               std::memory_order_relaxed);
    group->GroupSync = static_cast<std::uint32_t>(gc.GroupSync);
    group->RecSync = static_cast<std::uint32_t>(gc.RecSync);
    // The play side reads it under one output's lock at a time, which orders
    // nothing against this write: it is written and read whole.
    std::atomic_ref<std::uint32_t>(group->PlaySync).store(static_cast<std::uint32_t>(gc.PlaySync),
                                                          std::memory_order_relaxed);
  }
  // The tag names the originator of a clock change; nothing on this card
  // reads it.
  static_cast<void>(hws_EnterClockChanges(card));
  card->CardSync = static_cast<std::uint32_t>(r.CardSync);
  // A card that never came up (its FPGA may hold a bitstream although its
  // memory failed) keeps the record only: its hardware is not programmed.
  if (card->came_up != 0) {
    SetClockRouting(card);
  }
  hws_LeaveClockChanges(card);
}

}  // namespace

const std::uint8_t* MakeValueName(const std::uint8_t* prefix, std::int32_t number, const std::uint8_t* suffix) {
  ValueNameBuf.bytes[0] = 0;
  StrCat(ValueNameBuf.bytes, ValueNameBuf.kMax, prefix);
  ShortString<3> digits;
  IntToStr(number, digits.bytes, digits.kMax);
  StrCat(ValueNameBuf.bytes, ValueNameBuf.kMax, digits.bytes);
  StrCat(ValueNameBuf.bytes, ValueNameBuf.kMax, ShortLiteral("_").bytes);
  StrCat(ValueNameBuf.bytes, ValueNameBuf.kMax, suffix);
  return ValueNameBuf.bytes;
}

const std::uint8_t* GroupValueName(std::int32_t group, const std::uint8_t* suffix) {
  return MakeValueName(ShortLiteral("grp").bytes, group, suffix);
}

const std::uint8_t* ClockSourceValueName(std::int32_t source, const std::uint8_t* suffix) {
  return MakeValueName(ShortLiteral("csrc").bytes, source, suffix);
}

void ReadConfiguration(CardStruc* card) {
  TCardConfig* r = RecordOf(card);
  if (r == nullptr) {
    return;
  }
  // Card 0 is built when the driver loads, when every record is zero: the
  // words without a registry value keep nothing from an earlier load.
  if (card->number == 0) {
    CfgData = {};
  }
  const TCardConfig& d = DefaultConfig;
  r->StartApp = ReadBoolean(card, kStartApp.bytes, kStartAppDefault);
  r->MsgRate = ReadBoolean(card, kMsgRate.bytes, d.MsgRate);
  r->MsgDevConflict = ReadBoolean(card, kMsgDevConflict.bytes, d.MsgDevConflict);
  r->CardSync = ReadBoolean(card, kCardSync.bytes, d.CardSync);
  std::memcpy(r->RbtFile, d.RbtFile, sizeof r->RbtFile);
  for (std::int32_t g = 0; g < kConfigGroups; ++g) {
    TGroupConfig& gc = r->Groups[g];
    const TGroupConfig& dg = d.Groups[g];
    gc.RemoveDc = ReadBoolean(card, GroupValueName(g, kRemoveDc.bytes), dg.RemoveDc);
    gc.PlaySync = ReadBoolean(card, GroupValueName(g, kPlaySync.bytes), dg.PlaySync);
    gc.RecSync = ReadBoolean(card, GroupValueName(g, kRecSync.bytes), dg.RecSync);
    gc.GroupSync = ReadBoolean(card, GroupValueName(g, kGroupSync.bytes), dg.GroupSync);
    gc.PlaySyncBus = ReadBoolean(card, GroupValueName(g, kPlaySyncBus.bytes), dg.PlaySyncBus);
    gc.RecSyncBus = ReadBoolean(card, GroupValueName(g, kRecSyncBus.bytes), dg.RecSyncBus);
    gc.csrcInput = ReadWord(card, GroupValueName(g, kCsrcInput.bytes), dg.csrcInput);
    gc.csrcOutput = ReadWord(card, GroupValueName(g, kCsrcOutput.bytes), dg.csrcOutput);
  }
  for (std::int32_t c = 0; c < kConfigClockSources; ++c) {
    TClockSourceConfig& cc = r->ClockSources[c];
    const TClockSourceConfig& dc = d.ClockSources[c];
    cc.csrcSynced = ReadBoolean(card, ClockSourceValueName(c, kCsrcSynced.bytes), dc.csrcSynced);
    cc.csrcDefaultRate = ReadWord(card, ClockSourceValueName(c, kCsrcDefaultRate.bytes), dc.csrcDefaultRate);
  }
}

void SaveConfiguration(CardStruc* card) {
  const TCardConfig* r = RecordOf(card);
  if (r == nullptr || card->operational == 0) {
    return;
  }
  // The last card of the chain never stores CardSync: it has no card to join.
  if (card->next_card != nullptr) {
    WriteWord(card, kCardSync.bytes, r->CardSync);
  }
  WriteWord(card, kStartApp.bytes, r->StartApp);
  WriteWord(card, kMsgRate.bytes, r->MsgRate);
  WriteWord(card, kMsgDevConflict.bytes, r->MsgDevConflict);
  for (std::int32_t g = 0; g < kConfigGroups; ++g) {
    const TGroupConfig& gc = r->Groups[g];
    WriteWord(card, GroupValueName(g, kPlaySync.bytes), gc.PlaySync);
    WriteWord(card, GroupValueName(g, kRecSync.bytes), gc.RecSync);
    WriteWord(card, GroupValueName(g, kGroupSync.bytes), gc.GroupSync);
    WriteWord(card, GroupValueName(g, kPlaySyncBus.bytes), gc.PlaySyncBus);
    WriteWord(card, GroupValueName(g, kRecSyncBus.bytes), gc.RecSyncBus);
    WriteWord(card, GroupValueName(g, kRemoveDc.bytes), gc.RemoveDc);
    WriteWord(card, GroupValueName(g, kCsrcInput.bytes), gc.csrcInput);
    WriteWord(card, GroupValueName(g, kCsrcOutput.bytes), gc.csrcOutput);
    if (card->groups[g] != nullptr) {
      SaveVolumeConfiguration(card->groups[g]);
    }
  }
  for (std::int32_t c = 0; c < kConfigClockSources; ++c) {
    const TClockSourceConfig& cc = r->ClockSources[c];
    WriteWord(card, ClockSourceValueName(c, kCsrcSynced.bytes), cc.csrcSynced);
    WriteWord(card, ClockSourceValueName(c, kCsrcDefaultRate.bytes), cc.csrcDefaultRate);
  }
}

std::uint32_t DriverReconfigurable(CardStruc* card) {
  for (const CardStruc* c = card; c != nullptr; c = c->next_card) {
    if (c->open_device_count > 0) {
      return 0;
    }
  }
  return 1;
}

void DriverGetConfig(CardStruc* /*card*/, TCardConfigArray* out) { std::memcpy(out, &CfgData, sizeof CfgData); }

void DriverSetConfig(CardStruc* card, const TCardConfigArray* configs) {
  for (CardStruc* c = card; c != nullptr; c = c->next_card) {
    TCardConfig* r = RecordOf(c);
    if (r == nullptr) {
      continue;
    }
    if (configs != nullptr) {
      if (configs != &CfgData) {
        std::memcpy(r, &configs->Cards[c->number], sizeof *r);
      }
      ApplyRecord(c, *r);
    }
    if (c->operational != 0) {
      SaveConfiguration(c);
    }
  }
}

std::uint32_t ConfiguredClockSource(const TCardConfig& record, int group, std::uint8_t direction) {
  const TGroupConfig& gc = record.Groups[group];
  const TGroupConfig& dg = DefaultConfig.Groups[group];
  const std::int32_t index = direction == kDirectionInput ? gc.csrcInput : gc.csrcOutput;
  if (index >= 0 && index < kCardClockSources) {
    return static_cast<std::uint32_t>(index);
  }
  return static_cast<std::uint32_t>(direction == kDirectionInput ? dg.csrcInput : dg.csrcOutput);
}

std::uint32_t ConfiguredDefaultRate(const TCardConfig& record, int source) {
  const auto rate = static_cast<std::uint32_t>(record.ClockSources[source].csrcDefaultRate);
  if (RateFitsSource(rate, ClockSourceCaps[source])) {
    return rate;
  }
  return static_cast<std::uint32_t>(DefaultConfig.ClockSources[source].csrcDefaultRate);
}

}  // namespace zel44::core
