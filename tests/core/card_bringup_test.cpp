// Bring-up and the bitstream switch over the fake services: the order of the
// card accesses, the waits, and the decisions of the S/PDIF direction logic.
// The same routines against the simulated card run in tests/frame.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/card_bringup.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/card_tables.h"
#include "kernel/core/converter_selection.h"
#include "kernel/core/dc_removal.h"
#include "kernel/core/sample_converters.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardAccess;
using testing::CardFixture;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A card for the fake: both bitstream files exist, and the FPGA shows ready
// at the n-th read of BridgeIntCsr (from 1; never when unset).
class BringUp : public ::testing::Test {
 protected:
  BringUp() {
    f.fake.set_file(u"Zel44dp.rbt", bytes_of("10\r\n"));
    f.fake.set_file(u"Zel44dr.rbt", bytes_of("01\r\n"));
    f.fake.on_register_read = [this](const volatile std::uint32_t* reg, std::uint32_t stored) {
      if (reg == card_register(f.card(), kBridgeWindow, kBridgeIntCsr) && ++csr_reads == ready_at) {
        ready_from = true;
      }
      if (reg != card_register(f.card(), kBridgeWindow, kBridgeIntCsr)) {
        return stored;
      }
      // The status bit is the card's: what the driver writes there is ignored.
      return (stored & ~kLocalInterrupt) | (ready_from ? kLocalInterrupt : 0);
    };
  }

  void loaded(const char16_t* name) {
    ASSERT_EQ(LoadRbt(f.card(), name), STATUS_OK);
    f.fake.clear_register_log();
  }

  std::u16string card_name() { return f.card()->bitstream_name; }

  CardFixture f;
  std::uint32_t csr_reads = 0;
  std::uint32_t ready_at = 1;
  bool ready_from = false;
};

TEST_F(BringUp, ShiftOneBitPerDigitAndReadBackEveryByte) {
  const std::vector<std::uint8_t> text = bytes_of("1x0\r\n01");
  ShiftRbtText(f.card(), text.data(), static_cast<std::uint32_t>(text.size()));
  // The fake's port reads back the last word written.
  constexpr std::uint32_t k1 = 0xFFFFFFFF;
  constexpr std::uint32_t k0 = 0xFFFFFFFE;
  const std::vector<CardAccess> expected = {
      {3, 0, k1, 1, true}, {3, 0, k1, 1, false}, {3, 0, k1, 1, false}, {3, 0, k0, 1, true},
      {3, 0, k0, 1, false}, {3, 0, k0, 1, false}, {3, 0, k0, 1, false}, {3, 0, k0, 1, true},
      {3, 0, k0, 1, false}, {3, 0, k1, 1, true}, {3, 0, k1, 1, false},
  };
  EXPECT_EQ(f.card_accesses(), expected);
  EXPECT_EQ(f.fake.sleeps(), (std::vector<std::uint32_t>{10}));
}

TEST(BringUpSteps, ResetPulseAndTheFallbackValue) {
  for (const std::uint32_t stored : {0x18200AD5u, 0x00000001u, 0u}) {
    CardFixture g;
    std::memcpy(g.windows[0]->bridge.data() + kBridgeControl, &stored, 4);
    g.card()->fpga_loaded = 1;
    ResetFpga(g.card());
    const std::uint32_t v = stored == 0 ? 0x18200AD5u : stored;
    const std::vector<CardAccess> expected = {
        {0, 0x50, stored, 1, false}, {0, 0x50, v | 0x40000000, 1, true}, {0, 0x50, v & 0xBFFFFFFF, 1, true}};
    EXPECT_EQ(g.card_accesses(), expected);
    EXPECT_EQ(g.card()->fallback, stored == 0 ? 1u : 0u);
    EXPECT_EQ(g.card()->fpga_loaded, 0u);
  }
}

// Ready must be seen within the first 20 tests; each failed test costs 5 ms,
// and the interrupt enables are off while the ready line is polled.
TEST(BringUpSteps, ReadyPolling) {
  struct Case {
    std::uint32_t ready_at;  // 0: never
    std::uint32_t result;
    std::size_t waits;
  };
  for (const Case c : {Case{1, 1, 0}, Case{2, 1, 1}, Case{20, 1, 19}, Case{21, 0, 20}, Case{0, 0, 20}}) {
    CardFixture g;
    std::uint32_t tests = 0;
    std::vector<std::int32_t> depths;
    const std::uint32_t* csr = card_register(g.card(), kBridgeWindow, kBridgeIntCsr);
    g.fake.on_register_read = [&](const volatile std::uint32_t* reg, std::uint32_t stored) {
      if (reg != csr) return stored;
      depths.push_back(g.card()->interrupt_disable_depth);
      // The first read is DisInt's, the last EnInt's; the tests lie between.
      const bool is_test = depths.size() > 1 && g.card()->interrupt_disable_depth == 1;
      return is_test && ++tests >= c.ready_at && c.ready_at != 0 ? stored | kLocalInterrupt : stored;
    };
    EXPECT_EQ(WaitFpgaReady(g.card()), c.result) << "ready at test " << c.ready_at;
    EXPECT_EQ(g.fake.sleeps(), std::vector<std::uint32_t>(c.waits, 5)) << "ready at test " << c.ready_at;
    // Polled with the interrupt disabled, then enabled again.
    std::vector<std::int32_t> expected(c.waits + 2, 1);
    expected.push_back(0);
    EXPECT_EQ(depths, expected) << "ready at test " << c.ready_at;
    EXPECT_EQ(g.card()->interrupt_disable_depth, 0);
  }
}

