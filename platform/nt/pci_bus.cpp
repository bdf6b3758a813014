/*
 * Places device models in slots, gives their resources bus addresses and mapped windows, and turns
 * a mapped address back into a device and offset. Plugging and unplugging change the slot and
 * window maps under the exclusive lock, then publish a new generation. Register accesses go
 * through resolve, which trusts a per-thread cached window only while that generation stands.
 * Device callbacks (attach, detach) run after the lock is released.
 */
#include <sys/mman.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "platform/nt/model/pci_bus_impl.h"
#include "platform/nt/verifier.h"

namespace nt {
namespace {

// Rounds up by division, so alignment must not be zero: 0xE0000010 aligned to 0x1000 gives
// 0xE0001000.
ULONGLONG align_up(ULONGLONG value, ULONGLONG alignment) { return (value + alignment - 1) / alignment * alignment; }

// Gives 1 for 0. The callers pass 32-bit lengths, so the shift ends well before it could overflow.
ULONGLONG power_of_two_at_least(ULONGLONG n) {
  ULONGLONG p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Register windows are mapped at addresses nothing may touch directly, so a
// driver that bypasses the register accessors faults at once.
std::uint8_t* reserve(std::size_t length, std::vector<std::pair<void*, std::size_t>>& reservations) {
  const std::size_t size = align_up(length, 4096);
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot reserve address space for a device window");
  // Records the rounded size, which the destructor needs for munmap. Unplugging leaves the range
  // mapped, so its addresses are not reused while the bus lives.
  reservations.emplace_back(p, size);
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

std::uint64_t PciBus::Impl::next_window_generation() {
  // Counting starts at 1, so the 0 in a fresh LastWindow never matches a live bus.
  static std::atomic<std::uint64_t> count{0};
  return count.fetch_add(1, std::memory_order_relaxed) + 1;
}

PciBus::Impl::~Impl() {
  for (auto& [p, size] : reservations) munmap(p, size);
}

PciBus::Impl::Slot* PciBus::Impl::slot(unsigned bus, unsigned device_number) {
  auto it = slots.find({bus, device_number});
  return it == slots.end() ? nullptr : it->second.get();
}

namespace {

// The window a thread reached last: drivers touch the same few registers over
// and over, so most accesses find their window here without the bus's lock.
struct LastWindow {
  std::uint64_t generation = 0;
  std::uintptr_t base = 0;
  std::uintptr_t length = 0;
  // A raw pointer is enough: an unplugged model moves to the retired list and lives as long as the
  // bus.
  PciDeviceModel* model = nullptr;
  unsigned window = 0;
};
thread_local LastWindow last_window;

}  // namespace

// Tries the thread's cached window first and searches the map under the shared lock only on a
// miss. On success target holds the model, window index and byte offset; otherwise the breach is
// reported and target is left alone.
bool PciBus::Impl::resolve(const volatile void* address, std::size_t bytes, Target& target, const char* call) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  const char* problem = "not inside any mapped device window";
  LastWindow& last = last_window;
  if (last.generation != generation.load(std::memory_order_acquire) || a < last.base ||
      a - last.base >= last.length) {
    // Cleared before the search, so a failed lookup leaves a null model and falls through to the
    // report.
    last = LastWindow{};
    std::shared_lock lock(mutex);
    // upper_bound finds the first window starting above the address, so the one before it is the
    // only candidate. With windows at 0x1000 and 0x3000, address 0x3004 steps back to 0x3000 at
    // offset 4.
    auto it = windows.upper_bound(a);
    if (it != windows.begin()) {
      --it;
      const Window& w = it->second;
      if (a - it->first < w.length) {
        if (w.model) {
          // Writers change the generation under the exclusive lock, so the value read here belongs
          // to the window just found.
          last = LastWindow{generation.load(std::memory_order_acquire), it->first, w.length, w.model.get(), w.window};
        } else {
          problem = "the device of this window was unplugged";
        }
      }
    }
  }
  if (last.model != nullptr) {
    const std::uintptr_t offset = a - last.base;
    if (offset % 4 != 0) {
      // Both checks apply to cached windows too. In a window of 0x100 bytes, 4 bytes at offset
      // 0xFC fit exactly, while 8 bytes there are refused.
      problem = "the offset is not a multiple of 4";
    } else if (offset + bytes > last.length) {
      problem = "the access runs past the window's end";
    } else {
      target = Target{last.model, last.window, static_cast<std::uint32_t>(offset)};
      return true;
    }
  }
  std::ostringstream message;
  message << call << " at " << address << " (" << bytes << " bytes): " << problem;
  report_breach(Rule::RegisterOutsideWindow, message.str());
  return false;
}

bool PciBus::Impl::find_bus_address(unsigned bus, ULONGLONG address, std::size_t length, PciResource::Kind kind,
                                    Slot*& found, std::size_t& index) {
  for (auto& [key, s] : slots) {
    if (key.first != bus) continue;
    for (std::size_t i = 0; i < s->resources.size(); ++i) {
      const PciResource& r = s->resources[i];
      if (r.kind != kind || r.kind == PciResource::Kind::Interrupt) continue;
      const ULONGLONG start = s->bus_addresses[i];
      // The whole range must fit in one resource: with a 0x1000-byte window at 0xE0000000, 0x20
      // bytes from 0xE0000FF0 end at 0xE0001010 and do not match.
      if (address >= start && address + length <= start + r.length && length <= r.length) {
        found = s.get();
        index = i;
        return true;
      }
    }
  }
  return false;
}

PciBus::PciBus(Clock& clock, InterruptController& interrupts) : impl_(std::make_unique<Impl>(clock, interrupts)) {}

PciBus::~PciBus() {
  std::vector<std::pair<unsigned, unsigned>> plugged;
  {
    // The keys are copied first because unplug takes the lock exclusively and erases from the map
    // being walked.
    std::shared_lock lock(impl_->mutex);
    for (auto& [key, s] : impl_->slots) plugged.push_back(key);
  }
  for (auto [bus, device] : plugged) unplug(bus, device);
}

void PciBus::plug(unsigned bus, unsigned device_number, std::shared_ptr<PciDeviceModel> device) {
  if (device_number >= kDevicesPerBus || !device) throw std::invalid_argument("PciBus::plug: no such slot or device");
  Impl::Slot* s = nullptr;
  {
    std::unique_lock lock(impl_->mutex);
    if (impl_->slot(bus, device_number) != nullptr) throw std::logic_error("PciBus::plug: the slot is taken");
    auto owned = std::make_unique<Impl::Slot>(impl_->clock, bus, device_number);
    s = owned.get();
    s->model = device;
    s->resources = device->resources();
    s->bus_addresses.assign(s->resources.size(), 0);
    s->mapped.assign(s->resources.size(), nullptr);
    ULONG raw_vector = InterruptController::kNoVector;
    unsigned window = 0;
    for (std::size_t i = 0; i < s->resources.size(); ++i) {
      const PciResource& r = s->resources[i];
      switch (r.kind) {
        case PciResource::Kind::Memory: {
          // Aligned to its size rounded up to a power of two, and at least to a page. After 0x1800
          // bytes at 0xE0000000, a 0x100-byte window goes to 0xE0002000.
          const ULONGLONG alignment = std::max<ULONGLONG>(4096, power_of_two_at_least(r.length));
          s->bus_addresses[i] = align_up(impl_->next_memory, alignment);
          // Even an empty resource uses up one address, so the next one gets a different address.
          impl_->next_memory = s->bus_addresses[i] + std::max<ULONGLONG>(r.length, 1);
          if (r.length > 0) {
            s->mapped[i] = r.plain_memory != nullptr ? r.plain_memory : reserve(r.length, impl_->reservations);
            // Plain windows are entered as well, so the register accessors reach the device
            // through them too.
            impl_->windows[reinterpret_cast<std::uintptr_t>(s->mapped[i])] =
                Impl::Window{device, window, r.length, r.plain_memory != nullptr};
          }
          // Counts empty windows as well, keeping the index in step with the device's own list of
          // memory resources.
          ++window;
          break;
        }
        case PciResource::Kind::Port: {
          const ULONGLONG alignment = std::max<ULONGLONG>(4, power_of_two_at_least(r.length));
          s->bus_addresses[i] = align_up(impl_->next_port, alignment);
          impl_->next_port = s->bus_addresses[i] + std::max<ULONGLONG>(r.length, 1);
          break;
        }
        case PciResource::Kind::Interrupt:
          // Only the first interrupt resource sets the vector; without one it stays kNoVector.
          if (raw_vector == InterruptController::kNoVector) raw_vector = r.raw_vector;
          break;
      }
    }
    // Must exist before attach, since the slot's interrupt_line() dereferences it.
    s->line = impl_->interrupts.make_line(raw_vector);
    impl_->slots[{bus, device_number}] = std::move(owned);
    impl_->bus_count = std::max(impl_->bus_count, bus + 1);
    impl_->generation.store(Impl::next_window_generation(), std::memory_order_release);
  }
  // Called unlocked, so the device may call back into the bus. The slot object did not move when
  // its owner did, so the reference is still good.
  device->attach(*s);
}

void PciBus::unplug(unsigned bus, unsigned device_number) {
  std::shared_ptr<PciDeviceModel> device;
  std::unique_ptr<Impl::Slot> owned;
  {
    std::unique_lock lock(impl_->mutex);
    auto it = impl_->slots.find({bus, device_number});
    if (it == impl_->slots.end()) return;
    owned = std::move(it->second);
    impl_->slots.erase(it);
    for (auto& [base, w] : impl_->windows) {
      // The window entry stays with a null model, which lets resolve report a late access as one
      // to an unplugged device.
      if (w.model == owned->model) w.model.reset();
    }
    impl_->generation.store(Impl::next_window_generation(), std::memory_order_release);
    device = owned->model;
    impl_->retired.push_back(device);
  }
  // The slot is still owned here, so the host the device was given stays valid through detach. The
  // line is lowered afterwards in case the device left it raised.
  device->detach();
  owned->line->lower();
}

unsigned PciBus::bus_count() const {
  std::shared_lock lock(impl_->mutex);
  return impl_->bus_count;
}

void PciBus::set_bus_count(unsigned count) {
  std::unique_lock lock(impl_->mutex);
  // Bus 0 always exists, so a count of 0 becomes 1.
  impl_->bus_count = std::max(1u, count);
}

void PciBus::fail_resource_assignment(unsigned bus, unsigned device_number, NTSTATUS status) {
  std::unique_lock lock(impl_->mutex);
  // The failure is kept in the slot: an empty slot ignores the request, and unplugging discards
  // it.
  if (Impl::Slot* s = impl_->slot(bus, device_number)) s->fail_assignment = status;
}

void PciBus::fail_translation(unsigned bus, unsigned device_number, std::size_t resource_index) {
  std::unique_lock lock(impl_->mutex);
  if (Impl::Slot* s = impl_->slot(bus, device_number)) s->fail_translation.insert(resource_index);
}

void PciBus::fail_mapping(unsigned bus, unsigned device_number, std::size_t resource_index) {
  std::unique_lock lock(impl_->mutex);
  if (Impl::Slot* s = impl_->slot(bus, device_number)) s->fail_mapping.insert(resource_index);
}

void PciBus::clear_failures() {
  std::unique_lock lock(impl_->mutex);
  for (auto& [key, s] : impl_->slots) {
    s->fail_assignment.reset();
    s->fail_translation.clear();
    s->fail_mapping.clear();
  }
}

}  // namespace nt
