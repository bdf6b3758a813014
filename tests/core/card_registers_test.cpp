// The register layer: the parameter port protocol, the control register's
// descriptor, the interrupt enable nesting, and the window bounds every access
// keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/core/card_registers.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardAccess;
using testing::CardFixture;
using testing::CardWindows;

std::uint32_t word(const std::vector<std::uint8_t>& window, std::uint32_t offset) {
  std::uint32_t v;
  std::memcpy(&v, window.data() + offset, sizeof v);
  return v;
}

void set_word(std::vector<std::uint8_t>& window, std::uint32_t offset, std::uint32_t v) {
  std::memcpy(window.data() + offset, &v, sizeof v);
}

TEST(SetParam, IndexThenValueInAllFourBytes) {
  struct Case {
    std::uint8_t index;
    std::uint8_t value;
    std::uint16_t offset;
  };
  for (const Case c : {Case{0x16, 0xAC, 0x00}, Case{0x06, 0x3F, 0xE0}, Case{0x12, 0x88, 0x70}, Case{0x09, 0x00, 0xD0}}) {
    CardFixture f;
    f.fake.clear_register_log();
    EXPECT_EQ(SetParam(f.group(kGroupAnalog), c.index, c.value, c.offset), 1u);
    const std::vector<CardAccess> expected = {
        {2, c.offset, 0x01010101u * c.index, 1, true},
        {2, c.offset + 4u, 0x01010101u * c.value, 1, true},
    };
    EXPECT_EQ(f.card_accesses(), expected) << "offset " << c.offset;
  }
}

TEST(SetRegister, CopiesTheNewValueIntoShadowAndRegister) {
  CardFixture f;
  RegisterDesc* control = ControlRegister(f.card());
  control->new_value = 0xC2;
  EXPECT_EQ(SetRegister(control), 1u);
  EXPECT_EQ(control->current_value, 0xC2u);
  EXPECT_EQ(word(f.windows[0]->fpga_port, kControlRegister), 0xC2u);
  EXPECT_EQ(SetRegister(nullptr), 0u);
}

TEST(SetSyncedRegister, PlainBeforeTheInterruptIsConnectedSynchronisedAfter) {
  CardFixture f;
  RegisterDesc* control = ControlRegister(f.card());
  control->new_value = 0x80;
  EXPECT_EQ(SetSyncedRegister(f.card(), control), 1u);
  int interrupt = 0;
  f.card()->interrupt_object = &interrupt;
  control->new_value = 0xC0;
  EXPECT_EQ(SetSyncedRegister(f.card(), control), 1u);
  f.card()->interrupt_object = nullptr;
  EXPECT_EQ(f.fake.plain_register_writes(), 1u);
  EXPECT_EQ(f.fake.synced_register_writes(), 1u);
  EXPECT_EQ(word(f.windows[0]->fpga_port, kControlRegister), 0xC0u);
}

TEST(InterruptNesting, OnlyTheStepsOntoOneAndZeroTouchTheEnables) {
  CardFixture f;
  CardStruc* card = f.card();
  std::vector<std::uint8_t>& bridge = f.windows[0]->bridge;
  // Enables set, the local status and an unrelated bit that the
  // read-modify-write must keep.
  set_word(bridge, kBridgeIntCsr, 0x41 | 0x04 | 0x100);
  struct Step {
    bool disable;
    std::int32_t depth;
    std::uint32_t csr;
  };
  const Step steps[] = {
      {true, 1, 0x104}, {true, 2, 0x104}, {false, 1, 0x104}, {false, 0, 0x145}, {true, 1, 0x104}, {false, 0, 0x145},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.disable ? DisableInterrupt(card) : EnableInterrupt(card), 1u);
    EXPECT_EQ(card->interrupt_disable_depth, s.depth);
    EXPECT_EQ(word(bridge, kBridgeIntCsr), s.csr) << "depth " << s.depth;
  }
  // Two disables, one enable: BridgeIntCsr was written only at the two steps
  // onto depth 1 and the two back onto 0.
  EXPECT_EQ(f.window_writes(0).size(), 4u);
}

TEST(CardRegister, NothingOutsideTheMappedWindow) {
  CardFixture f;
  CardStruc* card = f.card();
  EXPECT_NE(card_register(card, kBridgeWindow, 0xFC), nullptr);
  EXPECT_EQ(card_register(card, kBridgeWindow, 0xFD), nullptr);
  EXPECT_EQ(card_register(card, kBridgeWindow, 0x100), nullptr);
  EXPECT_NE(card_register(card, kCardMemoryWindow, 0, kCardMemoryBytes / 4), nullptr);
  EXPECT_EQ(card_register(card, kCardMemoryWindow, 4, kCardMemoryBytes / 4), nullptr);
  EXPECT_EQ(card_register(card, kCardWindows, 0), nullptr);
}

// A card whose windows are shorter than the registers the core uses: the
// accesses that would leave a window are not made at all.
TEST(CardRegister, ShortWindowsAreNeverReachedPast) {
  testing::FakeKernelServices fake;
  CardWindows windows;
  windows.resources.window_lengths[0] = 0x4C;  // BridgeIntCsr and BridgeControl outside
  windows.resources.window_lengths[2] = 0xE4;  // the value word of offset 0xE0 outside
  windows.resources.window_lengths[3] = 4;     // the control register outside
  CardStruc* card = nullptr;
  ASSERT_EQ(PasInit(&card, nullptr, &windows.resources, nullptr), 1u);
  EXPECT_EQ(ControlRegister(card)->address, nullptr);
  ControlRegister(card)->new_value = 0xC0;
  EXPECT_EQ(SetRegister(ControlRegister(card)), 0u);
  DisInt(card);
  EnInt(card);
  SetParam(card->groups[kGroupAnalog], 0x06, 0x10, 0xE0);
  for (const auto& a : fake.register_log()) {
    if (a.write && a.reg != nullptr) {
      // The only write that reached a register: the index word at 0xE0.
      EXPECT_EQ(a.reg, reinterpret_cast<std::uint32_t*>(windows.param_port.data() + 0xE0));
    }
  }
  EXPECT_EQ(word(windows.param_port, 0xE4), 0u);
  EXPECT_EQ(word(windows.bridge, kBridgeIntCsr), 0u);
  EXPECT_EQ(word(windows.fpga_port, kControlRegister), 0u);
  PasDone(&card);
  EXPECT_EQ(fake.outstanding_blocks(), 0u);
}

}  // namespace
}  // namespace zel44::core
