// The bring-up on the real clock: the interrupt routine on the kernel's
// interrupt thread, the DPCs on their own threads, the request side in the
// test's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_bringup.h"
#include "kernel/core/wave_io.h"
#include "tests/frame/frame_machine.h"
#include "tests/frame/wave_card.h"

namespace zel44::frame {
namespace {

using testing::CompletionCollector;
using testing::FrameMachine;
using testing::MachineOptions;
using testing::pcm_format;
using testing::WaveBuffer;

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

// A stream on the real clock: the card's play engine reads the ring on the
// clock's pacing thread while the DPC writes the buffer and then the underrun
// silence into it on its own thread, as hardware and driver share card memory
// on a machine. The buffer is heard once, whole, and completes.
TEST(RealClock, AStreamAndItsUnderrunShareTheRingWithTheCard) {
  MachineOptions options;
  options.clock = nt::KernelOptions::ClockKind::Real;
  // The collector outlives the machine, whose end takes the card down through
  // it; it is installed before any interrupt or DPC can run.
  std::unique_ptr<CompletionCollector> collector;
  FrameMachine m(options);
  collector = std::make_unique<CompletionCollector>(core::services());
  core::install_kernel_services(collector.get());
  ASSERT_EQ(m.BringUp(), STATUS_OK);
  core::GroupStruc* analog = m.card_struc()->groups[core::kGroupAnalog];
  analog->RemoveDc = 0;
  core::DevStruc* out = analog->outputs[0];
  m.card().capture_to_memory(0);
  const TWaveOpenFormat format = pcm_format(2, 2, 44100);
  std::uint32_t rate = 0;
  ASSERT_EQ(core::WIO_Open(out, &format, &rate), STATUS_OK);

  constexpr std::uint32_t kFrames = 2000;
  std::vector<std::uint8_t> bytes(4 * kFrames);
  const std::int16_t left = 1111, right = -2222;
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    std::memcpy(&bytes[4 * f], &left, 2);
    std::memcpy(&bytes[4 * f + 2], &right, 2);
  }
  WaveBuffer buffer(bytes);
  core::QueuedBuffer& b = buffer.block;
  b.header_copy = &buffer.header;
  b.data_start = buffer.data.data();
  b.data_pointer = buffer.data.data();
  b.data_length = static_cast<std::uint32_t>(buffer.data.size());
  b.frames_left = static_cast<std::int32_t>(kFrames);
  b.frames_unplayed = b.frames_left;
  ASSERT_TRUE(core::AddBufToQueue(out, &out->pending_queue, &b));
  core::WO_Write(out, 1);
  // The buffer lasts 45 ms; the underrun silence goes on after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (collector->completed().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  core::WIO_Reset(out);
  EXPECT_EQ(core::WIO_Close(out, 0), STATUS_OK);

  ASSERT_EQ(collector->completed().size(), 1u);
  EXPECT_EQ(collector->completed()[0].MessageCode, WOM_DONE);
  const std::vector<std::int16_t> heard = m.card().analog_capture(0);
  std::uint32_t frames = 0;
  for (std::size_t i = 0; i + 1 < heard.size(); i += 2) {
    if (heard[i] == left && heard[i + 1] == right) {
      ++frames;
    } else {
      EXPECT_EQ(heard[i], 0) << "frame " << i / 2;
    }
  }
  EXPECT_EQ(frames, kFrames);
}

}  // namespace
}  // namespace zel44::frame
