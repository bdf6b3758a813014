#include "wavedrv/kernel_link.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "shared/dev_caps.h"
#include "wavedrv/device_io.h"
#include "wavedrv/reg_inf.h"

namespace zel44::wavedrv {

std::int32_t NumCards = 0;
TWaveDevice InputDevices[kDeviceRecords];
TWaveDevice OutputDevices[kDeviceRecords];
HANDLE ControlHandle = nullptr;
TCardConfigArray ConfigCopy{};

namespace {

// The kernel lists, per card, its card device and five wave inputs and five wave
// outputs.
constexpr std::size_t kCardListEntries = 1 + 2 * kDevicesPerCard;

bool sorts_before(const std::u16string& a, const std::u16string& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
}

}  // namespace

bool InitDevTables() {
  for (TWaveDevice& d : InputDevices) d = TWaveDevice{};
  for (TWaveDevice& d : OutputDevices) d = TWaveDevice{};
  int next_input = 0;
  int next_output = 0;
  // The next `count` records of a table, in order, for one group.
  auto take = [](TWaveDevice* table, int& next, std::uint32_t count, std::uint8_t direction, int group) {
    for (std::uint32_t i = 0; i < count; ++i) {
      TWaveDevice& d = table[next];
      d.direction = direction;
      d.group = static_cast<std::uint8_t>(group);
      d.index = static_cast<std::uint16_t>(next++);
      d.instances.reset(new (std::nothrow) TInstanceList);
      if (!d.instances) return false;
    }
    return true;
  };
  for (int card = 0; card < kMaxCards; ++card) {
    for (int group = 0; group < kGroupCount; ++group) {
      const GroupCapsEntry& caps = GlobCaps.GlobGroupCaps[group];
      if (!take(InputDevices, next_input, caps.InputCount, kDirectionInput, group) ||
          !take(OutputDevices, next_output, caps.OutputCount, kDirectionOutput, group)) {
        return false;
      }
    }
  }
  return true;
}

bool IsValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void CloseHandleAndInvalidate(HANDLE& handle) {
  if (IsValidHandle(handle) && CloseHandle(handle)) handle = INVALID_HANDLE_VALUE;
}

HANDLE OpenKernelDevice(const std::u16string& name, DWORD flags, Status& status) {
  const std::u16string path = u"\\\\.\\" + name;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  status = IsValidHandle(handle) ? STATUS_OK : ERR_DEVICE_OPEN;
  return handle;
}

Status OpenControlDevice(TDriverStatus& status_list) {
  try {
    std::unique_ptr<TRegInf> registry(new (std::nothrow) TRegInf);
    if (!registry) return ERR_NO_MEMORY;
    if (!registry->OpenKey(std::u16string(kServiceKeyPath) + u"\\Parameters\\Devices")) return ERR_NOT_LOADED;
    std::vector<std::u16string> names;
    registry->ReadValueNames(names);

    Status result = STATUS_OK;
    if (names.empty()) {
      result = ERR_CONTROL_OPEN;
    } else {
      Status opened = STATUS_OK;
      ControlHandle = OpenKernelDevice(names.front(), 0, opened);
      if (opened != STATUS_OK) result = ERR_CONTROL_OPEN;
    }
    // A control device that answers neither its version nor the card status cannot
    // be used: its handle goes again.
    std::uint16_t version = 0;
    if (result == STATUS_OK && !sys_get_version(version)) {
      result = ERR_CONTROL_OPEN;
      CloseHandleAndInvalidate(ControlHandle);
    } else if (result == STATUS_OK && version != kDriverVersion) {
      result = ERR_VERSION;
    }
    if (result == STATUS_OK && !sys_get_card_status(status_list)) {
      result = ERR_CONTROL_OPEN;
      CloseHandleAndInvalidate(ControlHandle);
    }
    for (int slot = 0; slot < kMaxCards && result == STATUS_OK && status_list.Cards[slot] != CARD_ABSENT; ++slot) {
      result = status_list.Cards[slot];
      if (result == STATUS_OK) result = OpenCardDevices(NumCards);
      if (result == STATUS_OK) ++NumCards;
    }
    // Once one card is open, later failures are forgiven: the caller still sees each
    // card's status in the list.
    if (result != STATUS_OK && NumCards > 0) result = STATUS_OK;
    return result;
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}

Status OpenCardDevices(int card) {
  try {
    std::unique_ptr<TRegInf> registry(new (std::nothrow) TRegInf);
    if (!registry) return ERR_NO_MEMORY;
    if (!registry->OpenCardDevicesKey(card)) return ERR_REGISTRY;
    std::vector<std::u16string> names;
    registry->ReadValueNames(names);
    // The kernel's names differ only in the kind word and a three-digit number in
    // creation order, so sorted without regard to case they give the card device,
    // then the five inputs, then the five outputs, each in creation order. A list with
    // a name missing would put every later device into the wrong slot.
    std::stable_sort(names.begin(), names.end(), sorts_before);
    Status result = names.size() < kCardListEntries ? ERR_REGISTRY : STATUS_OK;
    for (int position = 0; position < kDevicesPerCard && result == STATUS_OK; ++position) {
      TWaveDevice& device = InputDevices[card * kDevicesPerCard + position];
      device.handle = OpenKernelDevice(names[static_cast<std::size_t>(1 + position)], FILE_FLAG_OVERLAPPED, result);
      if (result == STATUS_OK) read_kernel_name(device.handle, device.name);
    }
    for (int position = 0; position < kDevicesPerCard && result == STATUS_OK; ++position) {
      TWaveDevice& device = OutputDevices[card * kDevicesPerCard + position];
      device.handle = OpenKernelDevice(names[static_cast<std::size_t>(1 + kDevicesPerCard + position)],
                                       FILE_FLAG_OVERLAPPED, result);
      if (result == STATUS_OK) read_kernel_name(device.handle, device.name);
    }
    registry->ReopenServiceKey();
    return result;
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}

void CloseCardDevices(int card) {
  for (int position = 0; position < kDevicesPerCard; ++position) {
    CloseHandleAndInvalidate(InputDevices[card * kDevicesPerCard + position].handle);
    CloseHandleAndInvalidate(OutputDevices[card * kDevicesPerCard + position].handle);
  }
}

void CloseAllDevices() {
  for (int card = 0; card < kMaxCards; ++card) CloseCardDevices(card);
  CloseHandleAndInvalidate(ControlHandle);
  NumCards = 0;
}

bool ControlDeviceValid() { return IsValidHandle(ControlHandle); }

TWaveDevice* FindWaveDevice(std::uint32_t direction, std::uint32_t id) {
  TWaveDevice* table = direction == kDirectionInput    ? InputDevices
                       : direction == kDirectionOutput ? OutputDevices
                                                       : nullptr;
  if (table == nullptr || id >= static_cast<std::uint32_t>(NumCards) * kDevicesPerCard) return nullptr;
  return &table[id];
}

void ReleaseInstanceLists() {
  for (TWaveDevice& d : InputDevices) d.instances.reset();
  for (TWaveDevice& d : OutputDevices) d.instances.reset();
}

}  // namespace zel44::wavedrv
