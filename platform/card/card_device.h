#pragma once
// The simulated card as a device on the kernel model's PCI bus: its
// configuration space and resources, register and block accesses by window, the
// plainly mapped sample memory, the interrupt line, and its place on the
// machine clock (it announces its interrupt ticks and start-up as events and is
// brought up to the clock's time before every register access).
#include <memory>

#include "platform/card/card_layout.h"
#include "platform/card/simulated_card.h"
#include "platform/nt/pci_device_model.h"

namespace zel44::card {

class CardDevice final : public nt::PciDeviceModel, public nt::TimedDevice, private InterruptSink {
 public:
  static constexpr std::uint32_t kDefaultRawVector = 11;

  explicit CardDevice(CardOptions options = {}, std::uint32_t raw_vector = kDefaultRawVector);
  ~CardDevice() override;

  SimulatedCard& card() { return *card_; }

  // A card whose resource list is not what the card needs: windows presented
  // shorter (0 keeps a window's real length) and interrupts beyond its one.
  struct ResourceFaults {
    std::uint32_t window_lengths[kWindowCount] = {};
    int extra_interrupts = 0;
  };
  // Takes effect for the next resource assignment.
  void set_resource_faults(const ResourceFaults& faults) { resource_faults_ = faults; }

  // PciDeviceModel
  nt::PciConfigSpace config_space() const override;
  std::vector<nt::PciResource> resources() const override;
  void attach(nt::DeviceHost& host) override;
  void detach() override;
  std::uint32_t read_register(unsigned window, std::uint32_t offset) override;
  void write_register(unsigned window, std::uint32_t offset, std::uint32_t value) override;
  void read_register_block(unsigned window, std::uint32_t offset, std::uint32_t* words, std::size_t count) override;
  void write_register_block(unsigned window, std::uint32_t offset, const std::uint32_t* words,
                            std::size_t count) override;

  // TimedDevice
  nt::Nanoseconds next_event_after(nt::Nanoseconds now) override;
  void advance_to(nt::Nanoseconds t) override;

 private:
  void set_line(bool asserted) override;

  std::unique_ptr<SimulatedCard> card_;
  std::uint32_t raw_vector_;
  ResourceFaults resource_faults_{};
  nt::DeviceHost* host_ = nullptr;
};

}  // namespace zel44::card
