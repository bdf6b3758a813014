/*
 * Routes rule breaches to one process-wide handler, or prints and aborts when none is set.
 * set_breach_handler swaps the handler and report_breach calls it, both going through the same
 * mutex-guarded slot. Lock ranks are passed on to the lock registry.
 */
#include "platform/nt/verifier.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/nt/model/lock_registry.h"

namespace nt {
namespace {

// A function-local static is built on first use, so the mutex and the slot below work even when
// called during static initialisation.
std::mutex& handler_mutex() {
  static std::mutex m;
  return m;
}
BreachHandler& handler_slot() {
  static BreachHandler h;
  return h;
}

}  // namespace

// The switch has no default, which lets compilers warn when a new Rule lacks a text. The final
// return covers values outside the enumeration.
const char* rule_name(Rule rule) {
  switch (rule) {
    case Rule::WaitAtRaisedLevel: return "wait at raised level";
    case Rule::PassiveOnly: return "passive-level service above PASSIVE_LEVEL";
    case Rule::SpinLockNotHeld: return "spin lock released but not held";
    case Rule::SpinLockWrongLevel: return "spin lock at the wrong level";
    case Rule::SpinLockOrder: return "spin locks out of order";
    case Rule::SpinLockRecursion: return "spin lock acquired twice";
    case Rule::LevelNotRestored: return "level not restored";
    case Rule::IrpCompletedTwice: return "request completed twice";
    case Rule::IrpNotCompletedOrPending: return "request neither completed nor pending";
    case Rule::IrpCancelRoutineAtCompletion: return "request completed with its cancel routine set";
    case Rule::IrpBufferOverrun: return "request output beyond its buffer";
    case Rule::MdlNotLocked: return "request buffer used after completion";
    case Rule::PoolDoubleFree: return "pool freed twice";
    case Rule::PoolInUse: return "pool freed while in use";
    case Rule::PoolLeak: return "pool leaked";
    case Rule::ObjectsLeftAtUnload: return "objects left at unload";
    case Rule::WorkItemQueuedTwice: return "work item queued twice";
    case Rule::MutexNotOwned: return "mutex released but not owned";
    case Rule::InterruptStorm: return "interrupt storm";
    case Rule::RegisterOutsideWindow: return "register access outside a device window";
    case Rule::RequestNeverCompletes: return "request never completes";
    case Rule::ObjectNotInitialized: return "object not initialised";
  }
  return "unknown rule";
}

// The previous handler is handed back so that a caller can reinstall it when done.
BreachHandler set_breach_handler(BreachHandler handler) {
  std::lock_guard lock(handler_mutex());
  BreachHandler previous = std::move(handler_slot());
  handler_slot() = std::move(handler);
  return previous;
}

// Returns only if a handler is installed and itself returns, so callers need a sensible way to
// carry on.
void report_breach(Rule rule, std::string message) {
  BreachHandler handler;
  {
    // The handler is copied under the lock but called outside it. It may therefore install another
    // handler or report a further breach without deadlocking on this mutex.
    std::lock_guard lock(handler_mutex());
    handler = handler_slot();
  }
  Breach breach{rule, std::move(message)};
  if (handler) {
    handler(breach);
    return;
  }
  std::fprintf(stderr, "kernel verifier: %s: %s\n", rule_name(rule), breach.message.c_str());
  std::fflush(stderr);
  std::abort();
}

void rank_spin_lock(PKSPIN_LOCK lock, unsigned rank, const char* name) {
  model::LockRegistry::instance().set_rank(lock, static_cast<int>(rank), name);
}

}  // namespace nt
