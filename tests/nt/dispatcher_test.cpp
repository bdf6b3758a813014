// Events, mutexes, waits and delays, on the virtual and the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/nt/kernel_fixture.h"

namespace nt_test {
namespace {

// Kernel timeouts count in units of 100 ns, and a negative value means an interval from now: 500
// ms becomes -5,000,000. A positive value would be read as an absolute system time.
LARGE_INTEGER relative_ms(LONGLONG ms) {
  LARGE_INTEGER t{};
  t.QuadPart = -ms * 10'000;
  return t;
}

using DispatcherTest = KernelTest;

TEST_F(DispatcherTest, DelayOfHalfASecondAdvancesVirtualTimeWithoutAnyRealWait) {
  LARGE_INTEGER before{};
  KeQuerySystemTime(&before);
  LARGE_INTEGER delay = relative_ms(500);
  ASSERT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
  LARGE_INTEGER after{};
  KeQuerySystemTime(&after);
  // System time uses the same 100 ns units, so 5,000,000 is the half second.
  EXPECT_EQ(after.QuadPart - before.QuadPart, 5'000'000);
  EXPECT_EQ(kernel().clock().now(), nt::from_ms(500));
  // Both counters at zero show that the time was only moved forward, without blocking the test
  // thread.
  EXPECT_EQ(kernel().stats().real_sleeps, 0u);
  EXPECT_EQ(kernel().stats().real_waits, 0u);
}

TEST_F(DispatcherTest, TimedWaitOnAnUnsignalledEventRunsToItsDeadline) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  LARGE_INTEGER timeout = relative_ms(500);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  EXPECT_EQ(kernel().clock().now(), nt::from_ms(500));
  EXPECT_EQ(kernel().stats().real_waits, 0u);
}

// Sets an event from a device event at a given machine time.
class EventSetter final : public nt::TimedDevice {
 public:
  // The event is held as a pointer, so it must outlive its use by this device.
  EventSetter(PKEVENT event, nt::Nanoseconds at) : event_(event), at_(at) {}
  nt::Nanoseconds next_event_after(nt::Nanoseconds now) override { return now < at_ ? at_ : nt::kNever; }
  void advance_to(nt::Nanoseconds t) override {
    if (t >= at_ && !done_) {
      // The flag keeps later calls with a greater t from setting the event again, which would undo
      // the reset made by the satisfied wait.
      done_ = true;
      KeSetEvent(event_, 0, FALSE);
    }
  }

 private:
  PKEVENT event_;
  nt::Nanoseconds at_;
  bool done_ = false;
};

TEST_F(DispatcherTest, TimedWaitEndsWhenTheEventIsSetOnTheWay) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  EventSetter setter(&event, nt::from_ms(200));
  // Registered before the wait, because it is the wait that advances the clock and so reaches the
  // setter's time.
  kernel().clock().add_device(setter);
  LARGE_INTEGER timeout = relative_ms(500);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  EXPECT_EQ(kernel().clock().now(), nt::from_ms(200));
  EXPECT_EQ(KeReadStateEvent(&event), 0);  // the satisfied wait reset it
  // The setter lives on this test's stack, so it leaves the clock before it goes out of scope.
  kernel().clock().remove_device(setter);
}

TEST_F(DispatcherTest, SignalledEventsSatisfyAtOnceByTheirType) {
  struct Case {
    EVENT_TYPE type;
    LONG state_after_wait;
  } cases[] = {{SynchronizationEvent, 0}, {NotificationEvent, 1}};
  for (const Case& c : cases) {
    KEVENT event;
    KeInitializeEvent(&event, c.type, TRUE);
    // A timeout of zero polls: the call returns at once whether or not the event is signalled.
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), c.state_after_wait);
    // KeResetEvent returns the state from before the reset, hence the same expected value as in
    // the line above.
    EXPECT_EQ(KeResetEvent(&event), c.state_after_wait);
  }
  EXPECT_EQ(kernel().clock().now(), 0);
}

TEST_F(DispatcherTest, AbsoluteTimeoutIsASystemTime) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  LARGE_INTEGER deadline{};
  KeQuerySystemTime(&deadline);
  // Now plus 7,500,000 units is positive and so taken as a deadline. The clock starts at 0, which
  // makes it end at 750 ms.
  deadline.QuadPart += 750 * 10'000;
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &deadline), STATUS_TIMEOUT);
  EXPECT_EQ(kernel().clock().now(), nt::from_ms(750));
}

