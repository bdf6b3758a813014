#pragma once
// The bus's slots, the bus addresses it handed out, and the address ranges
// its memory windows are mapped at, for the HAL and the register accessors.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <vector>

#include "platform/nt/interrupts.h"
#include "platform/nt/pci_bus.h"

namespace nt {

struct PciBus::Impl {
  struct Slot final : DeviceHost {
    Slot(Clock& c, unsigned b, unsigned d) : clock_(c), bus(b), device_number(d) {}
    Clock& clock() override { return clock_; }
    InterruptLine& interrupt_line() override { return *line; }

    Clock& clock_;
    unsigned bus;
    unsigned device_number;
    std::shared_ptr<PciDeviceModel> model;
    std::vector<PciResource> resources;
    std::vector<ULONGLONG> bus_addresses;  // per resource; 0 for the interrupt
    std::vector<std::uint8_t*> mapped;     // per resource: where a memory window is mapped
    std::unique_ptr<InterruptLine> line;
    std::optional<NTSTATUS> fail_assignment;
    std::set<std::size_t> fail_translation;
    std::set<std::size_t> fail_mapping;
  };

  // A memory window as the register accessors find it by mapped address.
  struct Window {
    std::shared_ptr<PciDeviceModel> model;  // null once the device is unplugged
    unsigned window;                        // index among the device's memory resources
    std::uint32_t length;
    bool plain;
  };

  // Where a register access lands. Every model ever plugged in stays alive
  // until the bus goes (retired_), so the pointer outlives an unplug.
  struct Target {
    PciDeviceModel* model;
    unsigned window;
    std::uint32_t offset;
  };

  Impl(Clock& c, InterruptController& i) : clock(c), interrupts(i) {}
  static std::uint64_t next_window_generation();
  ~Impl();

  Slot* slot(unsigned bus, unsigned device_number);  // mutex held
  // Finds the device window holding [address, address + bytes); reports a
  // breach and returns false when there is none or the access is misaligned.
  bool resolve(const volatile void* address, std::size_t bytes, Target& target, const char* call);
  // The slot and resource index holding a bus address of the given kind.
  bool find_bus_address(unsigned bus, ULONGLONG address, std::size_t length, PciResource::Kind kind, Slot*& slot,
                        std::size_t& index);

  Clock& clock;
  InterruptController& interrupts;
  mutable std::shared_mutex mutex;
  unsigned bus_count = 1;
  std::map<std::pair<unsigned, unsigned>, std::unique_ptr<Slot>> slots;
  std::map<std::uintptr_t, Window> windows;  // by mapped base address
  std::vector<std::pair<void*, std::size_t>> reservations;
  std::vector<std::shared_ptr<PciDeviceModel>> retired;  // unplugged models, kept for late accessors
  // Changes whenever a window changes: the accessors' per-thread cache of the
  // last window they used is valid while it stands. Drawn from one count of
  // the whole process, so a later machine (whose windows may lie at the same
  // addresses) never matches a cache filled by an earlier one.
  std::atomic<std::uint64_t> generation{next_window_generation()};
  ULONGLONG next_memory = 0xE000'0000;
  ULONGLONG next_port = 0x1000;
};

}  // namespace nt