TEST_F(BringUp, FallbackCardsAreReadyWithoutPolling) {
  f.card()->fallback = 1;
  ready_at = 0;
  EXPECT_EQ(WaitFpgaReady(f.card()), 1u);
  EXPECT_TRUE(f.fake.register_log().empty());
}

TEST(BringUpSteps, LoadResults) {
  struct Case {
    const char* what;
    std::optional<std::int32_t> file_result;
    std::uint32_t ready_at;
    Status result;
    bool touched;
  };
  const Case cases[] = {
      {"loads", std::nullopt, 1, STATUS_OK, true},
      {"not found", ERR_RBT_NOT_FOUND, 1, ERR_RBT_NOT_FOUND, false},
      {"unreadable", ERR_RBT_READ, 1, ERR_RBT_READ, false},
      {"no memory", ERR_NO_MEMORY, 1, ERR_NO_MEMORY, false},
      {"never ready", std::nullopt, 0, ERR_FPGA, true},
  };
  for (const Case& c : cases) {
    CardFixture g;
    g.fake.set_file(u"ZEL44DR.RBT", bytes_of("1"));
    g.fake.rbt_result = c.file_result;
    if (c.ready_at == 1) {
      g.fake.on_register_read = [](const volatile std::uint32_t*, std::uint32_t stored) {
        return stored | kLocalInterrupt;
      };
    }
    EXPECT_EQ(LoadRbt(g.card(), drecRbt), c.result) << c.what;
    EXPECT_EQ(!g.fake.register_log().empty(), c.touched) << c.what;
    EXPECT_EQ(std::u16string(g.card()->bitstream_name), c.touched ? u"Zel44dr.rbt" : u"Zel44dp.rbt") << c.what;
    EXPECT_EQ(g.card()->fpga_loaded, c.result == STATUS_OK ? 1u : 0u) << c.what;
    EXPECT_EQ(g.fake.rbt_reads(), (std::vector<std::u16string>{u"Zel44dr.rbt"})) << c.what;
    // The fixture checks that the file's block was released.
  }
}

TEST_F(BringUp, MemoryTestStopsAtTheFirstBadBlock) {
  std::uint32_t* bad = card_register(f.card(), kCardMemoryWindow, 5 * 1024 + 0x1FC);
  f.fake.on_register_read = [bad](const volatile std::uint32_t* reg, std::uint32_t stored) {
    return reg == bad ? stored ^ 0x00010000 : stored;
  };
  EXPECT_EQ(TestCardMemory(f.card()), 0u);
  std::size_t block_writes = 0;
  std::size_t block_reads = 0;
  for (const CardAccess& a : f.card_accesses()) {
    ASSERT_EQ(a.window, 1);
    ASSERT_EQ(a.count, 256u);
    ASSERT_EQ(a.offset, (a.write ? block_writes : block_reads) * 1024);
    ++(a.write ? block_writes : block_reads);
  }
  EXPECT_EQ(block_writes, 128u);
  EXPECT_EQ(block_reads, 6u);
  f.fake.on_register_read = nullptr;
  EXPECT_EQ(TestCardMemory(f.card()), 1u);
  const auto* memory = reinterpret_cast<const std::uint32_t*>(f.windows[0]->card_memory);
  EXPECT_EQ(memory[127 * 256 + 200], memory_pattern_word(200));
  ClearCardMemory(f.card());
  for (std::uint32_t w = 0; w < kCardMemoryBytes / 4; ++w) {
    ASSERT_EQ(memory[w], 0u) << "word " << w;
  }
}

