// The bring-up on the real clock: the interrupt routine on the kernel's
// interrupt thread, the DPCs on their own threads, the request side in the
// test's thread.
#include <gtest/gtest.h>

#include "kernel/core/card_bringup.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;
using testing::MachineOptions;

TEST(RealClock, CardComesUpAndItsInterruptKeepsComing) {
  MachineOptions options;
  options.clock = nt::KernelOptions::ClockKind::Real;
  FrameMachine m(options);
  ASSERT_EQ(m.BringUp(), STATUS_OK);
  EXPECT_EQ(m.card_struc()->operational, 1u);
  // A bitstream switch while interrupts and DPCs run on other threads.
  core::GroupStruc* spdif = m.card_struc()->groups[core::kGroupSpdif];
  EXPECT_EQ(core::hws_EnterDevice(spdif->inputs[0]), STATUS_OK);
  EXPECT_EQ(m.card().fpga_personality(), card::SpdifDirection::Record);
  EXPECT_EQ(core::CheckInterrupt(m.card_struc()), 1u);
}

}  // namespace
}  // namespace zel44::frame
