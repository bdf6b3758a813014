// Spin locks: a word that holds the owning thread's token, plus the level
// bookkeeping and the verifier's checks (recursion, rank order, release by a
// thread that does not hold the lock, release at the wrong level).
#include <sstream>
#include <thread>

#include "platform/nt/ke.h"
#include "platform/nt/model/lock_registry.h"
#include "platform/nt/model/spin_lock_core.h"
#include "platform/nt/verifier.h"

namespace nt::model {
namespace {

// Takes the registry's mutex through name_of, so it must not be called while that mutex is held.
std::string describe(PKSPIN_LOCK lock) {
  std::ostringstream out;
  const std::string name = LockRegistry::instance().name_of(lock);
  out << "spin lock " << static_cast<const void*>(lock);
  if (!name.empty()) out << " (" << name << ")";
  return out.str();
}

}  // namespace

LockRegistry& LockRegistry::instance() {
  static LockRegistry registry;
  return registry;
}

void LockRegistry::set_rank(PKSPIN_LOCK lock, int rank, const char* name) {
  std::lock_guard guard(mutex_);
  // Ranks are keyed by address, and setting one again replaces it. A null name is stored as empty,
  // which describe then omits.
  ranks_[reinterpret_cast<std::uintptr_t>(lock)] = Rank{rank, name ? name : ""};
}

void LockRegistry::forget(PKSPIN_LOCK lock) {
  std::lock_guard guard(mutex_);
  ranks_.erase(reinterpret_cast<std::uintptr_t>(lock));
}

// Drops the ranks of locks inside a block of memory, end excluded: begin 0x1000 with size 0x40
// covers 0x1000 to 0x103F. The held counts are not touched.
void LockRegistry::forget_range(const void* begin, std::size_t size) {
  const auto lo = reinterpret_cast<std::uintptr_t>(begin);
  std::lock_guard guard(mutex_);
  ranks_.erase(ranks_.lower_bound(lo), ranks_.lower_bound(lo + size));
}

// Returns -1 for a lock without a rank and then leaves name as it was.
int LockRegistry::rank_of(PKSPIN_LOCK lock, std::string* name) {
  std::lock_guard guard(mutex_);
  auto it = ranks_.find(reinterpret_cast<std::uintptr_t>(lock));
  if (it == ranks_.end()) return -1;
  if (name) *name = it->second.name;
  return it->second.rank;
}

std::string LockRegistry::name_of(PKSPIN_LOCK lock) {
  std::string name;
  rank_of(lock, &name);
  return name;
}

void LockRegistry::mark_held(PKSPIN_LOCK lock) {
  std::lock_guard guard(mutex_);
  ++held_[reinterpret_cast<std::uintptr_t>(lock)];
}

void LockRegistry::mark_released(PKSPIN_LOCK lock) {
  std::lock_guard guard(mutex_);
  auto it = held_.find(reinterpret_cast<std::uintptr_t>(lock));
  if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

// Finds the held lock with the lowest address in the range, or null if there is none.
PKSPIN_LOCK LockRegistry::held_in(const void* begin, std::size_t size) {
  const auto lo = reinterpret_cast<std::uintptr_t>(begin);
  std::lock_guard guard(mutex_);
  auto it = held_.lower_bound(lo);
  if (it == held_.end() || it->first >= lo + size) return nullptr;
  return reinterpret_cast<PKSPIN_LOCK>(it->first);
}

bool holds_spin_lock(const ThreadContext& t, PKSPIN_LOCK lock) {
  for (const HeldLock& h : t.held) {
    if (h.lock == lock) return true;
  }
  return false;
}

bool take_spin_lock(ThreadContext& t, PKSPIN_LOCK lock) {
  // Only this thread stores its own token, so a relaxed read is enough to recognise recursion.
  // Going on would spin for ever on a word nobody else will clear.
  if (__atomic_load_n(lock, __ATOMIC_RELAXED) == t.token) {
    report_breach(Rule::SpinLockRecursion, describe(lock) + " acquired again by the thread that holds it");
    return false;
  }
  std::string name;
  const int rank = LockRegistry::instance().rank_of(lock, &name);
  if (rank >= 0) {
    for (const HeldLock& h : t.held) {
      // Ranks must strictly rise. Holding rank 5, taking 5 or 3 is reported and 6 is not. Unranked
      // locks carry -1, so they never trip this test. The lock is still taken after the report.
      if (h.rank >= rank) {
        report_breach(Rule::SpinLockOrder, describe(lock) + " (rank " + std::to_string(rank) +
                                               ") acquired while holding " + describe(h.lock) + " (rank " +
                                               std::to_string(h.rank) + ")");
        break;
      }
    }
  }
  for (unsigned spins = 0;; ++spins) {
    // Reset on each try, because a failed exchange overwrites it with the current holder's token.
    ULONG_PTR expected = 0;
    if (__atomic_compare_exchange_n(lock, &expected, t.token, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) break;
    // The first 65 failed tries spin without a pause; later ones give up the processor so the
    // holder can run.
    if (spins > 64) std::this_thread::yield();
  }
  t.held.push_back(HeldLock{lock, rank});
  LockRegistry::instance().mark_held(lock);
  return true;
}

bool drop_spin_lock(ThreadContext& t, PKSPIN_LOCK lock) {
  // The word and the thread's own list must both name this thread as holder; otherwise nothing is
  // changed.
  if (__atomic_load_n(lock, __ATOMIC_RELAXED) != t.token || !holds_spin_lock(t, lock)) {
    report_breach(Rule::SpinLockNotHeld, describe(lock) + " released by a thread that does not hold it");
    return false;
  }
  for (auto it = t.held.rbegin(); it != t.held.rend(); ++it) {
    if (it->lock == lock) {
      // Erase needs a forward iterator. The base of a reverse iterator lies one past its element,
      // so stepping on once first yields the element itself.
      t.held.erase(std::next(it).base());
      break;
    }
  }
  // The bookkeeping is cleared while the lock is still owned, so no entry of this holder outlives
  // the store below. That release store pairs with the acquire exchange in take_spin_lock.
  LockRegistry::instance().mark_released(lock);
  __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
  return true;
}

}  // namespace nt::model

using nt::Rule;
using nt::report_breach;
using nt::model::current_thread;

extern "C" {

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock) {
  // Initialising drops any rank recorded for this address, so set_rank has to come after it.
  nt::model::LockRegistry::instance().forget(SpinLock);
  __atomic_store_n(SpinLock, 0, __ATOMIC_RELEASE);
}

KIRQL KfAcquireSpinLock(PKSPIN_LOCK SpinLock) {
  auto& t = current_thread();
  const KIRQL old = t.irql;
  if (old > DISPATCH_LEVEL) {
    report_breach(Rule::SpinLockWrongLevel, "KfAcquireSpinLock at level " + std::to_string(old) +
                                                " (above DISPATCH_LEVEL); use KeSynchronizeExecution");
  } else {
    // The level goes up before the wait, so the lock is never held below DISPATCH_LEVEL on this
    // path. The old level is returned for the caller to pass to KfReleaseSpinLock.
    t.irql = DISPATCH_LEVEL;
  }
  nt::model::take_spin_lock(t, SpinLock);
  return old;
}

void KfReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  auto& t = current_thread();
  if (t.irql != DISPATCH_LEVEL) {
    report_breach(Rule::SpinLockWrongLevel,
                  "KfReleaseSpinLock at level " + std::to_string(t.irql) + " (not DISPATCH_LEVEL)");
  }
  // The lock is dropped before the level falls. If the drop is refused, the level stays as it is.
  if (!nt::model::drop_spin_lock(t, SpinLock)) return;
  if (NewIrql > t.irql) {
    report_breach(Rule::SpinLockWrongLevel,
                  "KfReleaseSpinLock to level " + std::to_string(NewIrql) + ", above the current level");
    return;
  }
  const KIRQL before = t.irql;
  t.irql = NewIrql;
  // Runs only on a real drop in level, after the new level is stored; releasing back to
  // DISPATCH_LEVEL skips it.
  if (NewIrql < before) nt::model::level_lowered(t);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  auto& t = current_thread();
  if (t.irql != DISPATCH_LEVEL) {
    report_breach(Rule::SpinLockWrongLevel,
                  "KeAcquireSpinLockAtDpcLevel at level " + std::to_string(t.irql) + " (not DISPATCH_LEVEL)");
  }
  // Leaves the level alone, so it pairs with KeReleaseSpinLockFromDpcLevel, which does the same.
  nt::model::take_spin_lock(t, SpinLock);
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  auto& t = current_thread();
  if (t.irql != DISPATCH_LEVEL) {
    report_breach(Rule::SpinLockWrongLevel,
                  "KeReleaseSpinLockFromDpcLevel at level " + std::to_string(t.irql) + " (not DISPATCH_LEVEL)");
  }
  nt::model::drop_spin_lock(t, SpinLock);
}

}  // extern "C"
