#pragma once
// The configuration record of one card and the array of four that travels whole
// between the kernel driver, the wave driver library and the manager.
//
// 43 little-endian 32-bit words. Booleans are true when non-zero: user mode
// writes -1, the kernel stores 1 or 0 for what it reads from the registry.
#include <cstddef>
#include <cstdint>

namespace zel44 {

struct TGroupConfig {
  std::int32_t PlaySync;
  std::int32_t RecSync;
  std::int32_t GroupSync;
  std::int32_t PlaySyncBus;
  std::int32_t RecSyncBus;
  std::int32_t csrcInput;   // clock source index (0 to 2) of the group's inputs
  std::int32_t csrcOutput;  // clock source index (0 to 2) of the group's outputs
  std::int32_t RemoveDc;
};

struct TClockSourceConfig {
  std::int32_t csrcSynced;
  std::int32_t csrcDefaultRate;  // Hz
};

inline constexpr int kRbtFileUnits = 12;  // 11 characters and a terminating 0
inline constexpr int kConfigGroups = 2;   // 0 analog, 1 S/PDIF
inline constexpr int kConfigClockSources = 3;

struct TCardConfig {
  std::int32_t StartApp;
  std::int32_t CardSync;
  std::int32_t Reserved1[2];
  char16_t RbtFile[kRbtFileUnits];  // zero-padded UTF-16 bitstream file name
  std::int32_t MsgRate;
  std::int32_t MsgDevConflict;
  TGroupConfig Groups[kConfigGroups];
  TClockSourceConfig ClockSources[kConfigClockSources];
  std::int32_t WriteIsPlayCursor;
  std::int32_t Latency;
  std::int32_t RestrictedRate;
  std::int32_t RestrictedRes;
  std::int32_t Reserved2[5];
};

struct TCardConfigArray {
  TCardConfig Cards[4];
};

static_assert(sizeof(TGroupConfig) == 32);
static_assert(offsetof(TGroupConfig, PlaySync) == 0x00);
static_assert(offsetof(TGroupConfig, RecSync) == 0x04);
static_assert(offsetof(TGroupConfig, GroupSync) == 0x08);
static_assert(offsetof(TGroupConfig, PlaySyncBus) == 0x0C);
static_assert(offsetof(TGroupConfig, RecSyncBus) == 0x10);
static_assert(offsetof(TGroupConfig, csrcInput) == 0x14);
static_assert(offsetof(TGroupConfig, csrcOutput) == 0x18);
static_assert(offsetof(TGroupConfig, RemoveDc) == 0x1C);

static_assert(sizeof(TClockSourceConfig) == 8);
static_assert(offsetof(TClockSourceConfig, csrcSynced) == 0);
static_assert(offsetof(TClockSourceConfig, csrcDefaultRate) == 4);

static_assert(sizeof(TCardConfig) == 172);
static_assert(offsetof(TCardConfig, StartApp) == 0x00);
static_assert(offsetof(TCardConfig, CardSync) == 0x04);
static_assert(offsetof(TCardConfig, Reserved1) == 0x08);
static_assert(offsetof(TCardConfig, RbtFile) == 0x10);
static_assert(offsetof(TCardConfig, MsgRate) == 0x28);
static_assert(offsetof(TCardConfig, MsgDevConflict) == 0x2C);
static_assert(offsetof(TCardConfig, Groups) == 0x30);
static_assert(offsetof(TCardConfig, Groups) + sizeof(TGroupConfig) == 0x50);
static_assert(offsetof(TCardConfig, ClockSources) == 0x70);
static_assert(offsetof(TCardConfig, WriteIsPlayCursor) == 0x88);
static_assert(offsetof(TCardConfig, Latency) == 0x8C);
static_assert(offsetof(TCardConfig, RestrictedRate) == 0x90);
static_assert(offsetof(TCardConfig, RestrictedRes) == 0x94);
static_assert(offsetof(TCardConfig, Reserved2) == 0x98);

static_assert(sizeof(TCardConfigArray) == 688);

}  // namespace zel44
