/*
 * Creates, names, records and deletes the driver's device objects, and starts each card's model
 * once its devices exist. A constant template is copied for each device; SoundCreateDevice finds a
 * free number, creates the device and its symbolic link, and the copy then belongs to the device
 * until delete_sound_device. Card devices fill context->device_slots in a fixed order, and
 * RegisterDeviceContext later ties hardware records to them purely by position, so the order of
 * creation matters. The name of each device is also written to a volatile "Devices" registry key.
 * The strings are paged, so this work cannot run at dispatch level.
 */
#include "kernel/frame/sound_devices.h"

#include "kernel/core/card_init.h"
#include "kernel/frame/card_discovery.h"
#include "kernel/frame/control_dispatch.h"
#include "kernel/frame/device_dispatch.h"
#include "kernel/frame/frame_routines.h"
#include "kernel/frame/sound_dispatch.h"
#include "kernel/frame/wave_interrupt.h"

namespace zel44::frame {

namespace {

// The last number tried, not a count: 0 to 100 gives 101 possible names for each template.
constexpr ULONG kLastDeviceNumber = 100;
constexpr char16_t kDevicePrefix[] = u"\\Device\\";
constexpr char16_t kDosPrefix[] = u"\\DosDevices\\";
constexpr char16_t kDevicesKey[] = u"\\Devices";
// Without the terminator: 18 bytes / 2 - 1 = 8 units, the length of "\Device\". bare_name skips
// this many units, so each template's name must begin with that prefix.
constexpr USHORT kDevicePrefixUnits = sizeof kDevicePrefix / sizeof kDevicePrefix[0] - 1;

constexpr SoundDeviceInit kControlDevice = {FILE_DEVICE_SOUND,     kKindControl, u"\\Device\\Zel44Sys",
                                            nullptr,               WaveExclusionHandler,
                                            DrvSysDispatchHandler, DO_DIRECT_IO};
// The only template with a DPC routine and the only one without an exclusion handler. It shares
// its kind with the control device, so the kind alone does not tell the two apart.
constexpr SoundDeviceInit kCardDevice = {FILE_DEVICE_SOUND, kKindControl,        u"\\Device\\Zel44Crd",
                                         DeferredIntHandler, nullptr,            CardDispatchHandler,
                                         DO_DIRECT_IO};
constexpr SoundDeviceInit kWaveInDevice = {FILE_DEVICE_WAVE_IN,   kKindWaveIn, u"\\Device\\Zel44WaveIn",
                                           nullptr,               WaveExclusionHandler,
                                           DeviceDispatchHandler, DO_DIRECT_IO};
constexpr SoundDeviceInit kWaveOutDevice = {FILE_DEVICE_WAVE_OUT,  kKindWaveOut, u"\\Device\\Zel44WaveOut",
                                            nullptr,               WaveExclusionHandler,
                                            DeviceDispatchHandler, DO_DIRECT_IO};

USHORT units(PCWSTR s) {
  USHORT n = 0;
  while (s[n] != 0) {
    ++n;
  }
  return n;
}

// The name less "\Device\".
PCWSTR bare_name(PCWSTR prototype) { return prototype + kDevicePrefixUnits; }

// The copy is needed because delete_sound_device frees a device's description; the constant
// templates themselves must never reach free_init.
SoundDeviceInit* copy_init(const SoundDeviceInit& init) {
  auto* copy = static_cast<SoundDeviceInit*>(AllocateMemory(sizeof(SoundDeviceInit)));
  if (copy != nullptr) {
    *copy = init;
  }
  return copy;
}

// ReleaseMemory gets the address of a local pointer, so the caller's own pointer is not changed
// and has to be cleared by the caller if it lives on.
void free_init(SoundDeviceInit* init) {
  void* block = init;
  ReleaseMemory(&block);
}

// An empty counted string of `bytes` in a paged buffer.
NTSTATUS new_string(SIZE_T bytes, PUNICODE_STRING out) {
  out->Length = 0;
  out->MaximumLength = 0;
  out->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kDriverPoolTag));
  if (out->Buffer == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  out->MaximumLength = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

// A new counted string of `a` + `b`, with room for the terminator.
NTSTATUS join_strings(PCUNICODE_STRING a, PCWSTR b, PUNICODE_STRING out) {
  // Length is already in bytes while units() counts characters, hence the doubling: a path of 100
  // bytes and "\Devices" need 100 + 16 + 2 = 118. The appends below cannot run out of room, so
  // their results are not looked at.
  const NTSTATUS status = new_string(a->Length + 2 * static_cast<SIZE_T>(units(b)) + 2, out);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  RtlAppendUnicodeStringToString(out, a);
  RtlAppendUnicodeToString(out, b);
  return STATUS_SUCCESS;
}

NTSTATUS open_key(PUNICODE_STRING path, ACCESS_MASK access, HANDLE* key) {
  OBJECT_ATTRIBUTES attributes;
  // A kernel handle is valid in any process context and out of reach of user mode.
  InitializeObjectAttributes(&attributes, path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  return ZwOpenKey(key, access, &attributes);
}

// The value name of a device in a "Devices" list: its name less "\Device\".
NTSTATUS device_value_name(const SoundDeviceInfo* info, PUNICODE_STRING out) {
  return SoundCreateDeviceName(u"", bare_name(info->init_record->prototype_name), info->name_number, out);
}

NTSTATUS device_link_name(PCWSTR prototype, ULONG number, PUNICODE_STRING out) {
  return SoundCreateDeviceName(kDosPrefix, bare_name(prototype), number, out);
}

}  // namespace

const SoundDeviceInit& device_template(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Control:
      return kControlDevice;
    case DeviceKind::Card:
      return kCardDevice;
    case DeviceKind::WaveIn:
      return kWaveInDevice;
    case DeviceKind::WaveOut:
      // Wave out leaves the switch for the common return, which also gives every path through the
      // function a result.
      break;
  }
  return kWaveOutDevice;
}

// Accepts a string that was never filled, and resets it, so a second call does nothing.
void free_string(PUNICODE_STRING string) {
  if (string->Buffer != nullptr) {
    ExFreePool(string->Buffer);
  }
  string->Buffer = nullptr;
  string->Length = 0;
  string->MaximumLength = 0;
}

// Joins prefix, name and a three-digit number: "\Device\Zel44WaveIn" with 7 becomes
// "\Device\Zel44WaveIn007". The 12 extra bytes cover the digits (6) and the terminator (2), with 4
// to spare. The caller frees the result with free_string.
NTSTATUS SoundCreateDeviceName(PCWSTR prefix, PCWSTR name, ULONG number, PUNICODE_STRING out) {
  const NTSTATUS status = new_string(2 * (static_cast<SIZE_T>(units(prefix)) + units(name)) + 12, out);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  RtlAppendUnicodeToString(out, prefix);
  RtlAppendUnicodeToString(out, name);
  // Only the last three decimal digits are kept: 42 gives 0, 4, 2. The numbers used here end at
  // 100, so no two of them share a name.
  const WCHAR digits[] = {static_cast<WCHAR>(u'0' + number / 100 % 10), static_cast<WCHAR>(u'0' + number / 10 % 10),
                          static_cast<WCHAR>(u'0' + number % 10), 0};
  RtlAppendUnicodeToString(out, digits);
  // Length counts bytes, so half of it is the index just behind the last digit.
  out->Buffer[out->Length / 2] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS SoundOpenDevicesKey(PCUNICODE_STRING path, HANDLE* key) {
  UNICODE_STRING devices_path{};
  NTSTATUS status = join_strings(path, kDevicesKey, &devices_path);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &devices_path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                             nullptr);
  ULONG disposition = 0;
  // Opens the key when it exists and creates it otherwise; either will do, so the disposition is
  // not examined. Being volatile, the key is gone after a restart and the list does not carry over
  // old devices.
  status = ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_VOLATILE, &disposition);
  free_string(&devices_path);
  return status;
}

