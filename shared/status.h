#pragma once
// The one status-code space of the three deliverables: 1 success, negative an
// error, -52 to -54 warnings (the device opened, but runs at another rate than
// asked). In a list of card statuses 0 means "no card here".
#include <cstdint>

namespace zel44 {

using Status = std::int32_t;

inline constexpr Status STATUS_OK = 1;
inline constexpr Status CARD_ABSENT = 0;  // in a card status list: no card (and none behind it)

inline constexpr Status ERR_NO_MEMORY = -1;
inline constexpr Status ERR_RBT_READ = -2;
inline constexpr Status ERR_RBT_NOT_FOUND = -3;
inline constexpr Status ERR_TIMER = -4;
inline constexpr Status ERR_BUSY = -5;
inline constexpr Status ERR_CONFIG_LOCKED = -6;
inline constexpr Status ERR_REGISTRY = -7;
inline constexpr Status ERR_NO_CARD = -8;
inline constexpr Status ERR_NOT_LOADED = -17;
inline constexpr Status ERR_CONTROL_OPEN = -18;
inline constexpr Status ERR_DEVICE_OPEN = -19;
inline constexpr Status ERR_KERNEL_EVENT = -20;
inline constexpr Status ERR_PLAY_COUNTER_RESET = -21;
inline constexpr Status ERR_PLAY_COUNTER_STOPPED = -22;
inline constexpr Status ERR_RECORD_COUNTER_RESET = -23;
inline constexpr Status ERR_RECORD_COUNTER_STOPPED = -24;
inline constexpr Status ERR_IRQ_CONNECT = -25;
inline constexpr Status ERR_NO_INTERRUPT = -26;
inline constexpr Status ERR_VERSION = -27;
inline constexpr Status ERR_DIRECTSOUND = -28;
inline constexpr Status ERR_MIDI = -29;
inline constexpr Status ERR_FPGA = -30;
inline constexpr Status ERR_CARD_MEMORY = -31;
inline constexpr Status ERR_IO = -49;
inline constexpr Status ERR_ALREADY_OPEN = -50;
inline constexpr Status ERR_RATE_CONFLICT = -51;
inline constexpr Status ERR_RATE_MISMATCH = -52;
inline constexpr Status ERR_NO_LOCK = -53;
inline constexpr Status ERR_EXTERNAL_RATE = -54;
inline constexpr Status ERR_SPDIF_DIRECTION = -55;
inline constexpr Status ERR_THREAD = -56;
inline constexpr Status ERR_EVENT_CREATE = -57;
inline constexpr Status ERR_EVENT_OPEN = -58;
inline constexpr Status ERR_EVENT_WAIT = -59;
inline constexpr Status ERR_ADAT_MONITOR = -60;
inline constexpr Status ERR_NO_RWP = -61;

// The open succeeded at another rate than asked.
constexpr bool is_rate_warning(Status s) { return s <= ERR_RATE_MISMATCH && s >= ERR_EXTERNAL_RATE; }

// What an open's caller may treat as "the device is open".
constexpr bool is_open_success(Status s) { return s == STATUS_OK || is_rate_warning(s); }

}  // namespace zel44
