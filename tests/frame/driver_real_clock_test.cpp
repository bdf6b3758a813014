// The loaded driver on the real clock: interrupts, DPCs and the deliveries of
// the notification run on the kernel's own threads while a request waits, as
// they do on a machine. The waits cost real time here (about a second).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "shared/ioctl_codes.h"
#include "tests/frame/wave_client.h"

namespace zel44::frame {
namespace {

using testing::DriverMachine;
using testing::MachineOptions;
using testing::Pcm;
using testing::WaveClient;

// A library that takes each message but never acknowledges it: each delivery
// waits its half second for the acknowledge, one after another, and a reset
// stops waiting for them once its 750 ms have passed, with the last message
// still on its way; that one arrives later.
TEST(DriverRealClock, AResetStopsWaitingForItsMessagesAfter750Ms) {
  MachineOptions options;
  options.clock = nt::KernelOptions::ClockKind::Real;
  DriverMachine m(options);
  WaveClient out(m, u"Zel44WaveOut000", Pcm(2, 2, 48000));
  ASSERT_EQ(out.result(), STATUS_OK);
  out.library()->acknowledges = false;
  for (int i = 0; i < 3; ++i) out.Add(out.Prepare(std::vector<std::uint8_t>(4 * 48000, 0)));
  EXPECT_EQ(out.Send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(out.Send(IOCTL_WO_RESET), STATUS_SUCCESS);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(750));
  EXPECT_LT(out.library()->delivered(), 3u) << "the reset returned before the last message went out";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (out.library()->delivered() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(out.library()->delivered(), 3u) << "the last message was delivered after the reset returned";
  Status closed = 0;
  EXPECT_EQ(out.Close(&closed), STATUS_SUCCESS);
  EXPECT_EQ(closed, STATUS_OK);
}

}  // namespace
}  // namespace zel44::frame
