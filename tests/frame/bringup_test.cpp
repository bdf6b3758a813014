// A card brought up through the real bus, on the virtual clock: the register
// sequence the card sees, the state it is left in, and every way the bring-up
// can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kernel/core/card_bringup.h"
#include "kernel/core/card_registers.h"
#include "platform/card/bitstream.h"
#include "platform/nt/interrupts.h"
#include "platform/nt/pool.h"
#include "platform/nt/system_files.h"
#include "tests/frame/card_log.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;
using testing::MachineOptions;
using testing::Phase;
using testing::phases_of;

std::string file_text(const std::filesystem::path& path) {
  std::string text(std::filesystem::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool touched(FrameMachine& m) {
  const auto phases = phases_of(m.card().access_log());
  return std::any_of(phases.begin(), phases.end(), [](const Phase& p) { return p.what == "reset high"; });
}

TEST(BringUp, OneCardThroughTheBus) {
  FrameMachine m;
  const std::string text = file_text(m.system_directory() / "Zel44dp.rbt");
  const auto bits = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; }));
  ASSERT_GT(bits, 32u * 1024);

  ASSERT_EQ(m.start_card(), STATUS_OK);
  const std::vector<Phase> start = {
      {"csr read", 1}, {"csr write", 1},               // interrupt disabled for the bring-up
      {"bridge control read", 1}, {"reset high", 1}, {"reset low", 1},
      {"shift", bits + text.size()},                   // a write per digit, a read-back per byte
      {"csr read", 1},                                 // ready at the first test
      {"memory pattern", 32768}, {"memory readback", 32768}, {"memory clear", 32768},
      {"param", 4},                                    // the analog clock's default rate
      {"control", 2},                                  // the S/PDIF rate code, both analog positions run
      {"param", 12 + 2 * 67},                          // the codec start-up, then the mixer's 67
  };
  EXPECT_EQ(phases_of(m.card().access_log()), start);
  EXPECT_TRUE(m.card().anomalies().empty());

  core::CardStruc* card = m.card_struc();
  EXPECT_EQ(card->fpga_loaded, 1u);
  EXPECT_EQ(card->fallback, 0u);
  EXPECT_EQ(card->groups[core::kGroupAnalog]->active, 1u);
  EXPECT_EQ(card->groups[core::kGroupSpdif]->active, 1u);
  EXPECT_NE(card->interrupt_object, nullptr);
  EXPECT_EQ(m.card().fpga_state(), card::FpgaState::Configured);
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Play);
  EXPECT_EQ(m.card().control(), 0xC2u);
  for (int codec = 0; codec < 4; ++codec) {
    const auto regs = m.card().codec_registers(codec);
    EXPECT_EQ(regs[0x5D], 0x00);
    EXPECT_EQ(regs[0x4C], 0xCA);
    EXPECT_EQ(regs[0x48], 0x5A);
    EXPECT_EQ(regs[0x5C], 0x50);
    EXPECT_EQ(regs[0x0D], 0x00);
    EXPECT_EQ(regs[0x1B], 0x08);
    EXPECT_EQ(regs[0x09], 0x00);  // never written at bring-up
    EXPECT_TRUE(m.card().codec_initialised(codec)) << "codec " << codec;
  }
  const std::uint32_t memory_zero = *std::max_element(reinterpret_cast<std::uint32_t*>(m.card().sample_memory()),
                                                      reinterpret_cast<std::uint32_t*>(m.card().sample_memory()) +
                                                          core::kCardMemoryBytes / 4);
  EXPECT_EQ(memory_zero, 0u);

  m.card().clear_access_log();
  EXPECT_EQ(m.check_card(), STATUS_OK);
  EXPECT_EQ(card->operational, 1u);
  EXPECT_EQ(card->interrupt_disable_depth, 0);
  // The enable, then one pass of the interrupt routine per interrupt: the
  // claim test, the acknowledge pulse around the shadow, the look at the
  // status the pulse cleared.
  const auto log = m.card().access_log();
  ASSERT_GE(log.size(), 2u + 4u * 2);
  EXPECT_EQ(testing::access_name(log[0]), "csr read");
  EXPECT_EQ(testing::access_name(log[1]), "csr write");
  EXPECT_EQ(log[1].value & 0x41, 0x41u);
  ASSERT_EQ((log.size() - 2) % 4, 0u);
  const std::size_t passes = (log.size() - 2) / 4;
  for (std::size_t p = 0; p < passes; ++p) {
    const auto* pass = &log[2 + 4 * p];
    EXPECT_EQ(testing::access_name(pass[0]), "csr read");
    EXPECT_EQ(pass[1].value, 0xCAu);
    EXPECT_EQ(pass[2].value, 0xC2u);
    EXPECT_EQ(pass[3].value & 0x04, 0u);
  }
  EXPECT_EQ(card->interrupt_count, passes);
  EXPECT_GE(passes, 3u);  // the pending ready indication, then the ticks of 15 ms
  EXPECT_EQ(m.card().interrupt_counts().acknowledged, passes);
  EXPECT_EQ(card->merged_interrupts, 0u);
  EXPECT_EQ(card->dpc_queued, 0u);
  // The load's 10 + 10 ms, the codecs' 500 ms and the check's 15 ms, all
  // virtual: the machine checks that nothing slept for real.
  EXPECT_EQ(m.clock().now(), nt::from_ms(535));
}

