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
using testing::pcm;
using testing::WaveClient;

MachineOptions RealClock() {
  MachineOptions options;
  options.clock = nt::KernelOptions::ClockKind::Real;
  return options;
}

// A library that is ready for its first message only 300 ms after the reset
// and never acknowledges: the first message goes out then and its delivery
// waits its half second for the acknowledge, so the reset stops waiting for
// its messages once its 750 ms have passed, with the rest still on their way;
// the next one arrives afterwards (the last, whose ready time has passed by
// then, may be dropped under the ready rule), and every request ends.
//
// A delivery completes its request right after it sets the kernel event, and
// the library's thread takes the message at its next look (a millisecond
// later): the test waits until the library has taken every message whose
// request says it was delivered, not only until the requests ended.
TEST(DriverRealClock, AResetStopsWaitingForItsMessagesAfter750Ms) {
  DriverMachine m(RealClock());
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, 48000));
  ASSERT_EQ(out.result(), STATUS_OK);
  out.library()->acknowledges = false;
  out.take_the_first_ready();
  std::vector<WaveClient::Buffer*> buffers;
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(&out.prepare(std::vector<std::uint8_t>(4 * 48000, 0)));
    out.add(*buffers.back());
  }
  EXPECT_EQ(out.send(IOCTL_WO_WRITE, 1, true), STATUS_SUCCESS);
  while (!m.card().engine_running(card::Engine::AnalogPlay)) std::this_thread::yield();

  std::thread late_library([&] {
    while (m.card().engine_running(card::Engine::AnalogPlay)) std::this_thread::yield();  // the reset began
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out.library()->signals_ready = true;
    m.client().set_event(out.ready_event());
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(out.send(IOCTL_WO_RESET), STATUS_SUCCESS);
  const auto took = std::chrono::steady_clock::now() - start;
  late_library.join();
  EXPECT_GE(took, std::chrono::milliseconds(750));
  EXPECT_LT(out.library()->delivered(), 3u) << "the reset returned before the last message went out";
  const std::size_t at_return = out.library()->delivered();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto all_ended = [&] {
    for (WaveClient::Buffer* b : buffers) {
      if (!b->add->done()) return false;
    }
    return true;
  };
  auto handed = [&] {
    std::size_t n = 0;
    for (WaveClient::Buffer* b : buffers) {
      if (b->add->done() && b->add->status() == STATUS_SUCCESS) ++n;
    }
    return n;
  };
  while (!(all_ended() && out.library()->delivered() == handed()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(all_ended());
  EXPECT_EQ(out.library()->delivered(), handed()) << "a message whose request completed never reached the library";
  EXPECT_GT(out.library()->delivered(), at_return) << "a message was delivered after the reset returned";
  out.expect_closes();
}

// A close while a message is still on its way, with the deliveries on the
// kernel's own workers: a buffer comes back with acknowledge wanted, the
// library is ready for it only 400 ms later and never acknowledges. A close
// answers 1 only with its open released and the open request completed;
// before that it answers busy, and a later close succeeds. Nothing here
// depends on how long each step takes.
TEST(DriverRealClock, ACloseAnswersOneOnlyOnceTheOpenIsReleased) {
  DriverMachine m(RealClock());
  WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, 48000));
  ASSERT_EQ(out.result(), STATUS_OK);
  out.library()->acknowledges = false;
  out.take_the_first_ready();
  WaveClient::Buffer& b = out.prepare(std::vector<std::uint8_t>(4 * 4800, 0));
  out.add(b);
  EXPECT_EQ(out.send(IOCTL_WIO_REMOVE_BUFFER), STATUS_SUCCESS);
  std::thread late_library([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    out.library()->signals_ready = true;
    m.client().set_event(out.ready_event());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Status closed = 0;
  int busy = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    ASSERT_EQ(out.close(&closed), STATUS_SUCCESS);
    if (closed == STATUS_OK) {
      EXPECT_TRUE(out.open_request()->done()) << "a close answered 1 with the open request still pending";
      break;
    }
    EXPECT_EQ(closed, ERR_BUSY);
    ++busy;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  }
  late_library.join();
  EXPECT_EQ(out.open_request()->status(), STATUS_SUCCESS);
  EXPECT_EQ(out.library()->delivered(), 1u) << "the message reached the library";
  EXPECT_EQ(b.add->status(), STATUS_SUCCESS);
  static_cast<void>(busy);
}

// A program dies with its open pending and the driver is unloaded at once:
// the unload waits for the cancellation's work item, which runs on the
// delayed worker meanwhile; the machine reports nothing left behind.
TEST(DriverRealClock, AnUnloadRightAfterAProgramDiedWaitsForTheCancellation) {
  DriverMachine m(RealClock());
  {
    WaveClient out(m, u"Zel44WaveOut000", pcm(2, 2, 48000));
    ASSERT_EQ(out.result(), STATUS_OK);
    m.client().cancel_io(out.file());
    out.close_handle();
  }
  ASSERT_EQ(m.unload(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace zel44::frame
