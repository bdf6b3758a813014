#pragma once
// The machine's PCI buses: slots on buses 0, 1, ..., 32 device numbers each
// (function 0 only), into which the machine or a test plugs device models.
//
// The HAL works over it: HalGetBusData reads a slot's configuration space (0
// for a bus that does not exist, 2 for an empty slot), HalAssignSlotResources
// hands out the device's resource list with bus addresses of the bus's choosing,
// HalTranslateBusAddress keeps an address and its space, MmMapIoSpace maps a
// memory window (a plain-memory window directly, a register window as an
// address range that only the register accessors may touch).
//
// Tests inject the failures a driver must survive: a failed resource
// assignment, translation or mapping of one resource of one slot.
#include <cstddef>
#include <memory>

#include "platform/nt/pci_device_model.h"
#include "platform/nt/types.h"

namespace nt {

class Clock;
class InterruptController;

class PciBus {
 public:
  static constexpr unsigned kDevicesPerBus = 32;

  PciBus(Clock& clock, InterruptController& interrupts);
  ~PciBus();  // unplugs every device
  PciBus(const PciBus&) = delete;
  PciBus& operator=(const PciBus&) = delete;

  // Plugs `device` into device number `device_number` of bus `bus` and attaches
  // it; the buses up to `bus` exist from then on. Plug devices before the
  // driver that uses them is loaded. The slot must be empty.
  void plug(unsigned bus, unsigned device_number, std::shared_ptr<PciDeviceModel> device);
  // Detaches the device and empties the slot. Its mapped windows stay reserved
  // (a driver that still touches them fails the test) but no longer reach it.
  void unplug(unsigned bus, unsigned device_number);

  // Buses that exist (at least 1: bus 0). Raising the count adds empty buses.
  unsigned bus_count() const;
  void set_bus_count(unsigned count);

  // Failure injection. A resource is named by its index in the device's list.
  void fail_resource_assignment(unsigned bus, unsigned device_number, NTSTATUS status);
  void fail_translation(unsigned bus, unsigned device_number, std::size_t resource_index);
  void fail_mapping(unsigned bus, unsigned device_number, std::size_t resource_index);
  void clear_failures();

  struct Impl;  // the HAL's side (platform/nt/hal.cpp)
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nt
