#pragma once
// The driver verifier: the rules a driver must keep, checked on every call.
//
// A breach goes to the breach handler. The default handler prints the breach
// and aborts the process, so a breach can never pass as a warning; tests
// install a handler of their own that turns each breach into a test failure
// (or records it when the test provokes it on purpose). The kernel carries on
// after a handler returns as safely as it can: a forbidden wait returns at
// once, a second completion is ignored, a double free frees nothing.
#include <functional>
#include <string>

#include "platform/nt/ke.h"

namespace nt {

enum class Rule {
  WaitAtRaisedLevel,        // waiting or sleeping at DISPATCH_LEVEL or above
  PassiveOnly,              // registry, file or paged-pool access above PASSIVE_LEVEL
  SpinLockNotHeld,          // releasing a spin lock the thread does not hold
  SpinLockWrongLevel,       // releasing at a level other than the one the lock runs at, or acquiring above it
  SpinLockOrder,            // taking ranked spin locks out of their order
  SpinLockRecursion,        // acquiring a spin lock the thread already holds
  LevelNotRestored,         // a driver routine returned at another level or holding a spin lock
  IrpCompletedTwice,        // completing a request that is already complete
  IrpNotCompletedOrPending, // dispatch returned neither completing the request nor marking it pending
  IrpCancelRoutineAtCompletion,  // completing a request whose cancel routine is still set
  IrpBufferOverrun,         // completing with more output bytes than the buffer holds
  MdlNotLocked,             // using a request's buffer after the request completed
  PoolDoubleFree,           // freeing a block that is not allocated (twice, or never)
  PoolInUse,                // freeing a block that holds a queued DPC or work item, a held spin lock, a waited object
  PoolLeak,                 // blocks a driver still holds when it unloads
  ObjectsLeftAtUnload,      // devices, links, interrupts, DPCs or work items left behind by an unloading driver
  WorkItemQueuedTwice,      // queueing a work item that is still queued
  MutexNotOwned,            // releasing a mutex the thread does not own
  InterruptStorm,           // a level-sensitive line that stays asserted through the storm guard
  RegisterOutsideWindow,    // a register access outside any mapped register window, or misaligned
  RequestNeverCompletes,    // a virtual-clock wait for a request that nothing can complete
  ObjectNotInitialized,     // waiting on or setting an event or mutex that was never initialised
};

const char* rule_name(Rule rule);

struct Breach {
  Rule rule;
  std::string message;
};

using BreachHandler = std::function<void(const Breach&)>;

// Installs the handler for the whole process and returns the previous one;
// an empty handler restores the default (print and abort).
BreachHandler set_breach_handler(BreachHandler handler);
void report_breach(Rule rule, std::string message);

// Gives a spin lock a rank in the driver's documented lock order: while a
// thread holds a ranked lock it may only take ranked locks of a higher rank.
// KeInitializeSpinLock on the lock, and freeing the pool block that holds it,
// forget the rank.
void rank_spin_lock(PKSPIN_LOCK lock, unsigned rank, const char* name);

}  // namespace nt