TEST_F(DispatcherTest, WaitingOrSleepingAtDispatchLevelIsReportedAndReturnsAtOnce) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  KIRQL old = 0;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  LARGE_INTEGER timeout = relative_ms(10);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  // A null timeout means waiting without limit, yet at this level the call must come back too.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  LARGE_INTEGER poll{};
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);  // a poll is fine
  KeLowerIrql(old);
  // Two waits and one delay make three reports; the poll adds none. The clock has not moved for
  // any of them.
  EXPECT_EQ(take_breaches(nt::Rule::WaitAtRaisedLevel), 3);
  EXPECT_EQ(kernel().clock().now(), 0);
}

TEST_F(DispatcherTest, WaitOnMemoryThatIsNoEventIsReported) {
  KEVENT garbage{};
  // The object does not go through KeInitializeEvent. The wait and the set must each notice that,
  // which gives the two reports; the wait's status is not examined.
  garbage.Header.Type = 7;
  LARGE_INTEGER poll{};
  KeWaitForSingleObject(&garbage, Executive, KernelMode, FALSE, &poll);
  KeSetEvent(&garbage, 0, FALSE);
  EXPECT_EQ(take_breaches(nt::Rule::ObjectNotInitialized), 2);
}

TEST_F(DispatcherTest, MutexIsRecursiveForItsOwnerAndReleasedOnlyByIt) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // The second wait by the owning thread succeeds instead of blocking, and it has to be matched by
  // a second release.
  ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // Ownership belongs to a thread, so a foreign release needs a second one. Joining it at once
  // makes sure its report is in before the breaches are counted.
  std::thread([&] {
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    KeReleaseMutex(&mutex, FALSE);
  }).join();
  EXPECT_EQ(take_breaches(nt::Rule::MutexNotOwned), 1);
  // Had the foreign release taken effect, this one would already free the mutex and the state
  // below would be 1.
  KeReleaseMutex(&mutex, FALSE);
  EXPECT_EQ(KeReadStateMutex(&mutex), 0);  // still held once
  KeReleaseMutex(&mutex, FALSE);
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

class RealClockDispatcherTest : public KernelTest {
 protected:
  // Set in the constructor, which the test framework runs before SetUp and the test body.
  RealClockDispatcherTest() { options.clock = nt::KernelOptions::ClockKind::Real; }

  // Blocks until `n` threads have blocked in real waits.
  void await_waiters(std::uint64_t n) {
    while (kernel().stats().real_waits.load() < n) std::this_thread::yield();
  }
};

TEST_F(RealClockDispatcherTest, EachSetOfASynchronisationEventReleasesExactlyOneWaiterInArrivalOrder) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  std::vector<int> order;
  std::mutex order_mutex;
  // Each waiter records its id after its wait has ended, so the list shows the order of release.
  auto waiter = [&](int id) {
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    std::lock_guard lock(order_mutex);
    order.push_back(id);
  };
  std::thread first(waiter, 1);
  // The second thread starts only once the first is blocked; otherwise the arrival order would be
  // up to the scheduler.
  await_waiters(1);
  std::thread second(waiter, 2);
  // The counter is a running total, so 2 means one wait from each thread.
  await_waiters(2);
  KeSetEvent(&event, 0, FALSE);
  first.join();
  {
    // The second thread is still alive here and shares the list, so the lock is needed. After both
    // joins the list is read without it.
    std::lock_guard lock(order_mutex);
    EXPECT_EQ(order, std::vector<int>{1});
  }
  EXPECT_EQ(KeReadStateEvent(&event), 0);  // the set went to the waiter, not the event
  KeSetEvent(&event, 0, FALSE);
  second.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(RealClockDispatcherTest, NotificationEventReleasesEveryWaiterAndStaysSignalled) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
      ++released;
    });
  }
  // All three must be blocked before the set. A thread arriving later would find the event
  // signalled and pass without having been released by it.
  await_waiters(3);
  KeSetEvent(&event, 0, FALSE);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(released, 3);
  EXPECT_EQ(KeReadStateEvent(&event), 1);
}

TEST_F(RealClockDispatcherTest, ReleasedMutexPassesToTheWaiter) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  std::atomic<bool> owned{false};
  std::thread other([&] {
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    owned = true;
    KeReleaseMutex(&mutex, FALSE);
  });
  // The first wait on the free mutex did not block, so a count of 1 stands for the other thread.
  // It cannot set owned while this thread holds the mutex.
  await_waiters(1);
  EXPECT_FALSE(owned);
  KeReleaseMutex(&mutex, FALSE);
  other.join();
  EXPECT_TRUE(owned);
  // The other thread releases the mutex before it ends, so after the join it is free again.
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(RealClockDispatcherTest, TimedWaitTimesOut) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  LARGE_INTEGER timeout = relative_ms(2);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  // On the real clock the same kind of wait does block its thread, and is counted once.
  EXPECT_EQ(kernel().stats().real_waits, 1u);
}

}  // namespace
}  // namespace nt_test
