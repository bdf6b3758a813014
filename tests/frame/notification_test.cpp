// The notification path on the virtual clock, with the kernel client playing
// the library: the handshake, its time-outs, the order of deliveries and the
// life of the records it touches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kernel/core/kernel_services.h"
#include "platform/nt/pool.h"
#include "platform/nt/work_queues.h"
#include "tests/frame/notify_fixture.h"

namespace zel44::frame::testing {
namespace {

using nt::from_ms;

// SetUp opens the device before each test body, and the ASSERT in it keeps the body from running
// when the open fails. Tests that must prepare events or failures before the open, or that expect
// it to fail, build their own NotifyFixture in a plain TEST instead.
class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(f.open(), STATUS_OK); }
  nt::VirtualClock& clock() { return f.machine().clock(); }
  NotifyFixture f;
};

TEST_F(NotificationTest, MessageLandsInTheMailboxWithTheKernelEventAndTheRequestCompletes) {
  LibraryThread& library = f.start_library();
  library.start();
  NotifyFixture::Buffer& b = f.add_buffer(1234);
  // The notification counts as busy from the moment the buffer is queued, not only once it has
  // finished, so this holds before finish_head runs.
  EXPECT_FALSE(notification_idle(&b.block->notification));
  f.finish_head();
  // Nothing is delivered until virtual time moves; 5 ms is far below the half-second time-outs, so
  // a request that is done here was completed by a real delivery.
  clock().advance_by(from_ms(5));

  ASSERT_EQ(library.received().size(), 1u);
  const TNotifyMessage& m = library.received()[0].message;
  EXPECT_EQ(m.MessageCode, WOM_DONE);
  EXPECT_EQ(m.HeaderValue, b.header_value);
  EXPECT_EQ(m.BytesDone, 1234u);
  EXPECT_EQ(m.AckWanted, 0u);
  // OR-ing the four words gives 0 only if each of them is 0.
  EXPECT_EQ(m.Zero[0] | m.Zero[1] | m.Zero[2] | m.Zero[3], 0u);
  ASSERT_TRUE(b.request->done());
  EXPECT_EQ(b.request->status(), STATUS_SUCCESS);
  EXPECT_EQ(b.request->boost(), IO_NO_INCREMENT);
  EXPECT_TRUE(notification_idle(&b.block->notification));
  EXPECT_TRUE(user_instance_idle(f.instance()));
}

TEST_F(NotificationTest, DeliveriesOfOneOpenKeepTheOrderTheBuffersFinishedIn) {
  LibraryThread& library = f.start_library();
  library.start();
  std::vector<Token32> sent;
  for (int i = 0; i < 6; ++i) sent.push_back(f.add_buffer().header_value);
  // All six finish without the clock moving in between, so they pile up behind a single work item
  // instead of being delivered one by one.
  for (int i = 0; i < 6; ++i) f.finish_head();
  // One delivery work item for the open, however many buffers finished.
  EXPECT_EQ(nt::Kernel::current().work().pending(CriticalWorkQueue), 1u);
  EXPECT_TRUE(WaitForCallbackCompletition(f.instance()));

  std::vector<Token32> got;
  for (const DeliveredMessage& d : library.received()) got.push_back(d.message.HeaderValue);
  // Comparing the whole sequences catches a lost, doubled or swapped message alike.
  EXPECT_EQ(got, sent);
}

