#pragma once
// The device objects through which user mode reaches the driver: one card
// device and ten wave devices per card, one control device per driver, each
// with its DOS link and its entry in a volatile "Devices" list in the
// registry, where the wave driver library finds them.
//
// A device is named after its kind's prototype and the first free number of
// 0 to 100, padded to three digits ("\Device\Zel44WaveIn000"); each kind is
// numbered across all cards in creation order. Passive level throughout.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

inline constexpr UCHAR kKindControl = 0;  // also the card devices
inline constexpr UCHAR kKindWaveIn = 1;
inline constexpr UCHAR kKindWaveOut = 2;

// The four kinds of device.
enum class DeviceKind { Control, Card, WaveIn, WaveOut };
const SoundDeviceInit& device_template(DeviceKind kind);

// Creates every card's card device and ten wave devices in the order in which
// PasInit pairs them with the card's records, then builds the card's records.
NTSTATUS InitCardInstance(DriverContext* context);
// The control device, with the driver context as its hardware context.
NTSTATUS CreateDriverDevice(DriverContext* context);
// Creates one device of the card from its own copy of the template into the
// slot *slot, lists it in the card's "Devices" key and advances the slot.
NTSTATUS CreateDevice(DriverContext* context, CardInstance* card, const SoundDeviceInit& init, ULONG* slot);
// Creates the device object and its DOS link under the first free number.
// The init record becomes the device's; on failure the caller still owns it.
NTSTATUS SoundCreateDevice(SoundDeviceInit* init, PDRIVER_OBJECT driver, PVOID hardware_context,
                           DriverContext* context, PDEVICE_OBJECT* device);
// out := prefix + name + the number in three digits, zero-terminated, in a
// paged buffer the caller frees with free_string.
NTSTATUS SoundCreateDeviceName(PCWSTR prefix, PCWSTR name, ULONG number, PUNICODE_STRING out);
void free_string(PUNICODE_STRING string);
// Lists the device under the path's volatile "Devices" key, its kind as data.
NTSTATUS SoundSaveDeviceName(PCUNICODE_STRING path, const SoundDeviceInfo* info);
// Creates or opens the path's volatile "Devices" subkey.
NTSTATUS SoundOpenDevicesKey(PCUNICODE_STRING path, HANDLE* key);
// Removes the path's "Devices" list, when it exists.
void delete_devices_key(PCUNICODE_STRING path);

// Deletes the device's DOS link (when it made one), its init record and the
// device object itself.
void delete_sound_device(PDEVICE_OBJECT device);

// The pairing of the core's records with the device objects: the device in
// slot *counter serves `record`; the counter advances. Slots past the last
// device are left alone.
void RegisterDeviceContext(void* record, ULONG* counter, DriverContext* context);

inline SoundDeviceInfo* device_info(PDEVICE_OBJECT device) {
  return static_cast<SoundDeviceInfo*>(device->DeviceExtension);
}

}  // namespace zel44::frame
