/*
 * Builds a chain of cards over plain memory windows and lets a test drive transfer passes and read
 * back what reached the hardware. A test opens a device, queues buffers with AddBuffer, moves the
 * counters and calls pass; the read hook turns those counters into the position register's value.
 * Results come back out of the fake's register log: card_accesses places them in windows,
 * window_writes filters them, and param_writes and control_writes decode what is left. A device
 * must be opened before AddBuffer, which divides by its block_align. The destructor frees the
 * cards first and then checks what the fake recorded.
 */
#include "tests/core/card_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/core/card_registers.h"
#include "kernel/core/transfer_engine.h"

namespace zel44::core::testing {

CardWindows::CardWindows() : bridge(0x100), param_port(0x100), fpga_port(0x10) {
  storage_ = std::make_unique<std::uint8_t[]>(kCardMemoryBytes + 64);
  auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
  // Skips to the next 64-byte boundary: an address 16 past one moves on by 48, and the outer
  // modulo turns a skip of 64 into 0 when the block is aligned already. The skip is at most 63, so
  // the 64 extra bytes keep the whole card memory inside the block.
  card_memory = storage_.get() + ((64 - address % 64) % 64);
  std::memset(card_memory, 0, kCardMemoryBytes);
  // BridgeControl's power-on value: a card that has the register (no fallback mode).
  const std::uint32_t bridge_control = 0x18200AD5;
  std::memcpy(bridge.data() + 0x50, &bridge_control, sizeof bridge_control);
  // The resources point into this object's own buffers, so the vectors must not be resized while a
  // card uses them.
  resources.window_addresses[0] = bridge.data();
  resources.window_addresses[1] = card_memory;
  resources.window_addresses[2] = param_port.data();
  resources.window_addresses[3] = fpga_port.data();
  resources.window_lengths[0] = static_cast<std::uint32_t>(bridge.size());
  resources.window_lengths[1] = kCardMemoryBytes;
  resources.window_lengths[2] = static_cast<std::uint32_t>(param_port.size());
  resources.window_lengths[3] = static_cast<std::uint32_t>(fpga_port.size());
}

ClientBuffer::ClientBuffer(std::uint32_t bytes, std::uint32_t locked_bytes) : data(locked_bytes) {
  header.BufferLength = bytes;
}

CardFixture::CardFixture(int n, const std::function<void(FakeKernelServices&)>& before_build) {
  if (before_build) {
    before_build(fake);
  }
  for (int c = 0; c < n; ++c) {
    // Held by pointer, so growing the vector for a later card leaves the windows of earlier cards
    // where they are.
    windows.push_back(std::make_unique<CardWindows>());
    cards.push_back(nullptr);
    counters.push_back({});
    CardStruc* previous = c > 0 ? cards[c - 1] : nullptr;
    PasInit(&cards[c], previous, &windows[c]->resources, this);
    for (GroupStruc* group : cards[c]->groups) {
      group->active = 1;
      fake.set_lock_rank(&group->group_lock, 0);
      for (std::uint32_t i = 0; i < group->input_count; ++i) {
        fake.set_lock_rank(&group->inputs[i]->transfer_lock, 1);
        fake.set_lock_rank(&group->inputs[i]->pending_queue.lock, 2);
        fake.set_lock_rank(&group->inputs[i]->played_queue.lock, 3);
      }
      for (std::uint32_t i = 0; i < group->output_count; ++i) {
        fake.set_lock_rank(&group->outputs[i]->transfer_lock, 1);
        fake.set_lock_rank(&group->outputs[i]->pending_queue.lock, 2);
        fake.set_lock_rank(&group->outputs[i]->played_queue.lock, 3);
      }
    }
  }
  // The position register of each card carries the four counters as the card
  // does: a count is cut down to the group's step.
  fake.on_register_read = [this](const volatile std::uint32_t* reg, std::uint32_t stored) {
    for (std::size_t c = 0; c < cards.size(); ++c) {
      if (reg != card_register(cards[c], kFpgaWindow, kControlRegister)) {
        continue;
      }
      std::uint32_t value = 0;
      for (const GroupStruc* g : cards[c]->groups) {
        // Drops left_shift low bits, moves the count into its field and masks it. With shifts 0
        // and 21 and mask 0xFF000000, 13 frames become 0x01A00000 and then 0x01000000, which
        // stands for 8 frames.
        const auto put = [&value](const CounterDesc& d, std::uint32_t frames) {
          value |= ((frames >> d.left_shift) << d.right_shift) & d.mask;
        };
        put(g->play_counter_desc, counters[c].play[g->index]);
        put(g->record_counter_desc, counters[c].record[g->index]);
      }
      return value;
    }
    return stored;
  };
}

CardFixture::~CardFixture() {
  // Last card first, so a card goes while its predecessor still exists. A cell that a test has
  // freed already is null, which PasDone accepts.
  for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
    PasDone(&*it);
  }
  // Every test on a card also checks the lock order, the pass's allocations and
  // the card's memory.
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
  EXPECT_EQ(fake.outstanding_blocks(), 0u);
}