TEST_F(NotificationTest, TheSecondMessageWaitsUntilTheLibraryIsReadyAgain) {
  LibraryThread& library = f.start_library();
  library.start();                // ready once
  library.signals_ready = false;  // and not again by itself
  NotifyFixture::Buffer& first = f.add_buffer();
  NotifyFixture::Buffer& second = f.add_buffer();
  const nt::Nanoseconds start = clock().now();
  bool second_early = false;
  bool readied = false;
  // The poll callback plays the library's second ready by hand. It fires once, at the first poll
  // 100 ms or more after the start, well inside the half second after which the second message
  // would be cancelled instead of delivered.
  library.on_poll = [&](nt::Nanoseconds t) {
    if (!readied && t >= start + from_ms(100)) {
      readied = true;
      // Until now only the first message was handed over.
      EXPECT_EQ(library.received().size(), 1u);
      // The slot still holds the first message although the second buffer finished at the same
      // moment: a delivery may not overwrite the mailbox before the library is ready again.
      EXPECT_EQ(f.mailbox().Slot.Message.HeaderValue, first.header_value);
      EXPECT_TRUE(first.request->done());
      // The state is captured before the event is set, because afterwards the second request is
      // free to complete; the check itself follows once the wait is over.
      second_early = second.request->done();
      f.library().set_event(f.ready_event());
    }
  };
  f.finish_head();
  f.finish_head();
  EXPECT_TRUE(WaitForCallbackCompletition(f.instance()));
  EXPECT_FALSE(second_early);
  ASSERT_EQ(library.received().size(), 2u);
  EXPECT_EQ(library.received()[1].message.HeaderValue, second.header_value);
  EXPECT_GE(library.received()[1].at, start + from_ms(100));
  EXPECT_EQ(second.request->status(), STATUS_SUCCESS);
}

TEST_F(NotificationTest, AResetsThreeMessagesEachWaitForTheAcknowledgeAndTheWaitEndsWhenAllAreDelivered) {
  LibraryThread& library = f.start_library();
  library.start();
  for (int i = 0; i < 3; ++i) f.add_buffer();
  // Clearing the queue gives back all three buffers at once, and their messages ask for an
  // acknowledge, unlike those of buffers finished through a plain finish_head.
  core::ClearQueue(f.device(), &f.device()->pending_queue);
  bool idle = false;
  const nt::Nanoseconds took = time_of(clock(), [&] { idle = WaitForCallbackCompletition(f.instance()); });
  EXPECT_TRUE(idle);
  // One acknowledge wait that ran out would alone take 500 ms, so staying under 20 ms shows that
  // all three were answered.
  EXPECT_LT(took, from_ms(20));
  ASSERT_EQ(library.received().size(), 3u);
  for (const DeliveredMessage& d : library.received()) EXPECT_EQ(d.message.AckWanted, 1u);
  // Every acknowledge was taken by the delivery that waited for it.
  EXPECT_EQ(f.library().wait(f.ack_event(), 0), STATUS_TIMEOUT);
}

// A library that never acknowledges costs a run of deliveries one acknowledge
// wait, not one per message: message 0 is waited for, message 1 goes out as
// that wait ends without a wait of its own, and message 2, whose half second
// for the library's ready has passed by then, is delivered only when the
// library is ready at that moment (it is a millisecond later, after taking
// message 1): its request completes cancelled, with its byte count. A later
// run waits for the acknowledge again.
TEST_F(NotificationTest, ALibraryThatNeverAcknowledgesCostsOneAcknowledgeWaitPerRunOfDeliveries) {
  LibraryThread& library = f.start_library();
  library.acknowledges = false;
  library.start();
  std::vector<NotifyFixture::Buffer*> buffers;
  // The byte counts are 10, 11 and 12, so the 12 checked below can only belong to the third
  // buffer.
  for (int i = 0; i < 3; ++i) buffers.push_back(&f.add_buffer(10 + static_cast<std::uint32_t>(i)));
  const nt::Nanoseconds start = clock().now();
  core::ClearQueue(f.device(), &f.device()->pending_queue);
  // One call may give up before the run of deliveries is over, so its answer is ignored and the
  // loop goes on until the instance itself reports idle.
  while (!user_instance_idle(f.instance())) {
    WaitForCallbackCompletition(f.instance());
  }
  // The bound leaves 3 ms beyond a single 500 ms wait; a wait for each of the two delivered
  // messages would already need 1000 ms.
  EXPECT_LE(clock().now() - start, from_ms(503)) << "the run took one acknowledge wait";
  ASSERT_EQ(library.received().size(), 2u);
  EXPECT_LE(library.received()[0].at - start, from_ms(2));
  EXPECT_GE(library.received()[1].at - start, from_ms(500));
  EXPECT_LE(library.received()[1].at - start, from_ms(502));
  EXPECT_EQ(buffers[0]->request->status(), STATUS_SUCCESS);
  EXPECT_EQ(buffers[1]->request->status(), STATUS_SUCCESS);
  EXPECT_EQ(buffers[2]->request->status(), STATUS_CANCELLED);
  EXPECT_EQ(buffers[2]->request->information(), 12u);

  // The first buffer's block goes back into the queue, which is possible because its notification
  // is over. The skipped waits belong to the earlier run only, so this message has to cost a full
  // wait again.
  f.add_again(*buffers[0]);
  const nt::Nanoseconds again = clock().now();
  core::ClearQueue(f.device(), &f.device()->pending_queue);
  EXPECT_TRUE(WaitForCallbackCompletition(f.instance()));
  EXPECT_GE(clock().now() - again, from_ms(500)) << "the new run waited for its acknowledge";
}

