// Interrupt levels and spin locks, with the verifier's rules about them.
#include <gtest/gtest.h>

#include <thread>

#include "tests/nt/kernel_fixture.h"

namespace nt_test {
namespace {

using SpinLockTest = KernelTest;

// Each acquire returns the level it found: PASSIVE_LEVEL for a, then DISPATCH_LEVEL for b.
// Releasing b with its own saved value therefore stays at DISPATCH_LEVEL, which a still needs.
// Swapping the saved values would drop the level while a is held.
TEST_F(SpinLockTest, AcquireRaisesToDispatchAndReleaseReturnsToTheOldLevel) {
  KSPIN_LOCK a;
  KSPIN_LOCK b;
  KeInitializeSpinLock(&a);
  KeInitializeSpinLock(&b);
  const KIRQL old_a = KfAcquireSpinLock(&a);
  EXPECT_EQ(old_a, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  const KIRQL old_b = KfAcquireSpinLock(&b);
  EXPECT_EQ(old_b, DISPATCH_LEVEL);
  KfReleaseSpinLock(&b, old_b);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KfReleaseSpinLock(&a, old_a);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// Each case breaks one rule and leaves the thread back at PASSIVE_LEVEL.
struct Misuse {
  const char* name;
  // The rule that must be reported at least once when the case runs.
  nt::Rule rule;
  // A plain function pointer, so the lambdas in the table capture nothing and work only on the two
  // freshly initialised locks passed in.
  void (*run)(PKSPIN_LOCK a, PKSPIN_LOCK b);
};

const Misuse kMisuses[] = {
    {"release a lock never acquired", nt::Rule::SpinLockNotHeld,
     [](PKSPIN_LOCK a, PKSPIN_LOCK) {
       KIRQL old = 0;
       // Raised by hand so that the level is right for a release and only the missing ownership is
       // wrong.
       KeRaiseIrql(DISPATCH_LEVEL, &old);
       KfReleaseSpinLock(a, old);
       KeLowerIrql(old);
     }},
    {"release a lock another thread holds", nt::Rule::SpinLockNotHeld,
     [](PKSPIN_LOCK a, PKSPIN_LOCK) {
       // The join makes sure the lock is already taken, by a thread other than this one, before
       // the release below.
       std::thread([a] { KfAcquireSpinLock(a); }).join();  // taken on a thread that is gone
       KIRQL old = 0;
       KeRaiseIrql(DISPATCH_LEVEL, &old);
       KfReleaseSpinLock(a, old);
       KeLowerIrql(old);
       // The owning thread has ended and cannot release the lock, so its word is cleared directly.
       __atomic_store_n(a, 0, __ATOMIC_RELEASE);
     }},
    {"release at a device level", nt::Rule::SpinLockWrongLevel,
     [](PKSPIN_LOCK a, PKSPIN_LOCK) {
       const KIRQL old = KfAcquireSpinLock(a);
       KIRQL dispatch = 0;
       // The acquire already raised the level, so `dispatch` receives DISPATCH_LEVEL while `old`
       // keeps PASSIVE_LEVEL. The levels run 0, 2, 12, then 2 after the release and 0 after the
       // last line.
       KeRaiseIrql(12, &dispatch);
       KfReleaseSpinLock(a, dispatch);  // reported, released, back to DISPATCH_LEVEL
       KeLowerIrql(old);
     }},
    {"acquire above dispatch level", nt::Rule::SpinLockWrongLevel,
     [](PKSPIN_LOCK a, PKSPIN_LOCK) {
       KIRQL old = 0;
       KeRaiseIrql(12, &old);
       KfAcquireSpinLock(a);
       KeReleaseSpinLockFromDpcLevel(a);  // reported again below: the test counts one per case
       KeLowerIrql(old);
     }},
    {"acquire twice", nt::Rule::SpinLockRecursion,
     [](PKSPIN_LOCK a, PKSPIN_LOCK) {
       const KIRQL old = KfAcquireSpinLock(a);
       // This form leaves the level alone, so `old` still holds the level from before the first
       // acquire and one release restores it.
       KeAcquireSpinLockAtDpcLevel(a);
       KfReleaseSpinLock(a, old);
     }},
    {"ranked locks out of order", nt::Rule::SpinLockOrder,
     [](PKSPIN_LOCK a, PKSPIN_LOCK b) {
       nt::rank_spin_lock(a, 1, "group");
       nt::rank_spin_lock(b, 2, "transfer");
       const KIRQL old = KfAcquireSpinLock(b);
       // b has rank 2 and is held, so taking a with rank 1 steps backwards.
       KeAcquireSpinLockAtDpcLevel(a);
       KeReleaseSpinLockFromDpcLevel(a);
       KfReleaseSpinLock(b, old);
     }},
};

TEST_F(SpinLockTest, EachMisuseIsReported) {
  for (const Misuse& m : kMisuses) {
    KSPIN_LOCK a;
    KSPIN_LOCK b;
    KeInitializeSpinLock(&a);
    KeInitializeSpinLock(&b);
    m.run(&a, &b);
    // At least one, not exactly one, because a case may report its rule more than once, as the
    // acquire and release at level 12 do.
    EXPECT_GE(take_breaches(m.rule), 1) << m.name;
    take_breaches(nt::Rule::SpinLockWrongLevel);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL) << m.name;
  }
}

TEST_F(SpinLockTest, RankedLocksInOrderAreFine) {
  KSPIN_LOCK group;
  KSPIN_LOCK transfer;
  KSPIN_LOCK pending;
  for (PKSPIN_LOCK l : {&group, &transfer, &pending}) KeInitializeSpinLock(l);
  nt::rank_spin_lock(&group, 1, "group");
  nt::rank_spin_lock(&transfer, 2, "transfer");
  nt::rank_spin_lock(&pending, 3, "pending");
  // Only the outermost lock changes the level. The inner ones use the DPC-level calls, so `old` is
  // needed just once, in the last release.
  const KIRQL old = KfAcquireSpinLock(&group);
  KeAcquireSpinLockAtDpcLevel(&transfer);
  KeAcquireSpinLockAtDpcLevel(&pending);
  KeReleaseSpinLockFromDpcLevel(&pending);
  KeReleaseSpinLockFromDpcLevel(&transfer);
  KeAcquireSpinLockAtDpcLevel(&pending);  // skipping a rank keeps the order
  KeReleaseSpinLockFromDpcLevel(&pending);
  KfReleaseSpinLock(&group, old);
}

TEST_F(SpinLockTest, LoweringAboveTheCurrentLevelIsReported) {
  // From PASSIVE_LEVEL this would be a raise, so the call must report once and leave the level as
  // it was.
  KeLowerIrql(DISPATCH_LEVEL);
  EXPECT_EQ(take_breaches(nt::Rule::LevelNotRestored), 1);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(SpinLockTest, LockExcludesOtherThreads) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  // A plain long on purpose: if the lock let both threads in, increments could be lost and the
  // total fall short of 40,000.
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20'000; ++i) {
      const KIRQL old = KfAcquireSpinLock(&lock);
      ++counter;
      KfReleaseSpinLock(&lock, old);
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40'000);
}

}  // namespace
}  // namespace nt_test
