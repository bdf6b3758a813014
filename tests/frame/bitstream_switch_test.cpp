// The S/PDIF direction on the simulated card: each direction has its own
// bitstream, and the switch between them is refused while it would disturb
// the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "kernel/core/card_bringup.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/group_handlers.h"
#include "tests/frame/card_log.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;
using testing::phases_of;

class BitstreamSwitch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m.BringUp(), STATUS_OK); }

  core::GroupStruc* group(int g) { return m.card_struc()->groups[g]; }
  core::DevStruc* spdif_in() { return group(core::kGroupSpdif)->inputs[0]; }
  core::DevStruc* spdif_out() { return group(core::kGroupSpdif)->outputs[0]; }
  bool reset() {
    const auto phases = phases_of(m.card().access_log());
    return std::any_of(phases.begin(), phases.end(), [](const testing::Phase& p) { return p.what == "reset high"; });
  }
  bool active() { return group(0)->active != 0 && group(1)->active != 0; }
  // The card's interrupt still comes and is served.
  bool interrupting() {
    const std::uint32_t count = m.card_struc()->interrupt_count;
    m.clock().advance_by(nt::from_ms(20));
    return m.card_struc()->interrupt_count > count;
  }
  void write_bitstream(const std::string& text) {
    std::ofstream(m.system_directory() / "Zel44dr.rbt", std::ios::binary | std::ios::trunc) << text;
  }

  FrameMachine m;
};

TEST_F(BitstreamSwitch, TheFpgaFollowsTheDeviceInUse) {
  // The S/PDIF rate code in the shadow, as the clock routing leaves it.
  core::dig_SetRate(m.card_struc()->clock_sources[1], 44100);
  ASSERT_EQ(m.card().control(), 0xC2u);

  m.card().clear_access_log();
  EXPECT_EQ(core::hws_EnterDevice(group(core::kGroupAnalog)->inputs[1]), STATUS_OK);
  EXPECT_TRUE(m.card().access_log().empty());

  EXPECT_EQ(core::hws_EnterDevice(spdif_in()), STATUS_OK);
  EXPECT_TRUE(reset());
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Record);
  EXPECT_EQ(std::u16string(m.card_struc()->bitstream_name), u"Zel44dr.rbt");
  // The reload cleared the control register; the switch wrote the shadow back
  // and the codecs got their start-up again.
  EXPECT_EQ(m.card().control(), 0xC2u);
  for (int codec = 0; codec < 4; ++codec) EXPECT_TRUE(m.card().codec_initialised(codec));
  EXPECT_TRUE(active());
  EXPECT_TRUE(interrupting());

  m.card().clear_access_log();
  EXPECT_EQ(core::hws_EnterDevice(spdif_out()), STATUS_OK);
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Play);
  EXPECT_EQ(m.card().spdif_transmit_rate(), 44100u);
  EXPECT_TRUE(m.card().anomalies().empty());
}

TEST_F(BitstreamSwitch, RefusedWhileTheOtherDirectionIsOpenOrTheCardBusy) {
  spdif_in()->open = 1;
  m.card().clear_access_log();
  EXPECT_EQ(core::hws_EnterDevice(spdif_out()), ERR_SPDIF_DIRECTION);
  spdif_in()->open = 0;
  group(core::kGroupAnalog)->recording = 1;
  EXPECT_EQ(core::hws_EnterDevice(spdif_in()), ERR_BUSY);
  // The name the card holds needs no switch, busy or not.
  EXPECT_EQ(core::hws_EnterDevice(spdif_out()), STATUS_OK);
  group(core::kGroupAnalog)->recording = 0;
  EXPECT_FALSE(reset());
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Play);
  EXPECT_TRUE(active());
}

// A bitstream that cannot be read leaves the card working in its old
// direction; one that does not make the FPGA ready leaves the card stopped
// until a load succeeds, and asking for it again loads again.
TEST_F(BitstreamSwitch, FailedSwitches) {
  std::filesystem::rename(m.system_directory() / "Zel44dr.rbt", m.system_directory() / "good.rbt");
  m.card().clear_access_log();
  EXPECT_EQ(core::hws_EnterDevice(spdif_in()), ERR_RBT_NOT_FOUND);
  EXPECT_FALSE(reset());
  EXPECT_TRUE(active());
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Play);
  EXPECT_TRUE(interrupting());
  EXPECT_EQ(core::hws_EnterDevice(spdif_out()), STATUS_OK);

  write_bitstream("0101\r\n");
  EXPECT_EQ(core::hws_EnterDevice(spdif_in()), ERR_FPGA);
  EXPECT_FALSE(active());
  EXPECT_EQ(m.card_struc()->fpga_loaded, 0u);
  m.card().clear_access_log();
  EXPECT_EQ(core::hws_EnterDevice(spdif_in()), ERR_FPGA);
  EXPECT_TRUE(reset());

  std::filesystem::remove(m.system_directory() / "Zel44dr.rbt");
  std::filesystem::rename(m.system_directory() / "good.rbt", m.system_directory() / "Zel44dr.rbt");
  EXPECT_EQ(core::hws_EnterDevice(spdif_in()), STATUS_OK);
  EXPECT_TRUE(active());
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Record);
  EXPECT_TRUE(interrupting());
}

}  // namespace
}  // namespace zel44::frame