TEST_F(NotificationTest, ALibraryThatIsNeverReadyHasEveryRequestCancelledAboutHalfASecondAfterItsBufferFinished) {
  LibraryThread& library = f.start_library();
  library.signals_ready = false;
  library.start();
  std::vector<NotifyFixture::Buffer*> buffers;
  for (int i = 0; i < 3; ++i) buffers.push_back(&f.add_buffer());
  // The card finishes the buffers 100 ms apart, while the first delivery waits.
  const nt::Nanoseconds start = clock().now();
  std::vector<nt::Nanoseconds> finished;
  std::vector<nt::Nanoseconds> done(3, 0);
  // Each poll first notes which requests have completed and then finishes the next buffer when it
  // is due: with 0, 1 and 2 finished so far, that is at the start, at 100 ms and at 200 ms. A
  // completion is therefore seen at most one poll late, which the 502 ms bound below allows for.
  library.on_poll = [&](nt::Nanoseconds t) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (done[i] == 0 && buffers[i]->request->done()) done[i] = t;
    }
    if (finished.size() < 3 && t >= start + from_ms(100) * static_cast<nt::Nanoseconds>(finished.size())) {
      finished.push_back(t);
      f.finish_head();
    }
  };
  clock().advance_by(from_ms(1500));
  ASSERT_EQ(finished.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(buffers[i]->request->status(), STATUS_CANCELLED) << i;
    // The half second runs from each buffer's own finish, so the cancellations fall near 500, 600
    // and 700 ms. If each delivery began its wait only after the one before it, the second would
    // come near 1000 ms and fail the upper bound.
    EXPECT_GE(done[i] - finished[i], from_ms(500)) << i;
    EXPECT_LE(done[i] - finished[i], from_ms(502)) << i;
  }
  EXPECT_TRUE(library.received().empty());
  // A message that timed out must not be left in the slot either; the code is still the zero of an
  // unused mailbox.
  EXPECT_EQ(f.mailbox().Slot.Message.MessageCode, 0u);
  EXPECT_TRUE(user_instance_idle(f.instance()));
}

TEST_F(NotificationTest, ABacklogBehindATimedOutMessageIsDroppedAtOnce) {
  LibraryThread& library = f.start_library();
  library.signals_ready = false;
  library.start();
  for (int i = 0; i < 4; ++i) f.add_buffer();
  for (int i = 0; i < 4; ++i) f.finish_head();
  bool idle = false;
  const nt::Nanoseconds took = time_of(clock(), [&] { idle = WaitForCallbackCompletition(f.instance()); });
  EXPECT_TRUE(idle);
  EXPECT_GE(took, from_ms(500));
  // All four buffers finished at the same moment, so their time runs out together. Four waits one
  // after another would take 2000 ms.
  EXPECT_LT(took, from_ms(510));
}

