#pragma once
// A small PCI device for the kernel-model tests: one register window, one
// plain-memory window, one I/O range and one interrupt, and a timer that
// raises the interrupt at a fixed period while it is enabled.
//
// Registers (window 0): 0x00 status (bit 0: interrupt pending), 0x04 write:
// acknowledge (lowers the line), 0x08 scratch, 0x0C write: raise the line now,
// 0x10 timer period in microseconds (0: off).
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/nt/pci_device_model.h"

namespace nt_test {

class TestDevice final : public nt::PciDeviceModel, public nt::TimedDevice {
 public:
  static constexpr std::uint16_t kVendor = 0x1234;
  static constexpr std::uint16_t kDevice = 0x5678;
  static constexpr std::uint32_t kRegisterBytes = 0x100;
  static constexpr std::uint32_t kMemoryBytes = 4096;
  static constexpr std::uint32_t kPortBytes = 16;

  explicit TestDevice(std::uint32_t raw_vector = 9, std::vector<nt::PciResource> resources = {})
      : raw_vector_(raw_vector), memory_(kMemoryBytes, 0), custom_(std::move(resources)) {}

  nt::PciConfigSpace config_space() const override {
    nt::PciConfigSpace c{};
    // Configuration space is little-endian: vendor 0x1234 is stored as 0x34, 0x12.
    c[0] = kVendor & 0xFF;
    c[1] = kVendor >> 8;
    c[2] = kDevice & 0xFF;
    c[3] = kDevice >> 8;
    c[0x3C] = static_cast<std::uint8_t>(raw_vector_);
    return c;
  }

  std::vector<nt::PciResource> resources() const override {
    if (!custom_.empty()) return custom_;
    // The order fixes the window numbers used below: 0 for registers, 1 for memory. The host gets
    // a raw pointer into `memory_`, so that vector must not be resized.
    return {nt::PciResource::register_window(kRegisterBytes),
            nt::PciResource::plain_window(kMemoryBytes, const_cast<std::uint8_t*>(memory_.data())),
            nt::PciResource::port_range(kPortBytes), nt::PciResource::interrupt(raw_vector_)};
  }

  void attach(nt::DeviceHost& host) override {
    host_ = &host;
    host.clock().add_device(*this);
  }
  void detach() override {
    host_->clock().remove_device(*this);
    host_ = nullptr;
    if (on_detach) on_detach();
  }
  // Called once the device has left the bus: unplugged, or the machine going down.
  std::function<void()> on_detach;

  std::uint32_t read_register(unsigned window, std::uint32_t offset) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (window == 1) return word(offset);
    switch (offset) {
      case 0x00: return host_->interrupt_line().raised() ? 1 : 0;
      case 0x08: return scratch_;
      case 0x10: return period_us_;
      default: return 0;
    }
  }

  void write_register(unsigned window, std::uint32_t offset, std::uint32_t value) override {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (window == 1) {
      std::memcpy(memory_.data() + offset, &value, 4);
      return;
    }
    switch (offset) {
      case 0x04: host_->interrupt_line().lower(); break;
      case 0x08: scratch_ = value; break;
      case 0x0C: host_->interrupt_line().raise(); break;
      case 0x10:
        period_us_ = value;
        // The first tick falls one period after the last advance_to() time: at 1 ms, a period of
        // 500 gives 1.5 ms.
        next_tick_ = value == 0 ? nt::kNever : now_ + nt::from_us(value);
        // Called with `mutex_` held, so the clock must not call back into this device on the same
        // thread from here.
        host_->clock().schedule_changed();
        break;
      default: break;
    }
  }

  // Block reads of the memory window may come back with one byte spoiled.
  void read_register_block(unsigned window, std::uint32_t offset, std::uint32_t* words, std::size_t count) override {
    {
      // Locked only for the counter, because read_register() takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      ++block_reads_;
    }
    PciDeviceModel::read_register_block(window, offset, words, count);
    // The index counts bytes within this block, not within the window, and -1 turns spoiling off.
    // With 4 words, indexes 0 to 15 take effect.
    if (window == 1 && spoil_at_ >= 0 && static_cast<std::size_t>(spoil_at_) < count * 4) {
      reinterpret_cast<std::uint8_t*>(words)[spoil_at_] ^= 0xFF;
    }
  }

  nt::Nanoseconds next_event_after(nt::Nanoseconds now) override {
    std::lock_guard lock(mutex_);
    if (schedule_hidden_) return nt::kNever;
    return next_tick_ > now ? next_tick_ : nt::kNever;
  }
  // The device no longer announces its ticks: on the real clock the pacing
  // thread then never comes for them, as on a machine too busy to schedule it.
  void hide_schedule() {
    std::lock_guard lock(mutex_);
    schedule_hidden_ = true;
  }
  void advance_to(nt::Nanoseconds t) override {
    std::lock_guard lock(mutex_);
    now_ = t;
    while (next_tick_ <= t) {
      ++ticks_;
      host_->interrupt_line().raise();
      next_tick_ += nt::from_us(period_us_);
    }
  }

  std::uint8_t* memory() { return memory_.data(); }
  void spoil_block_reads_at(int byte) { spoil_at_ = byte; }
  int ticks() {
    std::lock_guard lock(mutex_);
    return ticks_;
  }
  int block_reads() {
    std::lock_guard lock(mutex_);
    return block_reads_;
  }
  nt::InterruptLine& line() { return host_->interrupt_line(); }

 private:
  std::uint32_t word(std::uint32_t offset) const {
    std::uint32_t v = 0;
    std::memcpy(&v, memory_.data() + offset, 4);
    return v;
  }

  std::mutex mutex_;
  nt::DeviceHost* host_ = nullptr;
  std::uint32_t raw_vector_;
  std::vector<std::uint8_t> memory_;
  std::vector<nt::PciResource> custom_;
  std::uint32_t scratch_ = 0;
  std::uint32_t period_us_ = 0;
  nt::Nanoseconds now_ = 0;
  bool schedule_hidden_ = false;
  nt::Nanoseconds next_tick_ = nt::kNever;
  int ticks_ = 0;
  int reads_ = 0;
  int writes_ = 0;
  int block_reads_ = 0;
  // Atomic because it is set and read outside `mutex_`.
  std::atomic<int> spoil_at_{-1};
};

}  // namespace nt_test