// Does what it can and reports nothing: a path that was never set or a key that cannot be opened
// simply ends the work.
void delete_devices_key(PCUNICODE_STRING path) {
  if (path->Buffer == nullptr) {
    return;
  }
  UNICODE_STRING devices_path{};
  if (!NT_SUCCESS(join_strings(path, kDevicesKey, &devices_path))) {
    return;
  }
  HANDLE key = nullptr;
  if (NT_SUCCESS(open_key(&devices_path, DELETE, &key))) {
    // The key is only marked for deletion here and disappears when its last handle is closed.
    ZwDeleteKey(key);
    ZwClose(key);
  }
  free_string(&devices_path);
}

NTSTATUS SoundSaveDeviceName(PCUNICODE_STRING path, const SoundDeviceInfo* info) {
  UNICODE_STRING value_name{};
  NTSTATUS status = device_value_name(info, &value_name);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  HANDLE key = nullptr;
  status = SoundOpenDevicesKey(path, &key);
  if (NT_SUCCESS(status)) {
    // Widened to a ULONG so that the data has the four bytes that REG_DWORD calls for.
    ULONG kind = info->kind;
    status = ZwSetValueKey(key, &value_name, 0, REG_DWORD, &kind, sizeof kind);
    ZwClose(key);
  }
  free_string(&value_name);
  return status;
}

