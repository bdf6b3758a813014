#include "kernel/core/card_configuration.h"

#include <atomic>
#include <cstring>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_tables.h"
#include "kernel/core/card_bringup.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/registry_values.h"

namespace zel44::core {

// The one buffer behind every built value name: the next MakeValueName call overwrites it, so a
// name must be used up before another is built.
ShortString<255> ValueNameBuf{};

namespace {

// StartApp takes its fallback from here; the other words read from the registry fall back to
// DefaultConfig.
constexpr std::int32_t kStartAppDefault = 1;

const auto kStartApp = short_literal("StartApp");
const auto kCardSync = short_literal("CardSync");
const auto kMsgRate = short_literal("MsgRate");
const auto kMsgDevConflict = short_literal("MsgDevConflict");
const auto kPlaySync = short_literal("PlaySync");
const auto kRecSync = short_literal("RecSync");
const auto kGroupSync = short_literal("GroupSync");
const auto kPlaySyncBus = short_literal("PlaySyncBus");
const auto kRecSyncBus = short_literal("RecSyncBus");
const auto kCsrcInput = short_literal("csrcInput");
const auto kCsrcOutput = short_literal("csrcOutput");
const auto kRemoveDc = short_literal("RemoveDc");
const auto kCsrcSynced = short_literal("csrcSynced");
const auto kCsrcDefaultRate = short_literal("csrcDefaultRate");

TCardConfig* record_of(const CardStruc* card) {
  return card->number < kMaxCards ? &CfgData.Cards[card->number] : nullptr;
}

std::int32_t read_word(CardStruc* card, const std::uint8_t* name, std::int32_t fallback) {
  return static_cast<std::int32_t>(ReadConfigDword(card, name, static_cast<std::uint32_t>(fallback)));
}

std::int32_t read_boolean(CardStruc* card, const std::uint8_t* name, std::int32_t fallback) {
  return read_word(card, name, fallback) != 0 ? 1 : 0;
}

void write_word(CardStruc* card, const std::uint8_t* name, std::int32_t value) {
  WriteConfigDword(card, name, static_cast<std::uint32_t>(value));
}

// The record's words go to the card's groups; the clock sources take theirs
// through the clock routing.
void apply_record(CardStruc* card, const TCardConfig& r) {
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
  StrCat(ValueNameBuf.bytes, ValueNameBuf.kMax, short_literal("_").bytes);
  StrCat(ValueNameBuf.bytes, ValueNameBuf.kMax, suffix);
  return ValueNameBuf.bytes;
}

const std::uint8_t* GroupValueName(std::int32_t group, const std::uint8_t* suffix) {
  return MakeValueName(short_literal("grp").bytes, group, suffix);
}

const std::uint8_t* ClockSourceValueName(std::int32_t source, const std::uint8_t* suffix) {
  return MakeValueName(short_literal("csrc").bytes, source, suffix);
}

void ReadConfiguration(CardStruc* card) {
  TCardConfig* r = record_of(card);
  if (r == nullptr) {
    return;
  }
  // Card 0 is built when the driver loads, when every record is zero: the
  // words without a registry value keep nothing from an earlier load.
  if (card->number == 0) {
    CfgData = {};
  }
  const TCardConfig& d = DefaultConfig;
  r->StartApp = read_boolean(card, kStartApp.bytes, kStartAppDefault);
  r->MsgRate = read_boolean(card, kMsgRate.bytes, d.MsgRate);
  r->MsgDevConflict = read_boolean(card, kMsgDevConflict.bytes, d.MsgDevConflict);
  r->CardSync = read_boolean(card, kCardSync.bytes, d.CardSync);
  std::memcpy(r->RbtFile, d.RbtFile, sizeof r->RbtFile);
  for (std::int32_t g = 0; g < kConfigGroups; ++g) {
    TGroupConfig& gc = r->Groups[g];
    const TGroupConfig& dg = d.Groups[g];
    gc.RemoveDc = read_boolean(card, GroupValueName(g, kRemoveDc.bytes), dg.RemoveDc);
    gc.PlaySync = read_boolean(card, GroupValueName(g, kPlaySync.bytes), dg.PlaySync);
    gc.RecSync = read_boolean(card, GroupValueName(g, kRecSync.bytes), dg.RecSync);
    gc.GroupSync = read_boolean(card, GroupValueName(g, kGroupSync.bytes), dg.GroupSync);
    gc.PlaySyncBus = read_boolean(card, GroupValueName(g, kPlaySyncBus.bytes), dg.PlaySyncBus);
    gc.RecSyncBus = read_boolean(card, GroupValueName(g, kRecSyncBus.bytes), dg.RecSyncBus);
    gc.csrcInput = read_word(card, GroupValueName(g, kCsrcInput.bytes), dg.csrcInput);
    gc.csrcOutput = read_word(card, GroupValueName(g, kCsrcOutput.bytes), dg.csrcOutput);
  }
  for (std::int32_t c = 0; c < kConfigClockSources; ++c) {
    TClockSourceConfig& cc = r->ClockSources[c];
    const TClockSourceConfig& dc = d.ClockSources[c];
    cc.csrcSynced = read_boolean(card, ClockSourceValueName(c, kCsrcSynced.bytes), dc.csrcSynced);
    cc.csrcDefaultRate = read_word(card, ClockSourceValueName(c, kCsrcDefaultRate.bytes), dc.csrcDefaultRate);
  }
}

void SaveConfiguration(CardStruc* card) {
  const TCardConfig* r = record_of(card);
  if (r == nullptr || card->operational == 0) {
    return;
  }
  // The last card of the chain never stores CardSync: it has no card to join.
  if (card->next_card != nullptr) {
    write_word(card, kCardSync.bytes, r->CardSync);
  }
  write_word(card, kStartApp.bytes, r->StartApp);
  write_word(card, kMsgRate.bytes, r->MsgRate);
  write_word(card, kMsgDevConflict.bytes, r->MsgDevConflict);
  for (std::int32_t g = 0; g < kConfigGroups; ++g) {
    const TGroupConfig& gc = r->Groups[g];
    write_word(card, GroupValueName(g, kPlaySync.bytes), gc.PlaySync);
    write_word(card, GroupValueName(g, kRecSync.bytes), gc.RecSync);
    write_word(card, GroupValueName(g, kGroupSync.bytes), gc.GroupSync);
    write_word(card, GroupValueName(g, kPlaySyncBus.bytes), gc.PlaySyncBus);
    write_word(card, GroupValueName(g, kRecSyncBus.bytes), gc.RecSyncBus);
    write_word(card, GroupValueName(g, kRemoveDc.bytes), gc.RemoveDc);
    write_word(card, GroupValueName(g, kCsrcInput.bytes), gc.csrcInput);
    write_word(card, GroupValueName(g, kCsrcOutput.bytes), gc.csrcOutput);
    if (card->groups[g] != nullptr) {
      SaveVolumeConfiguration(card->groups[g]);
    }
  }
  for (std::int32_t c = 0; c < kConfigClockSources; ++c) {
    const TClockSourceConfig& cc = r->ClockSources[c];
    write_word(card, ClockSourceValueName(c, kCsrcSynced.bytes), cc.csrcSynced);
    write_word(card, ClockSourceValueName(c, kCsrcDefaultRate.bytes), cc.csrcDefaultRate);
  }
}

// Looks from the given card to the end of the chain, so the answer covers the whole driver just
// when the first card is passed. A null card gives 1.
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
    TCardConfig* r = record_of(c);
    if (r == nullptr) {
      continue;
    }
    if (configs != nullptr) {
      if (configs != &CfgData) {
        std::memcpy(r, &configs->Cards[c->number], sizeof *r);
      }
      apply_record(c, *r);
    }
    if (c->operational != 0) {
      SaveConfiguration(c);
    }
  }
}

}  // namespace zel44::core
