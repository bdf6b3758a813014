#pragma once
// The library-wide state of one process: the wave-input and wave-output device
// records of four cards, how many cards are open, the kernel's control device and the
// library's copy of every card's configuration. Each process that loads the library
// has its own, and opens the kernel's devices for itself.
//
// Nothing here is locked: the multimedia system runs the enable, the disable and the
// opens and closes of a module one at a time, and the other calls only read.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "shared/card_config.h"
#include "shared/card_identity.h"
#include "shared/wave_open.h"

namespace zel44::wavedrv {

inline constexpr int kDevicesPerCard = kDevicesPerCardAndDirection;  // four analog pairs, then S/PDIF
inline constexpr int kDeviceRecords = kMaxCards * kDevicesPerCard;

inline constexpr std::uint8_t kDirectionInput = 0;
inline constexpr std::uint8_t kDirectionOutput = 1;
inline constexpr std::uint8_t kGroupAnalog = 0;
inline constexpr std::uint8_t kGroupSpdif = 1;

// A kernel device name as the kernel hands it out: a length byte and up to 63
// characters.
struct TShortString {
  std::uint8_t Length = 0;
  char Text[63] = {};
  std::string_view view() const { return {Text, Length}; }
};
static_assert(sizeof(TShortString) == 64);

// One open of a wave device (the wave messages own its content).
struct TWaveInstance;
using TInstanceList = std::vector<TWaveInstance*>;

struct TWaveDevice {
  std::uint8_t direction = 0;  // kDirectionInput, kDirectionOutput
  std::uint8_t group = 0;      // kGroupAnalog, kGroupSpdif: selects the capability record
  std::uint16_t index = 0;     // card x 5 + position
  TShortString name;           // fetched from the kernel when the device is opened
  DWORD_PTR devNode = 0;       // of the last open description received
  TWaveOpenFormat format{};    // of the last successful streaming open
  std::int32_t actualRate = 0; // reported in the mailbox of the last open request
  std::unique_ptr<TInstanceList> instances;  // every current open, streaming and control-only
  HANDLE handle = nullptr;     // the kernel's wave device, opened for overlapped use
};

// Number of cards whose devices are open, 0 to 4; device identifiers below
// NumCards x 5 exist for the multimedia system.
extern std::int32_t NumCards;
// Indexed by device index: card x 5 + position.
extern TWaveDevice InputDevices[kDeviceRecords];
extern TWaveDevice OutputDevices[kDeviceRecords];
// The kernel's control device: 0 at load, -1 once closed.
extern HANDLE ControlHandle;
// Read when an enable succeeds and at every get-configuration, replaced at every
// successful set-configuration; the open path reads the message switches from it.
extern TCardConfigArray ConfigCopy;

inline int card_of(const TWaveDevice& device) { return device.index / kDevicesPerCard; }

}  // namespace zel44::wavedrv
