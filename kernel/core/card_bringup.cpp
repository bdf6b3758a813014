#include "kernel/core/card_bringup.h"

#include <atomic>
#include <cstring>

#include "kernel/core/card_registers.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/group_handlers.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/kernel_strings.h"

namespace zel44::core {

namespace {

constexpr std::uint32_t kSettleMs = 10;         // after the reset pulse and after the last bit
constexpr std::uint32_t kReadyPollMs = 5;
constexpr std::uint32_t kReadyPolls = 20;
constexpr std::uint32_t kInterruptCheckMs = 15;
constexpr std::uint32_t kBlockWords = 256;      // 1 KB
constexpr std::uint32_t kMemoryBlocks = kCardMemoryBytes / (4 * kBlockWords);

std::uint32_t name_units(const char16_t* name) {
  std::uint32_t n = 0;
  while (n < kBitstreamNameUnits && name[n] != 0) {
    ++n;
  }
  return n;
}

bool group_busy(const GroupStruc* group) {
  return group->active != 0 &&
         (group->recording != 0 || group->record_stopped != 0 || group->playing != 0 || group->play_paused != 0);
}

// A load that failed reading its file (before the FPGA was touched).
bool file_error(Status status) {
  return status == ERR_NO_MEMORY || status == ERR_RBT_READ || status == ERR_RBT_NOT_FOUND;
}

}  // namespace

void ResetFpga(CardStruc* card) {
  std::uint32_t* control = card_register(card, kBridgeWindow, kBridgeControl);
  std::uint32_t value = read_register(control);
  if (value == 0) {
    value = kFallbackBridgeControl;
    card->fallback = 1;
  }
  write_register(control, value | kLocalReset);
  write_register(control, value & ~kLocalReset);
  hws_InitPciController(card);
  card->fpga_loaded = 0;
}

void ShiftRbtText(CardStruc* card, const std::uint8_t* text, std::uint32_t length) {
  std::uint32_t* port = card_register(card, kFpgaWindow, kConfigDataPort);
  for (std::uint32_t i = 0; i < length; ++i) {
    if (text[i] == '0') {
      write_register(port, kConfigBit0);
    } else if (text[i] == '1') {
      write_register(port, kConfigBit1);
    }
    // The port is read back after every byte, bit or not; the value means nothing.
    static_cast<void>(read_register(port));
  }
  kwSleep(kSettleMs);
}

std::uint32_t FpgaReady(CardStruc* card) {
  return (read_register(card_register(card, kBridgeWindow, kBridgeIntCsr)) & kLocalInterrupt) != 0 ? 1 : 0;
}

std::uint32_t WaitFpgaReady(CardStruc* card) {
  if (card->fallback != 0) {
    return 1;
  }
  // The ready line is the interrupt status too: no interrupt while it is polled.
  DisableInterrupt(card);
  std::uint32_t waits = 0;
  while (FpgaReady(card) == 0 && waits < kReadyPolls) {
    kwSleep(kReadyPollMs);
    ++waits;
  }
  EnableInterrupt(card);
  return waits < kReadyPolls ? 1 : 0;
}

Status LoadRbt(CardStruc* card, const char16_t* name) {
  char16_t units[kBitstreamNameUnits];
  std::memcpy(units, name, sizeof units);
  UnicodeString file{static_cast<std::uint16_t>(2 * name_units(units)), static_cast<std::uint16_t>(sizeof units),
                     units};
  std::uint8_t* text = nullptr;
  std::uint32_t size = 0;
  const Status read = ReadRbtFile(&file, &text, &size);
  if (read != STATUS_OK) {
    return read;
  }
  ResetFpga(card);
  kwSleep(kSettleMs);
  ShiftRbtText(card, text, size);
  std::memcpy(card->bitstream_name, units, sizeof units);
  card->fpga_loaded = WaitFpgaReady(card);
  ReleaseMemory(&text);
  return card->fpga_loaded != 0 ? STATUS_OK : ERR_FPGA;
}

std::uint32_t TestCardMemory(CardStruc* card) {
  std::uint32_t pattern[kBlockWords];
  for (std::uint32_t i = 0; i < kBlockWords; ++i) {
    pattern[i] = memory_pattern_word(i);
  }
  // Every block is written before any is read back, so a fault that aliases
  // one block onto another shows.
  for (std::uint32_t b = 0; b < kMemoryBlocks; ++b) {
    write_register_buffer(card_register(card, kCardMemoryWindow, b * 4 * kBlockWords, kBlockWords), pattern,
                          kBlockWords);
  }
  std::uint32_t back[kBlockWords];
  for (std::uint32_t b = 0; b < kMemoryBlocks; ++b) {
    read_register_buffer(card_register(card, kCardMemoryWindow, b * 4 * kBlockWords, kBlockWords), back, kBlockWords);
    if (std::memcmp(back, pattern, sizeof pattern) != 0) {
      return 0;
    }
  }
  return 1;
}

void ClearCardMemory(CardStruc* card) {
  const std::uint32_t zeros[kBlockWords] = {};
  for (std::uint32_t b = 0; b < kMemoryBlocks; ++b) {
    write_register_buffer(card_register(card, kCardMemoryWindow, b * 4 * kBlockWords, kBlockWords), zeros, kBlockWords);
  }
}

void InitGroups(CardStruc* card) {
  for (GroupStruc* group : card->groups) {
    if (group->handlers.InitGroup != nullptr) {
      group->handlers.InitGroup(group);
    }
  }
}

void ReInitGroups(CardStruc* card) {
  for (GroupStruc* group : card->groups) {
    if (group->active != 0 && group->handlers.ReInitGroup != nullptr) {
      group->handlers.ReInitGroup(group);
    }
  }
}

bool SameRbtName(const char16_t* a, const char16_t* b) {
  return std::memcmp(a, b, kBitstreamNameUnits * sizeof(char16_t)) == 0;
}

void hws_SetGroupsActive(CardStruc* card, std::uint32_t flag) {
  // The DPC reads the flag without a lock on another processor.
  for (GroupStruc* group : card->groups) {
    std::atomic_ref<std::uint32_t>(group->active).store(flag, std::memory_order_release);
  }
}

Status EnableCard(CardStruc* card) {
  if (card == nullptr) {
    return ERR_NO_CARD;
  }
  if (card->operational != 0) {
    return STATUS_OK;
  }
  const Status loaded = LoadRbt(card, card->bitstream_name);
  if (loaded != STATUS_OK) {
    return loaded;
  }
  if (TestCardMemory(card) == 0) {
    return ERR_CARD_MEMORY;
  }
  ClearCardMemory(card);
  card->came_up = 1;
  hws_SetGroupsActive(card, 1);
  SetClockRouting(card);
  InitGroups(card);
  return STATUS_OK;
}

void DisableCard(CardStruc* /*card*/) {}

std::uint32_t CheckInterrupt(CardStruc* card) {
  // The interrupt routine counts on another processor.
  std::atomic_ref<std::uint32_t> count(card->interrupt_count);
  const std::uint32_t before = count.load(std::memory_order_acquire);
  kwSleep(kInterruptCheckMs);
  return count.load(std::memory_order_acquire) != before ? 1 : 0;
}

Status ChangeRbt(CardStruc* card, const char16_t* name) {
  if (name[0] == 0) {
    return STATUS_OK;
  }
  // The same name is no change only while the FPGA holds it: after a load that
  // was not ready the same name must load again, not report a dead card as
  // switched.
  if (SameRbtName(name, card->bitstream_name) && card->fpga_loaded != 0) {
    return STATUS_OK;
  }
  for (const GroupStruc* group : card->groups) {
    if (group_busy(group)) {
      return ERR_BUSY;
    }
  }
  hws_SetGroupsActive(card, 0);
  const Status loaded = LoadRbt(card, name);
  if (loaded != STATUS_OK) {
    // A file that could not be read left the FPGA with the bitstream it had:
    // the card goes on working in its old direction.
    if (file_error(loaded) && card->fpga_loaded != 0) {
      hws_SetGroupsActive(card, 1);
    }
    return loaded;
  }
  hws_SetGroupsActive(card, 1);
  hws_RefreshControl(card);
  SetClockRouting(card);
  ReInitGroups(card);
  return STATUS_OK;
}

Status hws_EnterDevice(DevStruc* device) {
  GroupStruc* group = device->group;
  if (group->index != kGroupSpdif) {
    return STATUS_OK;
  }
  const DevStruc* other =
      device->direction == kDirectionInput ? group->outputs[device->index] : group->inputs[device->index];
  if (other != nullptr && other->open != 0) {
    return ERR_SPDIF_DIRECTION;
  }
  return ChangeRbt(group->card, device->bitstream_name);
}

void hws_LeaveDevice(DevStruc* /*device*/) {}

void hws_OnClose(DevStruc* device) {
  GroupStruc* group = device->group;
  if (group->index == kGroupSpdif && device->direction == kDirectionOutput && group->input_meter_count > 0) {
    static_cast<void>(ChangeRbt(group->card, group->inputs[0]->bitstream_name));
  }
}

std::uint32_t hws_EnterClockChanges(CardStruc* /*card*/) { return 0; }
void hws_LeaveClockChanges(CardStruc* /*card*/) {}

}  // namespace zel44::core
