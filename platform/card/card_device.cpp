/*
 * Puts the simulated card behind the interfaces of the PCI bus and the machine clock, mostly by
 * forwarding calls. Attaching links both ways: the card gets the clock's time, a way to report
 * schedule changes and this object as its interrupt sink, while the clock gets this device to
 * advance. Interrupt changes flow back through set_line to the host's line, and detaching undoes
 * the links.
 */
#include "platform/card/card_device.h"

namespace zel44::card {

CardDevice::CardDevice(CardOptions options, std::uint32_t raw_vector)
    : card_(std::make_unique<SimulatedCard>(options)), raw_vector_(raw_vector) {}

CardDevice::~CardDevice() {
  if (host_ != nullptr) detach();
}

nt::PciConfigSpace CardDevice::config_space() const { return card_->config_space(); }

std::vector<nt::PciResource> CardDevice::resources() const {
  auto length = [this](unsigned window) {
    const std::uint32_t presented = resource_faults_.window_lengths[window];
    return presented != 0 ? presented : kWindowLength[window];
  };
  std::vector<nt::PciResource> list = {
      nt::PciResource::register_window(length(kWindowBridge)),
      nt::PciResource::plain_window(length(kWindowMemory), card_->sample_memory()),
      nt::PciResource::register_window(length(kWindowParamPort)),
      nt::PciResource::register_window(length(kWindowFpga)),
      nt::PciResource::port_range(kIoRangeLength),
      nt::PciResource::interrupt(raw_vector_),
  };
  // Extra interrupts take the vectors after the real one: with raw vector 11 and two extras the
  // list ends in 11, 12, 13.
  for (int i = 0; i < resource_faults_.extra_interrupts; ++i) {
    list.push_back(nt::PciResource::interrupt(raw_vector_ + 1 + static_cast<std::uint32_t>(i)));
  }
  return list;
}

void CardDevice::attach(nt::DeviceHost& host) {
  host_ = &host;
  nt::Clock& clock = host.clock();
  card_->set_time_source([&clock] { return clock.now(); });
  // A bit write or a control write can bring the next interrupt earlier than
  // the pacing thread of the real clock is waiting for.
  card_->set_schedule_listener([&clock] { clock.schedule_changed(); });
  card_->set_interrupt_sink(this);
  // Joining the clock comes last, when the card already has its time source and sink.
  clock.add_device(*this);
}

void CardDevice::detach() {
  if (host_ == nullptr) return;
  // Leaves the clock before the hooks are cleared, so the clock no longer drives a card without a
  // time source. host_ is cleared last because the clock is reached through it.
  host_->clock().remove_device(*this);
  card_->set_interrupt_sink(nullptr);
  card_->set_schedule_listener(nullptr);
  card_->set_time_source(nullptr);
  host_ = nullptr;
}

void CardDevice::set_line(bool asserted) {
  if (host_ == nullptr) return;
  if (asserted) {
    host_->interrupt_line().raise();
  } else {
    host_->interrupt_line().lower();
  }
}

std::uint32_t CardDevice::read_register(unsigned window, std::uint32_t offset) {
  return card_->read_register(window, offset);
}

void CardDevice::write_register(unsigned window, std::uint32_t offset, std::uint32_t value) {
  card_->write_register(window, offset, value);
}

void CardDevice::read_register_block(unsigned window, std::uint32_t offset, std::uint32_t* words, std::size_t count) {
  card_->read_register_block(window, offset, words, count);
}

void CardDevice::write_register_block(unsigned window, std::uint32_t offset, const std::uint32_t* words,
                                      std::size_t count) {
  card_->write_register_block(window, offset, words, count);
}

nt::Nanoseconds CardDevice::next_event_after(nt::Nanoseconds now) {
  // The card and the kernel model each have their own constant for "no event", so it is translated
  // rather than passed on.
  const std::int64_t next = card_->next_event_after(now);
  return next == kNever ? nt::kNever : next;
}

void CardDevice::advance_to(nt::Nanoseconds t) { card_->advance_to(t); }

}  // namespace zel44::card