TEST_F(BringUp, EnableCardOnceAndNotAgain) {
  for (GroupStruc* group : f.card()->groups) {
    group->active = 0;
  }
  EXPECT_EQ(EnableCard(nullptr), ERR_NO_CARD);
  EXPECT_EQ(EnableCard(f.card()), STATUS_OK);
  EXPECT_EQ(f.card()->fpga_loaded, 1u);
  EXPECT_EQ(f.group(kGroupAnalog)->active, 1u);
  EXPECT_EQ(f.group(kGroupSpdif)->active, 1u);
  // InitCodec ran: both analog positions run; the clock routing gave the
  // S/PDIF transmitter its default rate's code (44100 Hz).
  EXPECT_EQ(ControlRegister(f.card())->current_value, 0xC2u);
  f.card()->operational = 1;
  f.fake.clear_register_log();
  EXPECT_EQ(EnableCard(f.card()), STATUS_OK);
  EXPECT_TRUE(f.fake.register_log().empty());
}

TEST_F(BringUp, CheckInterruptWatchesTheCountFor15Ms) {
  EXPECT_EQ(CheckInterrupt(f.card()), 0u);
  f.fake.on_sleep = [this](std::uint32_t) { ++f.card()->interrupt_count; };
  EXPECT_EQ(CheckInterrupt(f.card()), 1u);
  EXPECT_EQ(f.fake.sleeps(), (std::vector<std::uint32_t>{15, 15}));
}

TEST_F(BringUp, SwitchRefusedWhileAGroupIsBusy) {
  loaded(dplayRbt);
  struct Case {
    const char* what;
    int group;
    std::uint32_t GroupStruc::*field;
  };
  const Case cases[] = {
      {"analog records", kGroupAnalog, &GroupStruc::recording},
      {"analog record stopped", kGroupAnalog, &GroupStruc::record_stopped},
      {"S/PDIF plays", kGroupSpdif, &GroupStruc::playing},
      {"S/PDIF paused", kGroupSpdif, &GroupStruc::play_paused},
  };
  for (const Case& c : cases) {
    f.group(c.group)->*c.field = 1;
    EXPECT_EQ(ChangeRbt(f.card(), drecRbt), ERR_BUSY) << c.what;
    // The current name needs no switch, busy or not.
    EXPECT_EQ(ChangeRbt(f.card(), dplayRbt), STATUS_OK) << c.what;
    EXPECT_EQ(ChangeRbt(f.card(), u""), STATUS_OK) << c.what;
    f.group(c.group)->*c.field = 0;
  }
  EXPECT_TRUE(f.fake.register_log().empty());
  EXPECT_EQ(f.fake.rbt_reads().size(), 1u);
}

TEST_F(BringUp, SwitchReloadsRestoresTheControlRegisterAndReinitialises) {
  loaded(dplayRbt);
  ControlRegister(f.card())->current_value = 0xC2;
  f.card()->clock_sources[0]->programmed_rate = 44100;
  EXPECT_EQ(ChangeRbt(f.card(), drecRbt), STATUS_OK);
  EXPECT_EQ(card_name(), u"Zel44dr.rbt");
  EXPECT_EQ(f.group(kGroupAnalog)->active, 1u);
  EXPECT_EQ(f.group(kGroupSpdif)->active, 1u);
  // The refresh writes the shadow; the clock routing programs the S/PDIF
  // transmitter's default rate (its code was in the shadow already); the
  // analog group's InitCodec sets the run bits again; no analog rate is
  // written (the programmed one is handed over).
  EXPECT_EQ(f.control_writes(), (std::vector<std::uint32_t>{0xC2, 0xC2, 0xC2}));
  for (const testing::ParamWrite& p : f.param_writes()) {
    EXPECT_TRUE(p.index != 0x16 && p.index != 0x17) << "rate written";
  }
}

// A file that cannot be read leaves the FPGA as it was, so the card keeps
// working in its old direction; a load that is not ready leaves the card
// unloaded, and the same name tries again rather than passing for done.
TEST_F(BringUp, FailedSwitches) {
  loaded(dplayRbt);
  f.fake.rbt_result = ERR_RBT_NOT_FOUND;
  EXPECT_EQ(ChangeRbt(f.card(), drecRbt), ERR_RBT_NOT_FOUND);
  EXPECT_EQ(card_name(), u"Zel44dp.rbt");
  EXPECT_EQ(f.group(kGroupAnalog)->active, 1u);
  EXPECT_EQ(f.group(kGroupSpdif)->active, 1u);
  EXPECT_TRUE(f.fake.register_log().empty());

  f.fake.rbt_result = std::nullopt;
  ready_at = 0;
  ready_from = false;
  EXPECT_EQ(ChangeRbt(f.card(), drecRbt), ERR_FPGA);
  EXPECT_EQ(card_name(), u"Zel44dr.rbt");
  EXPECT_EQ(f.card()->fpga_loaded, 0u);
  EXPECT_EQ(f.group(kGroupAnalog)->active, 0u);
  // Not loaded: a file error cannot bring the groups back.
  f.fake.rbt_result = ERR_RBT_READ;
  EXPECT_EQ(ChangeRbt(f.card(), dplayRbt), ERR_RBT_READ);
  EXPECT_EQ(f.group(kGroupAnalog)->active, 0u);
  f.fake.rbt_result = std::nullopt;
  EXPECT_EQ(ChangeRbt(f.card(), drecRbt), ERR_FPGA);
  EXPECT_EQ(f.fake.rbt_reads().size(), 5u);
  ready_from = true;
  EXPECT_EQ(ChangeRbt(f.card(), drecRbt), STATUS_OK);
  EXPECT_EQ(f.group(kGroupAnalog)->active, 1u);
}

