// DPC queueing and the system work queues.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/nt/pci_bus.h"
#include "platform/nt/work_queues.h"
#include "tests/nt/kernel_fixture.h"
#include "tests/nt/test_device.h"

namespace nt_test {
namespace {

// Drives the DPC queue and the system work queues through the kernel API and checks when queued
// routines run, at which level and how often. The recording structs travel as the context pointer:
// the callback stores what it saw, counts the run last, and the test reads the struct afterwards.
// On the virtual clock a work item waits until the test steps the clock or drains the delayed
// queue, so the order of those calls is part of each scenario. The real-clock test has no such
// steps and spins until the workers have counted their runs.
struct Counter {
  std::atomic<int> runs{0};
  std::atomic<int> level{-1};
  PVOID argument2 = nullptr;
};

void counting_dpc(PKDPC, PVOID context, PVOID, PVOID argument2) {
  auto* c = static_cast<Counter*>(context);
  c->level = KeGetCurrentIrql();
  c->argument2 = argument2;
  // Counted last, so whoever sees the new count also sees the level and argument2 of that run.
  ++c->runs;
}

using DpcTest = KernelTest;

TEST_F(DpcTest, QueuedDpcIsQueuedOnceAndRunsAtDispatchWhenTheLevelDrops) {
  Counter counter;
  KDPC dpc;
  KeInitializeDpc(&dpc, counting_dpc, &counter);
  KIRQL old = 0;
  // At DISPATCH_LEVEL the DPC stays queued. From PASSIVE_LEVEL the first insert would run it at
  // once, and the second would then succeed as well.
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, &counter));
  // Refused because the DPC is still queued. Its null argument2 differs from the first insert's,
  // so the later check shows that a refused insert does not replace the stored arguments.
  EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
  EXPECT_EQ(counter.runs, 0);
  KeLowerIrql(old);
  EXPECT_EQ(counter.runs, 1);
  EXPECT_EQ(counter.level, DISPATCH_LEVEL);
  EXPECT_EQ(counter.argument2, &counter);  // the arguments of the insert that queued it
  EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));  // runs at once from PASSIVE_LEVEL
  EXPECT_EQ(counter.runs, 2);
}

TEST_F(DpcTest, RemovedDpcDoesNotRun) {
  Counter counter;
  KDPC dpc;
  KeInitializeDpc(&dpc, counting_dpc, &counter);
  KIRQL old = 0;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  // The first removal takes the DPC off the queue; the second finds nothing to remove, and
  // lowering the level then has nothing to run.
  EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
  EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
  KeLowerIrql(old);
  EXPECT_EQ(counter.runs, 0);
}

void dpc_that_keeps_a_lock(PKDPC, PVOID context, PVOID, PVOID) {
  KeAcquireSpinLockAtDpcLevel(static_cast<PKSPIN_LOCK>(context));
}

TEST_F(DpcTest, DpcReturningWithALockHeldIsReported) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KDPC dpc;
  KeInitializeDpc(&dpc, dpc_that_keeps_a_lock, &lock);
  // Inserted from PASSIVE_LEVEL, so the routine has already run when the next line asks for the
  // breach.
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  EXPECT_EQ(take_breaches(nt::Rule::LevelNotRestored), 1);
}

// The test fills in the name and the pointers before queueing; the routine writes runs, level and
// waited. A null pointer switches its step off.
struct WorkLog {
  const char* name = "";
  // Shared between items and without a lock of its own; the real-clock test leaves it null.
  std::vector<std::string>* order = nullptr;
  std::atomic<int> runs{0};
  std::atomic<int> level{-1};
  KEVENT* wait_for = nullptr;
  KEVENT* then_set = nullptr;
  NTSTATUS waited = STATUS_PENDING;
};

void logging_work(PVOID context) {
  auto* w = static_cast<WorkLog*>(context);
  w->level = KeGetCurrentIrql();
  if (w->order) w->order->push_back(std::string(w->name) + " starts");
  // Must come before the wait: two items that wait for each other's event would otherwise both sit
  // until the timeout.
  if (w->then_set) KeSetEvent(w->then_set, 0, FALSE);
  if (w->wait_for) {
    LARGE_INTEGER failsafe{};
    // Negative means relative, in units of 100 ns: 30 x 10,000,000 is 30 seconds.
    failsafe.QuadPart = -30LL * 10'000'000;
    w->waited = KeWaitForSingleObject(w->wait_for, Executive, KernelMode, FALSE, &failsafe);
  }
  if (w->order) w->order->push_back(std::string(w->name) + " ends");
  // The last use of w. The real-clock test leaves its loop on this count, and its structs go out
  // of scope soon after.
  ++w->runs;
}

using WorkQueueTest = KernelTest;

TEST_F(WorkQueueTest, VirtualClockRunsCriticalItemsAtTheNextStepAndDelayedOnesWhenDrained) {
  WorkLog critical;
  WorkLog delayed;
  WORK_QUEUE_ITEM a;
  WORK_QUEUE_ITEM b;
  ExInitializeWorkItem(&a, logging_work, &critical);
  ExInitializeWorkItem(&b, logging_work, &delayed);
  ExQueueWorkItem(&a, CriticalWorkQueue);
  ExQueueWorkItem(&b, DelayedWorkQueue);
  EXPECT_EQ(critical.runs, 0);
  vclock().advance_by(nt::from_ms(1));
  EXPECT_EQ(critical.runs, 1);
  EXPECT_EQ(critical.level, PASSIVE_LEVEL);
  EXPECT_EQ(delayed.runs, 0);
  // Returns how many items it ran. Stepping the clock above served the critical queue and left
  // this one alone.
  EXPECT_EQ(kernel().run_delayed_work(), 1u);
  EXPECT_EQ(delayed.runs, 1);
}

