#pragma once
// The frame's own records: one DriverContext per driver, one CardInstance per
// card found, and the extension of every device object. They hold what the
// kernel gave the driver (the driver object, the card's resources and mapped
// windows, the device objects) and lead to the core's records, which the frame
// holds only as opaque hardware contexts.
//
// All are allocated zero-filled from the non-paged pool: the interrupt routine
// and the DPC reach the card instance at raised level.
#include "kernel/core/card_model.h"
#include "kernel/frame/token_table.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

inline constexpr int kMaxCards = 4;
// One card device and ten wave devices per card.
inline constexpr int kDevicesPerCard = 11;
inline constexpr int kDeviceSlots = kMaxCards * kDevicesPerCard;
// What one PCI function can report.
inline constexpr int kMaxWindows = 6;
inline constexpr int kMaxPorts = 6;
inline constexpr int kMaxInterruptVectors = 1;

// The pool tag of every block of the driver: 'D', 'd', 'k', ' '.
inline constexpr ULONG kDriverPoolTag = MakePoolTag('D', 'd', 'k', ' ');

// Counted strings of the registry paths hold at most this many bytes.
inline constexpr USHORT kRegistryPathBytes = 255;

struct CardInstance;
struct SoundDeviceInfo;

struct DriverContext {
  // The service's registry path + "\Parameters".
  UNICODE_STRING parameters_path;
  // The card and wave devices of all cards in creation order; the first empty
  // slot ends the list.
  PDEVICE_OBJECT device_slots[kDeviceSlots];
  PDRIVER_OBJECT driver_object;
  PDEVICE_OBJECT control_device;
  // Serialises every request: what a field below does not name otherwise is
  // changed under it (or only by the driver entry and the unload).
  KMUTEX driver_mutex;
  // The handles user mode holds: instance tokens (owner: the device; unique
  // driver-wide, since they name the instances' kernel events) and block tokens
  // (owner: the instance the block was prepared under).
  TokenTable instance_tokens;  // each under its own lock
  TokenTable block_tokens;
  CardInstance* first_card;
  // The driver's work items queued or running (driver_work.h): changed
  // interlocked, read whole (acquire) by the unload's wait.
  LONG work_items;
};

struct CardInstance {
  ULONG card_number;  // discovery order from 0
  // Parameters path + "\Card" + the card number: the card's configuration key.
  UNICODE_STRING registry_path;
  ULONG bus_number;
  // Memory windows in the order of the resource list: mapped addresses and
  // the lengths mapped.
  USHORT window_count;
  PVOID window_addresses[kMaxWindows];
  ULONG window_lengths[kMaxWindows];
  // I/O ranges: translated, never touched.
  USHORT port_count;
  PHYSICAL_ADDRESS port_addresses[kMaxPorts];
  ULONG port_lengths[kMaxPorts];
  // Interrupt resources: every one counted, the first's raw vector kept.
  USHORT interrupt_count;
  ULONG interrupt_vectors[kMaxInterruptVectors];
  DriverContext* driver_context;
  // The card's device object; its DPC is the card's DPC.
  PDEVICE_OBJECT card_device;
  core::CardStruc* card;
  CardInstance* previous;
  CardInstance* next;
  // Interrupts in a row that came back at once after their acknowledge (the
  // interrupt routine's own; under the interrupt lock).
  ULONG unacknowledged_interrupts;
  // The interrupt routine stopped the card's interrupt (set once, at the
  // card's interrupt level); the DPC then returns the streams' buffers, once.
  ULONG stopped_by_interrupt;  // whole (seq_cst)
  ULONG buffers_returned;      // whole: exchanged by the DPC (acq_rel)
  // The bring-up set the card up and initialised its groups (and with them
  // the analog group's mixer); the mixer requests serve only such a card.
  BOOLEAN started;
};

// What a device kind is made of: its type, names and routines. Each device
// object gets its own copy, made before it is created and freed with it.
using ExclusionRoutine = BOOLEAN (*)(SoundDeviceInfo* info, ULONG action);
using DispatchRoutine = NTSTATUS (*)(SoundDeviceInfo* info, PIRP irp, PIO_STACK_LOCATION stack);

inline constexpr ULONG kExclusionEnter = 2;
inline constexpr ULONG kExclusionLeave = 3;

struct SoundDeviceInit {
  DEVICE_TYPE device_type;
  UCHAR kind;
  PCWSTR prototype_name;  // "\\Device\\Zel44..." without the number
  PKDEFERRED_ROUTINE dpc_routine;
  ExclusionRoutine exclusion_routine;
  DispatchRoutine dispatch_routine;
  ULONG device_flags;
};

// The extension of every device object.
struct SoundDeviceInfo {
  // What the device serves: the DriverContext (control device), the CardStruc
  // (card device) or the DevStruc (wave device).
  PVOID hardware_context;
  UCHAR kind;         // 0 control or card, 1 wave input, 2 wave output
  UCHAR name_number;  // the three digits of the device's name
  DriverContext* driver_context;
  SoundDeviceInit* init_record;
  // The device's DOS link was made; it is deleted with the device.
  BOOLEAN link_created;
};

}  // namespace zel44::frame
