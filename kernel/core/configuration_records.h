#pragma once
// The cards' configuration records (CfgData), their defaults, and what a
// record says about a card's clocks. The registry side and the applying of a
// record are card_configuration.h; the clock sources read their routing and
// default rates from here.
#include <cstdint>

#include "shared/card_config.h"

namespace zel44::core {

// The four cards' records, indexed by card number; all zero when the driver is
// loaded, and zero for every card never found.
extern TCardConfigArray CfgData;

inline constexpr std::uint32_t kMaxCards = 4;

// The defaults of CardSync, RbtFile, MsgRate, MsgDevConflict, both groups and
// the three clock sources. StartApp's default 1 is ReadConfiguration's; the
// words without a registry value have no default.
inline constexpr TCardConfig DefaultConfig = {
    .StartApp = 0,
    .CardSync = 0,
    .Reserved1 = {},
    .RbtFile = u"Zel44dp.rbt",
    .MsgRate = 0,
    .MsgDevConflict = 0,
    .Groups = {{.PlaySync = 1, .RecSync = 1, .GroupSync = 1, .PlaySyncBus = 0, .RecSyncBus = 0, .csrcInput = 0,
                .csrcOutput = 0, .RemoveDc = 1},
               {.PlaySync = 1, .RecSync = 1, .GroupSync = 1, .PlaySyncBus = 0, .RecSyncBus = 0, .csrcInput = 2,
                .csrcOutput = 1, .RemoveDc = 0}},
    .ClockSources = {{.csrcSynced = 0, .csrcDefaultRate = 44100},
                     {.csrcSynced = 0, .csrcDefaultRate = 44100},
                     {.csrcSynced = 1, .csrcDefaultRate = 0}},
    .WriteIsPlayCursor = 0,
    .Latency = 0,
    .RestrictedRate = 0,
    .RestrictedRes = 0,
    .Reserved2 = {},
};

// The clock source a group's inputs or outputs use by the card's record. An
// index the card has no source for gives the group's default source; the
// record keeps the word as it came.
std::uint32_t configured_clock_source(const TCardConfig& record, int group, std::uint8_t direction);

// The default rate of a clock source by the card's record. A rate the source
// cannot take gives the source's rate of DefaultConfig, so nothing outside a
// source's limits ever reaches its rate handler as a default; the record keeps
// the word as it came.
std::uint32_t configured_default_rate(const TCardConfig& record, int source);

}  // namespace zel44::core