TEST_F(NotificationTest, AClosingInstanceCancelsItsRemainingNotificationsWithoutWaiting) {
  LibraryThread& library = f.start_library();
  library.start();
  NotifyFixture::Buffer& a = f.add_buffer();
  NotifyFixture::Buffer& b = f.add_buffer();
  // The instance is marked before any buffer finishes, and the library is ready, so only the
  // closing mark can be the reason for the cancellations.
  mark_user_instance_closing(f.instance());
  f.finish_head();
  f.finish_head();
  bool idle = false;
  const nt::Nanoseconds took = time_of(clock(), [&] { idle = WaitForCallbackCompletition(f.instance()); });
  EXPECT_TRUE(idle);
  EXPECT_LE(took, from_ms(2));
  EXPECT_EQ(a.request->status(), STATUS_CANCELLED);
  EXPECT_EQ(b.request->status(), STATUS_CANCELLED);
  EXPECT_TRUE(library.received().empty());
}

TEST_F(NotificationTest, TheWaitAtDispatchLevelAnswersAtOnce) {
  LibraryThread& library = f.start_library();
  // The library never becomes ready, so the delivery is certainly still pending when the wait is
  // asked and FALSE is the only right answer.
  library.signals_ready = false;
  library.start();
  f.add_buffer();
  f.finish_head();
  KIRQL old = PASSIVE_LEVEL;
  // A thread at DISPATCH_LEVEL must not block, so the wait may only look at the state and return;
  // the unchanged clock proves that it did not sleep.
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  const nt::Nanoseconds before = clock().now();
  EXPECT_FALSE(WaitForCallbackCompletition(f.instance()));
  EXPECT_EQ(clock().now(), before);
  KeLowerIrql(old);
}

TEST_F(NotificationTest, TheBlockIsFreeToUnprepareAsSoonAsTheLibraryHasItsMessage) {
  LibraryThread& library = f.start_library();
  library.acknowledges = false;  // the delivery still waits after the message
  library.start();
  NotifyFixture::Buffer& b = f.add_buffer();
  bool freed = false;
  // The callback runs while the library takes the message, which is the moment between the
  // message's arrival and the end of its delivery. The block goes away here, so b.block must not
  // be used afterwards; the lookup below goes by token.
  library.on_message = [&](const TNotifyMessage&) {
    EXPECT_FALSE(user_instance_idle(f.instance()));  // the delivery is not over
    freed = free_instance_block(f.instance(), b.token);
  };
  f.finish_head(1);
  EXPECT_TRUE(WaitForCallbackCompletition(f.instance()));
  EXPECT_TRUE(freed);
  EXPECT_EQ(look_up_instance_block(f.instance(), b.token), nullptr);
}

TEST_F(NotificationTest, ABlockInAQueueOrInDeliveryIsNeitherFreedNorArmedAgain) {
  LibraryThread& library = f.start_library();
  library.signals_ready = false;
  library.start();
  NotifyFixture::Buffer& b = f.add_buffer();
  EXPECT_FALSE(free_instance_block(f.instance(), b.token));  // queued
  // Arming fails while an earlier notification is still out, so a block cannot carry two requests
  // at once.
  EXPECT_FALSE(arm_notification(&b.block->notification, nullptr));
  f.finish_head();
  EXPECT_FALSE(free_instance_block(f.instance(), b.token));  // delivery under way
  EXPECT_FALSE(FreeUserInstance(f.instance()));           // a notification pends
  // The library is never ready, so this wait ends through the time-out; a cancelled notification
  // leaves the block as reusable as a delivered one.
  EXPECT_TRUE(WaitForCallbackCompletition(f.instance()));
  EXPECT_TRUE(notification_idle(&b.block->notification));
  EXPECT_TRUE(arm_notification(&b.block->notification, nullptr));
  // Without this the block would count as armed again, and the free below would be refused.
  disarm_notification(&b.block->notification);
  EXPECT_TRUE(free_instance_block(f.instance(), b.token));
}

// ---- the open-time event set-up

