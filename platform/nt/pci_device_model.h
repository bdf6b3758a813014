#pragma once
// What a device on the machine's PCI bus is to the kernel model.
//
// A device model presents its 256-byte configuration space and its resource
// list, and answers the register accesses that reach it through the HAL's
// register accessors: READ_REGISTER_ULONG / WRITE_REGISTER_ULONG on an address
// inside one of its mapped memory windows become read_register / write_register
// with the window and the byte offset; READ_REGISTER_BUFFER_ULONG /
// WRITE_REGISTER_BUFFER_ULONG become the block calls. A memory window that the
// device declares as plain memory is in addition mapped directly: the driver
// reads and writes those bytes without the device seeing it, except through the
// block and single accessors, which still reach the device.
//
// Threads: register accesses come from any thread at any level, the interrupt
// service routine's at device level included; on the real clock the clock's
// pacing thread calls the device's TimedDevice side at the same time. The
// device protects its own state. A register call must not block on anything
// the kernel does (it may run inside a spin lock or an interrupt routine).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/nt/clock.h"
#include "platform/nt/interrupt_line.h"
#include "platform/nt/types.h"

namespace nt {

inline constexpr std::size_t kPciConfigSpaceSize = 256;
using PciConfigSpace = std::array<std::uint8_t, kPciConfigSpaceSize>;

// One entry of a device's resource list. The bus hands the list to the driver
// (HalAssignSlotResources) in this order, with bus addresses of its own choosing.
struct PciResource {
  enum class Kind { Memory, Port, Interrupt };

  Kind kind = Kind::Memory;
  // Memory and Port: the length of the range in bytes.
  std::uint32_t length = 0;
  // Memory: the window's bytes when the window is plain memory, which the
  // driver's MmMapIoSpace then maps directly. `length` bytes, owned by the
  // device, valid while the device is plugged in. Null for a register window.
  std::uint8_t* plain_memory = nullptr;
  // Interrupt: the raw vector (the level and vector HalGetInterruptVector takes).
  std::uint32_t raw_vector = 0;

  static PciResource register_window(std::uint32_t length) { return {Kind::Memory, length, nullptr, 0}; }
  static PciResource plain_window(std::uint32_t length, std::uint8_t* memory) {
    return {Kind::Memory, length, memory, 0};
  }
  static PciResource port_range(std::uint32_t length) { return {Kind::Port, length, nullptr, 0}; }
  static PciResource interrupt(std::uint32_t raw_vector) { return {Kind::Interrupt, 0, nullptr, raw_vector}; }
};

// What the machine gives a device when it is plugged in. Valid until detach().
class DeviceHost {
 public:
  virtual ~DeviceHost() = default;

  virtual Clock& clock() = 0;
  // The device's own source on the vector of its first interrupt resource. A
  // device without an interrupt resource gets a line that reaches no vector.
  virtual InterruptLine& interrupt_line() = 0;
};

class PciDeviceModel {
 public:
  virtual ~PciDeviceModel() = default;

  // What HalGetBusData reads for the device's slot (function 0).
  virtual PciConfigSpace config_space() const = 0;

  // The device's resources in the order the driver receives them. Asked when
  // the device is plugged in; the list stays fixed while it is plugged.
  virtual std::vector<PciResource> resources() const = 0;

  // Plugging in and out. A device that acts in time registers with
  // host.clock() here and removes itself in detach().
  virtual void attach(DeviceHost& host) = 0;
  virtual void detach() = 0;

  // Register accesses. `window` counts the memory resources of the list from 0
  // (the I/O range and the interrupt are not counted); `offset` is in bytes,
  // a multiple of 4, and the whole access lies inside the window (the bus
  // checks both and fails the test otherwise).
  virtual std::uint32_t read_register(unsigned window, std::uint32_t offset) = 0;
  virtual void write_register(unsigned window, std::uint32_t offset, std::uint32_t value) = 0;

  // Block accesses of `count` 32-bit words from `offset` on. By default word by
  // word through read_register / write_register; a device overrides them to see
  // a block at once or to alter what a block read returns (a bad byte in the
  // sample memory).
  virtual void read_register_block(unsigned window, std::uint32_t offset, std::uint32_t* words,
                                   std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      words[i] = read_register(window, offset + static_cast<std::uint32_t>(4 * i));
    }
  }
  virtual void write_register_block(unsigned window, std::uint32_t offset, const std::uint32_t* words,
                                    std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      write_register(window, offset + static_cast<std::uint32_t>(4 * i), words[i]);
    }
  }
};

}  // namespace nt