// On success the device keeps `init`; on failure it remains the caller's to free, which
// create_from_init relies on.
NTSTATUS SoundCreateDevice(SoundDeviceInit* init, PDRIVER_OBJECT driver, PVOID hardware_context,
                           DriverContext* context, PDEVICE_OBJECT* device) {
  *device = nullptr;
  ULONG number = 0;
  for (;; ++number) {
    if (number > kLastDeviceNumber) {
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    UNICODE_STRING name{};
    NTSTATUS status = SoundCreateDeviceName(u"", init->prototype_name, number, &name);
    if (!NT_SUCCESS(status)) {
      return status;
    }
    status = IoCreateDevice(driver, sizeof(SoundDeviceInfo), &name, init->device_type, 0, FALSE, device);
    free_string(&name);
    // Any failure, not just a name already taken, moves on to the next number. A lasting error
    // therefore ends the loop only after number 100, and the caller sees
    // STATUS_INSUFFICIENT_RESOURCES in its place.
    if (NT_SUCCESS(status)) {
      break;
    }
    *device = nullptr;
  }
  PDEVICE_OBJECT d = *device;
  // OR-ed in, so that the flags IoCreateDevice has set are kept.
  d->Flags |= init->device_flags;
  d->AlignmentRequirement = 0;
  if (init->dpc_routine != nullptr) {
    KeInitializeDpc(&d->Dpc, init->dpc_routine, d);
  }
  SoundDeviceInfo* info = device_info(d);
  RtlZeroMemory(info, sizeof *info);

  UNICODE_STRING name{};
  UNICODE_STRING link{};
  // Built a second time because the loop freed its copy; the link needs it as its target.
  NTSTATUS status = SoundCreateDeviceName(u"", init->prototype_name, number, &name);
  if (NT_SUCCESS(status)) {
    status = device_link_name(init->prototype_name, number, &link);
  }
  if (NT_SUCCESS(status)) {
    status = IoCreateSymbolicLink(&link, &name);
  }
  // Reached on success and failure alike. A string that was never built is still all zero, and
  // freeing it does nothing.
  free_string(&name);
  free_string(&link);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(d);
    *device = nullptr;
    return status;
  }
  // Filled in only once the link exists, so link_created is true for no device whose link failed.
  info->hardware_context = hardware_context;
  info->kind = init->kind;
  info->name_number = static_cast<UCHAR>(number);
  info->driver_context = context;
  info->init_record = init;
  info->link_created = TRUE;
  return STATUS_SUCCESS;
}

// The order matters: the link's name is rebuilt from the init record, so the link goes before the
// record is freed, and `info` lies inside the device object, so IoDeleteDevice comes last.
void delete_sound_device(PDEVICE_OBJECT device) {
  SoundDeviceInfo* info = device_info(device);
  if (info->link_created != FALSE && info->init_record != nullptr) {
    UNICODE_STRING link{};
    if (NT_SUCCESS(device_link_name(info->init_record->prototype_name, info->name_number, &link))) {
      IoDeleteSymbolicLink(&link);
      free_string(&link);
    }
  }
  free_init(info->init_record);
  info->init_record = nullptr;
  IoDeleteDevice(device);
}