TEST_F(NotificationTest, TheKernelEventIsNamedByTheInstanceTokenInHexWithoutLeadingZeros) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%X", f.instance()->token);
  std::u16string expected = u"krnlEvZel44";
  for (const char* c = digits; *c != '\0'; ++c) expected.push_back(static_cast<char16_t>(*c));
  EXPECT_EQ(std::u16string(f.mailbox().KernelEventName), expected);
  // A token of fewer than eight digits is what gives this test its meaning: with all eight in use,
  // a name padded with zeros would look the same. Token 0x1A2, for example, must end the name in
  // 1A2 and not in 000001A2.
  EXPECT_LT(std::string(digits).size(), 8u);
  EXPECT_NE(digits[0], '0');
  // Created not signalled, and it is the event the library opened by that name.
  HANDLE event = nullptr;
  ASSERT_EQ(f.library().open_event(f.mailbox().KernelEventName, &event), STATUS_SUCCESS);
  // The comparison is by object, not by name, so a second event that merely looks alike would not
  // pass.
  EXPECT_EQ(f.library().event_object(event), f.instance()->kernel_event);
  EXPECT_EQ(f.library().wait(event, 0), STATUS_TIMEOUT);
  f.library().close(event);
}

TEST(NotificationNameTest, TheNameIsTerminatedEvenOverAFieldThatWasNotZeroFilled) {
  NotifyFixture f;
  ASSERT_EQ(f.open(), STATUS_OK);
  OpenMailbox dirty{};
  // With every unit set to x, a missing terminator cannot be hidden by zeros that were there
  // before; the name would then run to the end of the field or past it and fail the length check
  // below.
  std::fill(std::begin(dirty.KernelEventName), std::end(dirty.KernelEventName), u'x');
  // A second instance of the same device names its own event.
  UserInstance* other = allocate_user_instance(f.instance()->device_info, f.device());
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->token, f.instance()->token);
  ASSERT_EQ(CreateSynchronizationEvents(other, dirty.KernelEventName), STATUS_OK);
  const std::u16string name(dirty.KernelEventName);
  EXPECT_LT(name.size(), static_cast<std::size_t>(kEventNameUnits));
  EXPECT_NE(name, std::u16string(f.mailbox().KernelEventName));
  EXPECT_NE(other->kernel_event, f.instance()->kernel_event);
  EXPECT_TRUE(FreeUserInstance(other));
}

// One state of the library's event before the kernel opens it, and the status the open must give.
struct LibraryEventCase {
  const char* what;
  const char16_t* name;   // null: a field with no terminator
  bool exists;
  bool signalled;
  Status expected;
};

class LibraryEventTest : public ::testing::TestWithParam<LibraryEventCase> {};

