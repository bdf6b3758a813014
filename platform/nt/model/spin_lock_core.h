#pragma once
// Taking and dropping a spin lock without touching the level: the shared core
// of the spin-lock calls, the cancel spin lock and the interrupt locks.
#include "platform/nt/model/thread_context.h"

namespace nt::model {

// Checks recursion and rank, then spins until the lock is the thread's.
// Returns false (and takes nothing) after a recursion breach.
bool take_spin_lock(ThreadContext& t, PKSPIN_LOCK lock);
// Returns false (and releases nothing) when the thread does not hold it.
bool drop_spin_lock(ThreadContext& t, PKSPIN_LOCK lock);
bool holds_spin_lock(const ThreadContext& t, PKSPIN_LOCK lock);

}  // namespace nt::model
