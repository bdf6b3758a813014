/*
 * Bounds-checks a window number and byte offset into a register pointer, on which the interrupt
 * gating, position reads and parameter writes are built. SetRegister instead goes through a
 * descriptor that already holds its address. The functions take no lock themselves, so callers
 * must serialise changes to the depth and the shadows.
 */
#include "kernel/core/card_registers.h"

#include "kernel/core/kernel_services.h"

namespace zel44::core {

namespace {

// No byte carries into the next: 0x1F gives 0x1F1F1F1F.
constexpr std::uint32_t all_bytes(std::uint8_t byte) { return 0x01010101u * byte; }

// The position register, cut as the descriptor says: ((value AND mask) >>
// right) << left frames.
std::uint32_t read_counter(GroupStruc* group, const CounterDesc& desc) {
  const std::uint32_t value = read_register(card_register(group->card, kFpgaWindow, kControlRegister));
  // Analog play with 0x05 in the top byte: 0x05000000 >> 21 is frame 40.
  return ((value & desc.mask) >> desc.right_shift) << desc.left_shift;
}

}  // namespace

std::uint32_t* card_register(CardStruc* card, std::uint32_t window, std::uint32_t offset, std::uint32_t words) {
  if (window >= kCardWindows || card->windows[window] == nullptr) {
    return nullptr;
  }
  // Summed in 64 bits, so offset 0xFFFFFFFC plus 4 exceeds the window length instead of wrapping
  // to 0.
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + 4ull * words;
  if (end > card->window_lengths[window]) {
    return nullptr;
  }
  return reinterpret_cast<std::uint32_t*>(card->windows[window] + offset);
}

std::uint32_t SetRegister(RegisterDesc* reg) {
  if (reg == nullptr || reg->address == nullptr) {
    return 0;
  }
  // The control register reads back positions, so its last written bits must be taken from this
  // shadow.
  reg->current_value = reg->new_value;
  write_register(reg->address, reg->new_value);
  return 1;
}

std::uint32_t DisInt(CardStruc* card) {
  if (++card->interrupt_disable_depth == 1) {
    std::uint32_t* csr = card_register(card, kBridgeWindow, kBridgeIntCsr);
    write_register(csr, read_register(csr) & ~kInterruptEnables);
  }
  return 1;
}

std::uint32_t EnInt(CardStruc* card) {
  // Calls must pair up: after two DisInt calls, the first EnInt leaves depth 1 and the enables
  // clear.
  if (--card->interrupt_disable_depth == 0) {
    std::uint32_t* csr = card_register(card, kBridgeWindow, kBridgeIntCsr);
    write_register(csr, read_register(csr) | kInterruptEnables);
  }
  return 1;
}

std::uint32_t GetPlayCounter(GroupStruc* group) { return read_counter(group, group->play_counter_desc); }
std::uint32_t GetRecordCounter(GroupStruc* group) { return read_counter(group, group->record_counter_desc); }

std::uint32_t SetParam(GroupStruc* group, std::uint8_t index, std::uint8_t value, std::uint16_t offset) {
  CardStruc* card = group->card;
  write_register(card_register(card, kParamPortWindow, offset), all_bytes(index));
  write_register(card_register(card, kParamPortWindow, offset + 4u), all_bytes(value));
  return 1;
}

}  // namespace zel44::core