namespace {

// A device made from its own copy of the description, which the device keeps
// and which goes again when the device cannot be made.
NTSTATUS create_from_init(DriverContext* context, const SoundDeviceInit& init, PVOID hardware_context,
                          PDEVICE_OBJECT* device) {
  SoundDeviceInit* record = copy_init(init);
  if (record == nullptr) {
    return STATUS_NO_MEMORY;
  }
  const NTSTATUS status = SoundCreateDevice(record, context->driver_object, hardware_context, context, device);
  if (!NT_SUCCESS(status)) {
    free_init(record);
  }
  return status;
}

}  // namespace

// *slot is the next free slot and advances only when a device was made. The hardware context stays
// null until RegisterDeviceContext fills it.
NTSTATUS CreateDevice(DriverContext* context, CardInstance* card, const SoundDeviceInit& init, ULONG* slot) {
  if (*slot >= static_cast<ULONG>(kDeviceSlots)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = create_from_init(context, init, nullptr, &device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  // Stored before the name is saved, so a device whose registry write fails is still found in its
  // slot although the call returns an error.
  context->device_slots[*slot] = device;
  ++*slot;
  return SoundSaveDeviceName(&card->registry_path, device_info(device));
}

NTSTATUS CreateDriverDevice(DriverContext* context) {
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = create_from_init(context, kControlDevice, context, &device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  // Kept apart from device_slots, so the control device does not shift the positions that
  // RegisterDeviceContext counts. Its hardware context is the driver context itself.
  context->control_device = device;
  return SoundSaveDeviceName(&context->parameters_path, device_info(device));
}

// Each card takes 11 consecutive slots: the first card's device is slot 0, its inputs 1 to 4,
// outputs 5 to 8, then input 9 and output 10, and the next card starts at 11. The first failure
// ends the whole run, and the devices made so far stay in their slots, since nothing is undone
// here.
NTSTATUS InitCardInstance(DriverContext* context) {
  ULONG slot = 0;
  for (CardInstance* card = context->first_card; card != nullptr; card = card->next) {
    // CreateDevice advances `slot`, so the card device's own position is remembered first.
    const ULONG card_slot = slot;
    NTSTATUS status = CreateDevice(context, card, kCardDevice, &slot);
    if (!NT_SUCCESS(status)) {
      return status;
    }
    card->card_device = context->device_slots[card_slot];
    // Per group its inputs, then its outputs: the order of PasInit.
    const struct {
      const SoundDeviceInit* init;
      int count;
    } order[] = {{&kWaveInDevice, 4}, {&kWaveOutDevice, 4}, {&kWaveInDevice, 1}, {&kWaveOutDevice, 1}};
    for (const auto& step : order) {
      for (int i = 0; i < step.count; ++i) {
        status = CreateDevice(context, card, *step.init, &slot);
        if (!NT_SUCCESS(status)) {
          return status;
        }
      }
    }
    // Must pass before the windows and the interrupt vector are copied out for PasInit below.
    status = check_card_resources(card);
    if (!NT_SUCCESS(status)) {
      return status;
    }
    core::CardResources resources{};
    resources.interrupt_vector = card->interrupt_vectors[0];
    for (int w = 0; w < core::kCardWindows; ++w) {
      resources.window_addresses[w] = static_cast<std::uint8_t*>(card->window_addresses[w]);
      resources.window_lengths[w] = card->window_lengths[w];
    }
    // A zero result is the failure case. The first card has no predecessor and passes null.
    if (core::PasInit(&card->card, card->previous != nullptr ? card->previous->card : nullptr, &resources,
                      context) == 0) {
      return STATUS_NO_MEMORY;
    }
    // Has to follow PasInit, which supplies the object that card->card points to and that holds
    // the lock.
    KeInitializeSpinLock(&card->card->interrupt_lock.word);
  }
  return STATUS_SUCCESS;
}

void RegisterDeviceContext(void* record, ULONG* counter, DriverContext* context) {
  if (*counter < static_cast<ULONG>(kDeviceSlots) && context != nullptr) {
    PDEVICE_OBJECT device = context->device_slots[*counter];
    if (device != nullptr) {
      device_info(device)->hardware_context = record;
    }
  }
  // Counts even when nothing was stored, so an empty slot does not shift the rest: with slot 3
  // empty its record is passed over, and the next one still lands in slot 4.
  ++*counter;
}

}  // namespace zel44::frame
