#pragma once
// One card built by PasInit over fake services and plain memory windows, with
// helpers that leave a device as its open and an add-buffer request would (those
// belong to the wave entry points and the request dispatch), so that the
// transfer can be driven directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/core/card_init.h"
#include "kernel/core/card_model.h"
#include "tests/core/fake_kernel_services.h"

namespace zel44::core::testing {

// The card's four memory windows.
struct CardWindows {
  CardWindows();
  std::vector<std::uint8_t> bridge;
  std::uint8_t* card_memory;  // 128 KB, 64-byte aligned
  std::vector<std::uint8_t> param_port;
  std::vector<std::uint8_t> fpga_port;
  CardResources resources{};
  std::unique_ptr<std::uint8_t[]> storage_;
};

// A client buffer with its kernel block and header copy.
struct ClientBuffer {
  ClientBuffer(std::uint32_t bytes, std::uint32_t locked_bytes);
  explicit ClientBuffer(std::uint32_t bytes) : ClientBuffer(bytes, bytes) {}
  std::vector<std::uint8_t> data;
  TKernelWaveHeader header{};
  QueuedBuffer block{};
};

// One register access of the fake's log, placed in the card's windows.
struct CardAccess {
  int window;
  std::uint32_t offset;
  std::uint32_t value;
  std::uint32_t count;
  bool write;
  bool operator==(const CardAccess&) const = default;
};

// One parameter written through the parameter port (an index word and its
// value word).
struct ParamWrite {
  std::uint32_t offset;
  std::uint8_t index;
  std::uint8_t value;
  bool operator==(const ParamWrite&) const = default;
};

// Hardware positions the fake hands out, per card and group.
struct Counters {
  std::uint32_t play[kCardGroups] = {0, 0};
  std::uint32_t record[kCardGroups] = {0, 0};
};

class CardFixture {
 public:
  // Builds `cards` cards, activates their groups and ranks every lock in the
  // order group, transfer, pending, played.
  explicit CardFixture(int card_count = 1) : CardFixture(card_count, nullptr) {}
  // Runs `before_build` on the fake first, as a registry that holds values
  // before the driver loads.
  CardFixture(int card_count, const std::function<void(FakeKernelServices&)>& before_build);
  ~CardFixture();

  FakeKernelServices fake;
  std::vector<std::unique_ptr<CardWindows>> windows;
  std::vector<CardStruc*> cards;
  std::vector<Counters> counters;

  CardStruc* card(int n = 0) { return cards[n]; }
  GroupStruc* group(int g, int card_number = 0) { return cards[card_number]->groups[g]; }
  DevStruc* output(int g, int i, int card_number = 0) { return group(g, card_number)->outputs[i]; }
  DevStruc* input(int g, int i, int card_number = 0) { return group(g, card_number)->inputs[i]; }

  // The state the open leaves behind, with this converter and client frame size.
  void OpenOutput(DevStruc* output, SampleConverter converter, std::uint32_t block_align);
  void OpenInput(DevStruc* input, SampleConverter converter, std::uint32_t block_align);
  // Fills the block as the add-buffer request does and queues it.
  void AddBuffer(DevStruc* device, ClientBuffer* buffer);

  // Moves the group's hardware positions and runs one transfer pass.
  void pass(int card_number = 0);
  void SetPlay(int g, std::uint32_t frames, int card_number = 0) { counters[card_number].play[g] = frames; }
  void SetRecord(int g, std::uint32_t frames, int card_number = 0) { counters[card_number].record[g] = frames; }

  // The notifications so far, in order.
  std::vector<FakeKernelServices::Notification> notifications() const { return fake.notifications(); }
  // The fake's register log so far, as accesses to the card's windows (accesses
  // elsewhere are left out).
  std::vector<CardAccess> card_accesses(int card_number = 0) const;
  // Only the writes to one window.
  std::vector<CardAccess> window_writes(int window, int card_number = 0) const;

  // The parameter port's writes as parameters; a write that breaks the
  // protocol (bytes that differ, a value without its index) fails the test.
  std::vector<ParamWrite> param_writes(int card_number = 0) const;
  // The values written to the control register, in order.
  std::vector<std::uint32_t> control_writes(int card_number = 0) const;

  // Ring frame f of the device as its 32-bit words (one for analog, two for S/PDIF).
  std::uint32_t ring_word(const DevStruc* device, std::uint32_t frame, int word = 0) const;
};

}  // namespace zel44::core::testing
