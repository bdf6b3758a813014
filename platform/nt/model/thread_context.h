#pragma once
// What the kernel model keeps per thread: its interrupt level, the spin locks it
// holds, and where it is inside the machine's deferred work.
#include <cstdint>
#include <vector>

#include "platform/nt/ke.h"

namespace nt::model {

struct HeldLock {
  PKSPIN_LOCK lock;
  int rank;  // -1: unranked
};

struct ThreadContext {
  KIRQL irql = PASSIVE_LEVEL;
  std::vector<HeldLock> held;
  ULONG_PTR token = 0;        // non-zero, unique per thread; the owner mark of spin locks and mutexes
  unsigned processor = 0;     // the simulated processor of a DPC thread
  int device_calls = 0;       // depth of calls into device models
  int delivering = 0;         // inside interrupt delivery
  bool draining_dpcs = false;
  int critical_depth = 0;     // virtual clock: critical work items running nested in this thread
  int delayed_depth = 0;      // virtual clock: delayed work items running nested in this thread
  bool unloading = false;     // the thread runs a driver's unload routine
  int dispatch_depth = 0;     // inside a driver's dispatch routine
  bool participates = false;  // manual clock: the thread takes part in settling
};

ThreadContext& current_thread();

// Sets the level without running deferred work; the kernel's own level changes.
inline void set_irql(ThreadContext& t, KIRQL irql) { t.irql = irql; }

// Registry, file, paged-pool and namespace services run at PASSIVE_LEVEL
// only; false (after reporting the breach) when the calling thread is above it.
bool require_passive(const char* call);

// Whether an address lies in [begin, end), or in the block at begin of size bytes.
inline bool address_in(const void* p, const void* begin, const void* end) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return a >= reinterpret_cast<std::uintptr_t>(begin) && a < reinterpret_cast<std::uintptr_t>(end);
}
inline bool address_in_block(const void* p, const void* begin, std::size_t size) {
  return address_in(p, begin, static_cast<const char*>(begin) + size);
}

// Called whenever a thread's level drops: on the virtual clock the interrupts
// and DPCs that waited for it run now.
void level_lowered(ThreadContext& t);

}  // namespace nt::model