TEST_F(WorkQueueTest, ItemQueuedAgainBeforeItRanIsReported) {
  WorkLog log;
  WORK_QUEUE_ITEM item;
  ExInitializeWorkItem(&item, logging_work, &log);
  ExQueueWorkItem(&item, DelayedWorkQueue);
  // The breach is recorded and no second entry is added: the drain below runs one item, not two.
  ExQueueWorkItem(&item, DelayedWorkQueue);
  EXPECT_EQ(take_breaches(nt::Rule::WorkItemQueuedTwice), 1);
  EXPECT_EQ(kernel().run_delayed_work(), 1u);
  ExQueueWorkItem(&item, DelayedWorkQueue);  // once it has run it may be queued again
  EXPECT_EQ(kernel().run_delayed_work(), 1u);
  EXPECT_EQ(log.runs, 2);
}

TEST_F(WorkQueueTest, CriticalItemsThatWaitNestOnlyAsDeepAsThereAreWorkers) {
  // Item 1 waits for an event nobody sets; on the virtual clock its wait
  // advances time, and item 2 runs meanwhile on the second "worker".
  KEVENT never;
  KeInitializeEvent(&never, SynchronizationEvent, FALSE);
  std::vector<std::string> order;
  WorkLog first;
  first.name = "first";
  first.order = &order;
  first.wait_for = &never;
  WorkLog second;
  second.name = "second";
  second.order = &order;
  second.wait_for = &never;
  WorkLog third;
  third.name = "third";
  third.order = &order;
  WORK_QUEUE_ITEM items[3];
  ExInitializeWorkItem(&items[0], logging_work, &first);
  ExInitializeWorkItem(&items[1], logging_work, &second);
  ExInitializeWorkItem(&items[2], logging_work, &third);
  for (auto& item : items) ExQueueWorkItem(&item, CriticalWorkQueue);
  // A step of zero still starts the queued critical items. The waits inside them move virtual time
  // on, so the whole sequence is over when this returns.
  vclock().advance_by(0);
  EXPECT_EQ(first.waited, STATUS_TIMEOUT);
  EXPECT_EQ(second.waited, STATUS_TIMEOUT);
  // Two workers: the second starts while the first waits, and the third only
  // once the second has freed its worker, still while the first waits.
  EXPECT_EQ(order, (std::vector<std::string>{"first starts", "second starts", "second ends", "third starts",
                                             "third ends", "first ends"}));
}

class RealClockWorkQueueTest : public KernelTest {
 protected:
  // Set in the constructor because gtest runs SetUp after it.
  RealClockWorkQueueTest() { options.clock = nt::KernelOptions::ClockKind::Real; }
};

TEST_F(RealClockWorkQueueTest, TwoCriticalItemsRunAtOnce) {
  // Each item sets the other's event and then waits for its own: they only
  // both finish when two workers run them together.
  KEVENT a_ready;
  KEVENT b_ready;
  KeInitializeEvent(&a_ready, NotificationEvent, FALSE);
  KeInitializeEvent(&b_ready, NotificationEvent, FALSE);
  WorkLog a;
  a.then_set = &b_ready;
  a.wait_for = &a_ready;
  WorkLog b;
  b.then_set = &a_ready;
  b.wait_for = &b_ready;
  WORK_QUEUE_ITEM ia;
  WORK_QUEUE_ITEM ib;
  ExInitializeWorkItem(&ia, logging_work, &a);
  ExInitializeWorkItem(&ib, logging_work, &b);
  ExQueueWorkItem(&ia, CriticalWorkQueue);
  ExQueueWorkItem(&ib, CriticalWorkQueue);
  while (a.runs + b.runs < 2) std::this_thread::yield();
  // With a single worker the first item would wait for an event that the unstarted second one
  // sets, and would end with STATUS_TIMEOUT.
  EXPECT_EQ(a.waited, STATUS_SUCCESS);
  EXPECT_EQ(b.waited, STATUS_SUCCESS);
  EXPECT_EQ(a.level, PASSIVE_LEVEL);
}

// A DPC still running when the machine goes down: the teardown joins the DPC
// threads after the devices have left the bus, and until then the routine's
// kernel calls reach the kernel (here it sets an event only once the
// teardown has begun).
struct LateDpc {
  KDPC dpc{};
  KEVENT done{};
  std::atomic<bool> started{false};
  std::atomic<bool> going_down{false};
  std::atomic<int> set{0};
};

void late_dpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* late = static_cast<LateDpc*>(context);
  late->started = true;
  while (!late->going_down) std::this_thread::yield();
  KeSetEvent(&late->done, 0, FALSE);
  ++late->set;
}

TEST_F(RealClockWorkQueueTest, ADpcRunningWhileTheMachineGoesDownStillReachesTheKernel) {
  auto device = std::make_shared<TestDevice>();
  LateDpc late;
  device->on_detach = [&late] { late.going_down = true; };
  kernel().pci().plug(0, 1, device);
  KeInitializeEvent(&late.done, NotificationEvent, FALSE);
  KeInitializeDpc(&late.dpc, late_dpc, &late);
  ASSERT_TRUE(KeInsertQueueDpc(&late.dpc, nullptr, nullptr));
  while (!late.started) std::this_thread::yield();
  reboot();
  EXPECT_TRUE(late.going_down);
  EXPECT_EQ(late.set, 1) << "the DPC's call returned before its thread was joined";
}

}  // namespace
}  // namespace nt_test