// Every failure of the bring-up from the fault that causes it, and what the
// card is left with.
TEST(BringUp, FailuresFromTheirFaults) {
  struct Case {
    const char* what;
    std::function<void(MachineOptions&)> plan;
    std::function<void(FrameMachine&)> arrange;
    Status start;  // start_card
    Status check;  // check_card, when started
    bool touched;  // the FPGA was reset
  };
  const auto file = [](FrameMachine& m) { return m.system_directory() / "Zel44dp.rbt"; };
  const auto file_size = [file](FrameMachine& m) { return std::filesystem::file_size(file(m)); };
  const Case cases[] = {
      {"missing bitstream", nullptr, [file](FrameMachine& m) { std::filesystem::remove(file(m)); },
       ERR_RBT_NOT_FOUND, 0, false},
      {"bitstream cannot be opened", nullptr,
       [](FrameMachine& m) { m.kernel().files().fail_open(u"zel44DP.RBT", STATUS_ACCESS_DENIED); },
       ERR_RBT_NOT_FOUND, 0, false},
      {"empty bitstream", nullptr, [file](FrameMachine& m) { write_file(file(m), ""); }, ERR_RBT_READ, 0, false},
      {"size unknown", nullptr,
       [](FrameMachine& m) { m.kernel().files().fail_query(u"Zel44dp.rbt", STATUS_UNSUCCESSFUL); }, ERR_RBT_READ, 0,
       false},
      {"read fails", nullptr,
       [](FrameMachine& m) { m.kernel().files().fail_read(u"Zel44dp.rbt", STATUS_DATA_ERROR); }, ERR_RBT_READ, 0,
       false},
      {"short read", nullptr, [](FrameMachine& m) { m.kernel().files().short_read(u"Zel44dp.rbt", 100); },
       ERR_RBT_READ, 0, false},
      {"no pool for the contents", nullptr,
       [file_size](FrameMachine& m) { m.kernel().pool().fail_size(file_size(m), 1); }, ERR_NO_MEMORY, 0, false},
      {"no pool for the path", nullptr, [](FrameMachine& m) { m.kernel().pool().fail_size(24 + 44, 1); },
       ERR_NO_MEMORY, 0, false},
      {"FPGA never ready", [](MachineOptions& o) { o.cards[0].faults.fpga_never_ready = true; }, nullptr, ERR_FPGA,
       0, true},
      {"corrupted bitstream", nullptr,
       [file](FrameMachine& m) {
         std::string text = file_text(file(m));
         const std::size_t at = text.find_first_of("01", text.size() / 2);
         text[at] = text[at] == '0' ? '1' : '0';
         write_file(file(m), text);
       },
       ERR_FPGA, 0, true},
      {"ready after the polling", [](MachineOptions& o) { o.cards[0].faults.fpga_ready_delay_ns = nt::from_ms(200); },
       nullptr, ERR_FPGA, 0, true},
      {"ready late, within the polling",
       [](MachineOptions& o) { o.cards[0].faults.fpga_ready_delay_ns = nt::from_ms(50); }, nullptr, STATUS_OK,
       STATUS_OK, true},
      {"memory fault", [](MachineOptions& o) { o.cards[0].faults.bad_memory_offset = 0x12345; }, nullptr,
       ERR_CARD_MEMORY, 0, true},
      {"fallback card", [](MachineOptions& o) { o.cards[0].faults.bridge_control_reads_zero = true; }, nullptr,
       STATUS_OK, STATUS_OK, true},
      {"connection refused", nullptr,
       [](FrameMachine& m) { m.kernel().interrupts().fail_next_connect(STATUS_INSUFFICIENT_RESOURCES); },
       ERR_IRQ_CONNECT, 0, true},
      {"interrupt never reaches the host", [](MachineOptions& o) { o.cards[0].faults.interrupt_line_dead = true; },
       nullptr, STATUS_OK, ERR_NO_INTERRUPT, true},
      {"no ticks after the ready indication", [](MachineOptions& o) { o.cards[0].faults.ticks_dead = true; }, nullptr,
       STATUS_OK, ERR_NO_INTERRUPT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineOptions options;
    if (c.plan) c.plan(options);
    FrameMachine m(options);
    if (c.arrange) c.arrange(m);
    core::CardStruc* card = m.card_struc();
    EXPECT_EQ(m.start_card(), c.start);
    EXPECT_EQ(touched(m), c.touched);
    EXPECT_EQ(card->fpga_loaded, c.start == STATUS_OK || c.start == ERR_CARD_MEMORY || c.start == ERR_IRQ_CONNECT
                                     ? 1u
                                     : 0u);
    // Groups become active only with a tested card memory.
    const bool active = c.start == STATUS_OK || c.start == ERR_IRQ_CONNECT;
    EXPECT_EQ(card->groups[core::kGroupAnalog]->active, active ? 1u : 0u);
    EXPECT_EQ(card->interrupt_object != nullptr, c.start == STATUS_OK);
    if (c.start == STATUS_OK) {
      EXPECT_EQ(m.check_card(), c.check);
      EXPECT_EQ(card->operational, c.check == STATUS_OK ? 1u : 0u);
    }
    EXPECT_EQ(std::u16string(card->bitstream_name), u"Zel44dp.rbt");
    EXPECT_TRUE(m.card().anomalies().empty());
  }
}

// A card without the bridge control register: no ready polling, the
// interrupt unshared, every interrupt claimed while the interrupt is enabled.
TEST(BringUp, FallbackCardNeitherPollsNorShares) {
  MachineOptions options;
  options.cards[0].faults.bridge_control_reads_zero = true;
  FrameMachine m(options);
  ASSERT_EQ(m.start_card(), STATUS_OK);
  const auto phases = phases_of(m.card().access_log());
  ASSERT_GE(phases.size(), 8u);
  EXPECT_EQ(phases[2], (Phase{"bridge control read", 1}));
  EXPECT_EQ(phases[3], (Phase{"reset high", 1}));
  EXPECT_EQ(m.card().bridge_control(), 0x18200AD5u);
  EXPECT_EQ(phases[5].what, "shift");
  EXPECT_EQ(phases[6].what, "memory pattern");  // straight on, no ready test
  EXPECT_EQ(m.card_struc()->fallback, 1u);
  // Nothing else may share the card's line now.
  PKINTERRUPT other = nullptr;
  KSPIN_LOCK lock = 0;
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  const ULONG vector = HalGetInterruptVector(PCIBus, 0, 11, 11, &irql, &affinity);
  EXPECT_EQ(IoConnectInterrupt(&other, [](PKINTERRUPT, PVOID) -> BOOLEAN { return FALSE; }, nullptr, &lock, vector,
                               irql, irql, LevelSensitive, TRUE, affinity, FALSE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(m.check_card(), STATUS_OK);
}

}  // namespace
}  // namespace zel44::frame
