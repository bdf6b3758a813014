// Requests through the I/O manager to the tests' driver: file-object life
// (create, cleanup, close), buffered and direct transfer, pending,
// cancellation and completion.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/nt/io_manager.h"
#include "tests/nt/driver_fixture.h"

namespace nt_test {
namespace {

using namespace nt_test_driver;
using IoRequestTest = DriverTest;

// Sends requests from client handles through the I/O manager into the tests' driver and checks
// their status, their byte counts and how often they complete. The driver's log is one growing
// string, so an expected text spells out the history since entry, including helper handles opened
// along the way. Requests made with start may stay pending until a completing call, a cancellation
// or the end of their thread or process finishes them. Whatever still pends when a test ends is
// completed by TearDown, which then expects the driver to unload.
TEST_F(IoRequestTest, CleanupComesWithTheLastHandleAndCloseAfterTheLastRequest) {
  HANDLE h = open();
  HANDLE copy = nullptr;
  ASSERT_EQ(client->duplicate(h, &copy), STATUS_SUCCESS);
  auto pending = start(h, kPend);
  EXPECT_FALSE(pending->done());
  client->close(h);
  EXPECT_EQ(log(), "entry create pend");  // another handle remains
  client->close(copy);
  EXPECT_EQ(log(), "entry create pend cleanup");  // a request still pends: no close yet
  HANDLE other = open();
  call(other, kCompleteAll);
  EXPECT_EQ(pending->status(), STATUS_SUCCESS);
  vclock().advance_by(0);
  EXPECT_EQ(log(), "entry create pend cleanup create close");
  client->close(other);
  EXPECT_EQ(log(), "entry create pend cleanup create close cleanup close");
}

TEST_F(IoRequestTest, BufferedOutputBeyondWhatTheDriverWroteShowsThePoison) {
  HANDLE h = open();
  const EchoInput input{4, 12};  // writes 4 bytes, reports 12
  std::array<std::uint8_t, 16> output;
  output.fill(0x77);
  // Input and output share one system buffer here, and as many bytes as the driver reports are
  // copied back, whether it wrote them or not.
  auto request = call(h, kEcho, &input, sizeof input, output.data(), output.size());
  ASSERT_EQ(request->status(), STATUS_SUCCESS);
  EXPECT_EQ(request->information(), 12u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(output[i], 0x11) << i;
  // The driver overwrote bytes 0 to 3, so bytes 4 to 7 still hold the input's second word, 12.
  // Bytes 8 to 11 were written by nobody and show the poison.
  ULONG rest_of_input = 0;  // the input's second word, copied in with it
  std::memcpy(&rest_of_input, output.data() + 4, 4);
  EXPECT_EQ(rest_of_input, input.information);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(output[i], nt::IoManager::kBufferPoison) << i;
  for (int i = 12; i < 16; ++i) EXPECT_EQ(output[i], 0x77) << i;  // beyond Information: untouched
  client->close(h);
}

TEST_F(IoRequestTest, DirectOutputIsTheCallersBufferAndAZeroLengthOneHasNoMdl) {
  HANDLE h = open();
  std::array<std::uint8_t, 8> output{};
  auto filled = call(h, kFillDirect, nullptr, 0, output.data(), output.size());
  EXPECT_EQ(filled->information(), 8u);
  for (std::uint8_t b : output) EXPECT_EQ(b, 0x22);
  // With no length there is no MDL to describe the buffer, so the driver has to test for null
  // before using it.
  call(h, kFillDirect, nullptr, 0, nullptr, 0);
  EXPECT_EQ(log(), "entry create no mdl");
  client->close(h);
}

TEST_F(IoRequestTest, DriverWritesIntoAPendingDirectBufferAreSeenAtOnceAndItsLockEndsAtCompletion) {
  HANDLE h = open();
  // Must outlive the pending request, since the driver writes straight into it.
  std::array<ULONG, 4> mailbox{};
  auto open_request = start(h, kPendDirect, nullptr, 0, mailbox.data(), sizeof mailbox);
  const ULONG value = 0xC0FFEE;
  // A second request carries the value in; the driver stores it in the buffer of the first, which
  // is still pending.
  call(h, kWriteDirect, &value, sizeof value);
  EXPECT_FALSE(open_request->done());
  EXPECT_EQ(mailbox[0], value);
  call(h, kCompleteDirect);
  EXPECT_EQ(open_request->status(), STATUS_SUCCESS);
  EXPECT_EQ(open_request->information(), 4u);  // direct output is not copied back: Information only counts
  // Makes the driver use the buffer once more after its request has completed, when the pages are
  // no longer locked.
  call(h, kTouchDirect);
  EXPECT_EQ(take_breaches(nt::Rule::MdlNotLocked), 1);
  client->close(h);
}

TEST_F(IoRequestTest, CancelIoCompletesThePendingRequestOnceThroughItsCancelRoutine) {
  HANDLE h = open();
  auto pending = start(h, kPend);
  auto parked = start(h, kPark);
  EXPECT_EQ(client->cancel_io(h), 2u);  // both are asked; only one has a cancel routine
  EXPECT_EQ(pending->status(), STATUS_CANCELLED);
  EXPECT_TRUE(pending->cancelled());
  EXPECT_FALSE(parked->done());
  // With no cancel routine, the flag in the IRP is the one visible trace of the cancellation; the
  // driver still has to complete the request.
  EXPECT_TRUE(__atomic_load_n(&parked->irp()->Cancel, __ATOMIC_SEQ_CST));
  call(h, kCompleteAll);  // finds the cancelled one gone and completes the parked one
  EXPECT_EQ(parked->status(), STATUS_SUCCESS);
  EXPECT_EQ(pending->completions(), 1u);
  EXPECT_EQ(parked->completions(), 1u);
  EXPECT_EQ(log(), "entry create pend park cancelled");
  client->close(h);
}

TEST_F(IoRequestTest, EndingAThreadCancelsOnlyItsOwnRequests) {
  HANDLE h = open();
  const auto worker = client->create_thread();
  auto mine = start(h, kPend, nullptr, 0, nullptr, 0, worker);
  // Started without a thread argument, so it belongs to the default thread and outlives the
  // worker.
  auto main_thread = start(h, kPend);
  client->end_thread(worker);
  EXPECT_EQ(mine->status(), STATUS_CANCELLED);
  EXPECT_FALSE(main_thread->done());
  client->close(h);
}

TEST_F(IoRequestTest, ProcessThatGoesAwayCancelsItsRequestsAndClosesEveryHandle) {
  HANDLE a = open();
  HANDLE b = open();
  auto pending = start(a, kPend);
  client->terminate();
  EXPECT_EQ(pending->status(), STATUS_CANCELLED);
  EXPECT_EQ(client->handle_count(), 0u);
  // The cancellation comes before the first cleanup; after that each of the two handles gives its
  // own cleanup and close.
  EXPECT_EQ(log(), "entry create create pend cancelled cleanup close cleanup close");
  // Succeeds because no handle or request is left. It also nulls the driver pointer, so TearDown
  // does not use the terminated client again.
  EXPECT_EQ(unload(), STATUS_SUCCESS);
  (void)b;
}

TEST_F(IoRequestTest, OverlappedRequestSetsItsEventAndKeepsTheBoost) {
  HANDLE h = open();
  HANDLE event = nullptr;
  client->create_event(u"", true, false, &event);
  // Does not go through start, which closes its event handle at once; this test needs the handle
  // to wait on.
  auto request = client->device_io_control(h, kPend, nullptr, 0, nullptr, 0, event);
  // A timeout of zero just polls: the event must not be set while the request pends.
  EXPECT_EQ(client->wait(event, 0), STATUS_TIMEOUT);
  call(h, kCompleteAll);
  EXPECT_EQ(client->wait(event, 0), STATUS_SUCCESS);
  EXPECT_EQ(request->boost(), IO_NO_INCREMENT);
  client->close(event);
  client->close(h);
}

TEST_F(IoRequestTest, UnknownRequestsAndKindsWithoutARoutineAreRefused) {
  HANDLE h = open();
  EXPECT_EQ(call(h, code(0x999))->status(), STATUS_INVALID_DEVICE_REQUEST);  // by the driver
  char buffer[4] = {};
  EXPECT_EQ(client->read(h, buffer, sizeof buffer)->status(), STATUS_INVALID_DEVICE_REQUEST);  // by the kernel
  EXPECT_EQ(client->write(h, buffer, sizeof buffer)->status(), STATUS_INVALID_DEVICE_REQUEST);
  client->close(h);
}

class RealClockIoRequestTest : public DriverTest {
 protected:
  // On the real clock the two threads below truly overlap.
  RealClockIoRequestTest() { options.clock = nt::KernelOptions::ClockKind::Real; }
};

TEST_F(RealClockIoRequestTest, RacingCancellationAndCompletionCompleteEachRequestExactlyOnce) {
  HANDLE h = open();
  constexpr int kRounds = 40;
  std::vector<std::shared_ptr<nt::IoRequest>> requests;
  std::vector<nt::KernelClient::ThreadId> threads;
  for (int i = 0; i < kRounds; ++i) {
    // One thread id per request, so each cancel_io call below aims at a single request and the
    // race is run 40 times.
    threads.push_back(client->create_thread());
    requests.push_back(start(h, kPend, nullptr, 0, nullptr, 0, threads.back()));
  }
  std::thread canceller([&] {
    // Visits each thread once, so a request that the completer misses is still cancelled.
    for (auto t : threads) client->cancel_io(h, t);
  });
  std::thread completer([&] {
    HANDLE other = nullptr;
    ASSERT_EQ(client->open(kDosName, &other), STATUS_SUCCESS);
    // Ten rounds, each completing whatever pends at that moment, while the other thread is
    // cancelling.
    for (int i = 0; i < kRounds / 4; ++i) client->device_io_control(other, kCompleteAll, nullptr, 0, nullptr, 0);
    client->close(other);
  });
  // Both threads use the locals above by reference, so they must end before the results are read.
  canceller.join();
  completer.join();
  for (auto& r : requests) {
    ASSERT_EQ(r->wait(nt::from_ms(30'000)), STATUS_SUCCESS);
    EXPECT_EQ(r->completions(), 1u);
    // Either side may win a request. What must hold is the single completion checked above.
    EXPECT_TRUE(r->status() == STATUS_SUCCESS || r->status() == STATUS_CANCELLED);
  }
  client->close(h);
}

}  // namespace
}  // namespace nt_test