TEST_P(LibraryEventTest, OpeningTheLibrarysEvent) {
  const LibraryEventCase& c = GetParam();
  NotifyFixture f;
  char16_t field[kEventNameUnits];
  // The units behind a copied name stay at a, so reading has to stop at the terminator; for the
  // case without a name, the field has no terminator at all.
  std::fill(std::begin(field), std::end(field), u'a');
  HANDLE library_handle = nullptr;
  if (c.name != nullptr) {
    const std::u16string n(c.name);
    std::copy(n.begin(), n.end(), field);
    field[n.size()] = u'\0';
    if (c.exists) f.library().create_event(n, false, c.signalled, &library_handle);
  }
  PKEVENT object = nullptr;
  HANDLE handle = nullptr;
  EXPECT_EQ(OpenSynchronizationEvent(field, &object, &handle), c.expected) << c.what;
  if (c.exists) {
    // This holds for the already signalled case too: the object is handed out even though the call
    // returns ERR_EVENT_WAIT.
    EXPECT_EQ(object, f.library().event_object(library_handle));
    // Whatever it was, the check leaves the event not signalled.
    EXPECT_EQ(f.library().wait(library_handle, 0), STATUS_TIMEOUT);
  }
  if (handle != nullptr) ZwClose(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryEventTest,
    ::testing::Values(LibraryEventCase{"not signalled", u"usrEvRdyZel44100", true, false, STATUS_OK},
                      LibraryEventCase{"already signalled", u"usrEvRdyZel44100", true, true, ERR_EVENT_WAIT},
                      // Created signalled by the kernel, so it reads as signalled.
                      LibraryEventCase{"absent", u"usrEvRdyZel44115", false, false, ERR_EVENT_WAIT},
                      LibraryEventCase{"longest name", u"usrEvRdyZel44100xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", true,
                                       false, STATUS_OK},
                      LibraryEventCase{"no terminator in the field", nullptr, false, false, ERR_EVENT_CREATE}),
    [](const ::testing::TestParamInfo<LibraryEventCase>& param) {
      // Test names may hold only letters, digits and underscores, so "already signalled" becomes
      // already_signalled; two cases must not share the same text.
      std::string s = param.param.what;
      for (char& ch : s) if (ch == ' ') ch = '_';
      return s;
    });

TEST(NotificationOpenTest, AnAlreadySignalledReadyEventFailsTheOpenAndIsNoLongerSignalled) {
  NotifyFixture f;
  HANDLE ready = nullptr;
  // The event has to exist under the ready name the fixture opens with before open runs; otherwise
  // the kernel would create its own.
  f.library().create_event(u"usrEvRdyZel44100", false, true, &ready);
  EXPECT_EQ(f.open(), ERR_EVENT_WAIT);
  EXPECT_EQ(f.library().wait(ready, 0), STATUS_TIMEOUT);
}

TEST(NotificationOpenTest, NoPagedPoolForTheNamesGivesNoMemoryAndLeavesNoEvent) {
  NotifyFixture f;
  f.machine().kernel().pool().fail_type(PagedPool, 1);
  EXPECT_EQ(f.open(), ERR_NO_MEMORY);
  EXPECT_EQ(f.instance()->kernel_event, nullptr);
  // The injected failure covers one allocation and was used up by the open, so it is set again for
  // the direct call.
  f.machine().kernel().pool().fail_type(PagedPool, 1);
  PKEVENT object = nullptr;
  HANDLE handle = nullptr;
  EXPECT_EQ(OpenSynchronizationEvent(f.mailbox().ReadyEventName, &object, &handle), ERR_NO_MEMORY);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
}  // namespace zel44::frame::testing

namespace zel44::frame::testing {
namespace {

// On the real clock: the engine finishes buffers in bursts in one thread while
// the deliveries run on the system's workers and the library's thread takes
// the messages in another.
TEST(NotificationRealClock, BurstsOfFinishedBuffersArriveInOrderWhileTheLibraryRuns) {
  MachineOptions options = NotifyFixture::no_cards();
  options.clock = nt::KernelOptions::ClockKind::Real;
  NotifyFixture f(options);
  ASSERT_EQ(f.open(), STATUS_OK);
  HANDLE kernel_event = nullptr;
  ASSERT_EQ(f.library().open_event(f.mailbox().KernelEventName, &kernel_event), STATUS_SUCCESS);
  constexpr int kBuffers = 40;
  std::vector<Token32> sent;
  for (int i = 0; i < kBuffers; ++i) sent.push_back(f.add_buffer().header_value);

  std::vector<Token32> got;
  // This thread stands in for the library and is the only one that touches got until the join.
  std::thread library([&] {
    f.library().set_event(f.ready_event());
    while (got.size() < sent.size()) {
      // The wait has no time-out, so the loop ends only when all 40 messages have arrived.
      f.library().wait(kernel_event, std::nullopt);
      // The message is read before ready is signalled again, because from then on the next
      // delivery may overwrite the slot.
      got.push_back(f.mailbox().Slot.Message.HeaderValue);
      f.library().set_event(f.ready_event());
    }
  });
  for (int i = 0; i < kBuffers; ++i) {
    f.finish_head();
    // The yield comes after i = 7, 15, 23, 31 and 39, which makes five bursts of eight buffers.
    if (i % 8 == 7) std::this_thread::yield();
  }
  library.join();
  EXPECT_EQ(got, sent);
  while (!user_instance_idle(f.instance())) std::this_thread::yield();
  // The library can take the last message before its delivery has ended, so the handle is closed
  // only after the instance has gone idle.
  f.library().close(kernel_event);
}

}  // namespace
}  // namespace zel44::frame::testing