void CardFixture::OpenOutput(DevStruc* output, SampleConverter converter, std::uint32_t block_align) {
  output->open = 1;
  output->block_align = block_align;
  output->converter = converter;
  output->transfer_routine = TransToCard;
  output->write_pointer = output->ring_base;
  output->silence_pointer = output->ring_base;
  output->transfer_count = static_cast<std::int32_t>(output->group->ring_frames);
  output->filled = 0;
}

void CardFixture::OpenInput(DevStruc* input, SampleConverter converter, std::uint32_t block_align) {
  input->open = 1;
  input->block_align = block_align;
  input->converter = converter;
  input->transfer_routine = TransFromCard;
}

void CardFixture::AddBuffer(DevStruc* device, ClientBuffer* buffer) {
  // The queue is given the address of the caller's own block, so the ClientBuffer must outlive its
  // time in the queue.
  QueuedBuffer& b = buffer->block;
  b.header_copy = &buffer->header;
  b.data_start = buffer->data.data();
  b.data_pointer = buffer->data.data();
  b.data_length = static_cast<std::uint32_t>(buffer->data.size());
  // Counted from BufferLength, not from the locked size, and a partial frame is dropped: 1000
  // bytes at 6 per frame give 166. A block_align of 0 gives 0 frames instead of a division by
  // zero.
  b.frames_left = device->block_align == 0 ? 0 : static_cast<std::int32_t>(buffer->header.BufferLength / device->block_align);
  b.frames_unplayed = b.frames_left;
  b.frames_played = 0;
  static_cast<void>(AddBufToQueue(device, &device->pending_queue, &b));
}

void CardFixture::pass(int card_number) {
  // The flag covers this one call, so a test may allocate freely between passes.
  fake.forbid_allocations = true;
  DataTransfer(cards[card_number]);
  fake.forbid_allocations = false;
}

std::vector<CardAccess> CardFixture::card_accesses(int card_number) const {
  const CardStruc* card = cards[card_number];
  std::vector<CardAccess> accesses;
  for (const FakeKernelServices::RegisterAccess& a : fake.register_log()) {
    const auto* address = reinterpret_cast<const volatile std::uint8_t*>(a.reg);
    for (int w = 0; w < kCardWindows; ++w) {
      const volatile std::uint8_t* base = card->windows[w];
      if (address >= base && address < base + card->window_lengths[w]) {
        accesses.push_back({w, static_cast<std::uint32_t>(address - base), a.value, a.count, a.write});
        break;
      }
    }
  }
  return accesses;
}

std::vector<CardAccess> CardFixture::window_writes(int window, int card_number) const {
  std::vector<CardAccess> writes;
  for (const CardAccess& a : card_accesses(card_number)) {
    if (a.write && a.window == window) {
      writes.push_back(a);
    }
  }
  return writes;
}

std::vector<ParamWrite> CardFixture::param_writes(int card_number) const {
  std::vector<ParamWrite> params;
  const std::vector<CardAccess> writes = window_writes(2, card_number);
  // Pairs are taken by position, so one stray write shifts the pairs after it and the first
  // failure is the telling one. Writes of 0x12121212 at 0x70 and 0x88888888 at 0x74 become {0x70,
  // 0x12, 0x88}.
  for (std::size_t i = 0; i < writes.size(); i += 2) {
    const CardAccess& index = writes[i];
    EXPECT_EQ(index.offset % 16, 0u) << "index word at " << index.offset;
    EXPECT_EQ(index.value, 0x01010101u * (index.value & 0xFF));
    // An odd count leaves the last index without a partner; stopping here keeps writes[i + 1] in
    // range.
    if (i + 1 == writes.size()) {
      ADD_FAILURE() << "index without its value at " << index.offset;
      break;
    }
    const CardAccess& value = writes[i + 1];
    EXPECT_EQ(value.offset, index.offset + 4);
    EXPECT_EQ(value.value, 0x01010101u * (value.value & 0xFF));
    params.push_back({index.offset, static_cast<std::uint8_t>(index.value), static_cast<std::uint8_t>(value.value)});
  }
  return params;
}

std::vector<std::uint32_t> CardFixture::control_writes(int card_number) const {
  std::vector<std::uint32_t> values;
  for (const CardAccess& a : window_writes(3, card_number)) {
    if (a.offset == 4) {
      values.push_back(a.value);
    }
  }
  return values;
}

std::uint32_t CardFixture::ring_word(const DevStruc* device, std::uint32_t frame, int word) const {
  std::uint32_t v;
  // The frame is not wrapped, so it must be below ring_frames. Word 1 of S/PDIF frame 3 lies at
  // byte 3 * 8 + 4 = 28.
  std::memcpy(&v, device->ring_base + frame * device->group->bytes_per_frame + 4 * word, sizeof v);
  return v;
}

}  // namespace zel44::core::testing