TEST_F(BringUp, EnterDeviceAndTheOppositeDirection) {
  loaded(dplayRbt);
  DevStruc* in = f.input(kGroupSpdif, 0);
  DevStruc* out = f.output(kGroupSpdif, 0);
  EXPECT_EQ(hws_EnterDevice(f.input(kGroupAnalog, 2)), STATUS_OK);
  EXPECT_EQ(f.fake.rbt_reads().size(), 1u);
  out->open = 1;
  EXPECT_EQ(hws_EnterDevice(in), ERR_SPDIF_DIRECTION);
  EXPECT_EQ(card_name(), u"Zel44dp.rbt");
  out->open = 0;
  EXPECT_EQ(hws_EnterDevice(in), STATUS_OK);
  EXPECT_EQ(card_name(), u"Zel44dr.rbt");
  in->open = 1;
  EXPECT_EQ(hws_EnterDevice(out), ERR_SPDIF_DIRECTION);
  in->open = 0;
  EXPECT_EQ(hws_EnterDevice(out), STATUS_OK);
  EXPECT_EQ(card_name(), u"Zel44dp.rbt");
}

TEST_F(BringUp, ClosingTheOutputReturnsToAMeteredInput) {
  loaded(dplayRbt);
  hws_OnClose(f.output(kGroupSpdif, 0));
  hws_OnClose(f.input(kGroupSpdif, 0));
  EXPECT_EQ(card_name(), u"Zel44dp.rbt");
  f.group(kGroupSpdif)->input_meter_count = 1;
  hws_OnClose(f.output(kGroupAnalog, 0));
  hws_OnClose(f.input(kGroupSpdif, 0));
  EXPECT_EQ(card_name(), u"Zel44dp.rbt");
  hws_OnClose(f.output(kGroupSpdif, 0));
  EXPECT_EQ(card_name(), u"Zel44dr.rbt");
}

TEST(OnOpen, ConvertersAndDcRoutinesByFormat) {
  struct Case {
    int group;
    bool input;
    std::uint32_t channels;
    std::uint32_t bytes;
    SampleConverter converter;
    SampleScanner dc_finder;
  };
  const SampleScanner kept = FindDc16BitMono;
  const Case cases[] = {
      {kGroupAnalog, false, 1, 1, Copy8BitMono_To16BitStereo, kept},
      {kGroupAnalog, false, 2, 2, Copy16BitStereo_To16BitStereo, kept},
      {kGroupAnalog, true, 1, 1, Copy8BitMono_From16BitStereo, nullptr},
      {kGroupAnalog, true, 2, 1, Copy8BitStereo_From16BitStereo, nullptr},
      {kGroupAnalog, true, 1, 2, Copy16BitMono_From16BitStereo, FindDc16BitMono},
      {kGroupAnalog, true, 2, 2, Copy16BitStereo_From16BitStereo, FindDc16BitStereo},
      {kGroupSpdif, false, 1, 3, Copy24BitMono_To32BitStereo, kept},
      {kGroupSpdif, false, 2, 1, Copy8BitStereo_To32BitStereo, kept},
      {kGroupSpdif, true, 2, 3, Copy24BitStereo_From32BitStereo, kept},
      {kGroupSpdif, true, 1, 2, Copy16BitMono_From32BitStereo, kept},
      // No converter for the format: everything stays.
      {kGroupAnalog, false, 2, 3, nullptr, kept},
      {kGroupSpdif, true, 3, 2, nullptr, kept},
  };
  for (const Case& c : cases) {
    CardFixture f;
    DevStruc* device = c.input ? f.input(c.group, 0) : f.output(c.group, 0);
    device->dc_finder = kept;
    TWaveOpenFormat format{WAVE_FORMAT_PCM, c.channels, 44100, c.bytes, c.channels * c.bytes, 0};
    hws_OnOpen(device, &format);
    EXPECT_EQ(device->converter, c.converter) << c.group << c.input << c.channels << c.bytes;
    EXPECT_EQ(device->dc_finder, c.dc_finder) << c.group << c.input << c.channels << c.bytes;
  }
}

}  // namespace
}  // namespace zel44::core
