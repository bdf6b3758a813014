/*
 * Forwards the calling thread's participation flag and the current kernel's busy count, doing
 * nothing when there is no kernel or no manual clock.
 */
#include "platform/nt/settling.h"

#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/thread_context.h"

namespace nt {

void take_part_in_settling(bool participates) { model::current_thread().participates = participates; }
bool takes_part_in_settling() { return model::current_thread().participates; }

ManualClock* manual_clock() { return Kernel::exists() ? Kernel::current().state().mclock : nullptr; }

std::uint64_t add_busy_share() {
  if (!Kernel::exists()) return 0;
  Kernel& k = Kernel::current();
  if (k.state().mclock == nullptr) return 0;
  k.state().mclock->add_busy();
  return k.instance();
}

void remove_busy_share(std::uint64_t instance) {
  // An instance of 0 means no share was taken, so a caller can hand back whatever add_busy_share
  // returned without testing it.
  if (instance == 0 || !Kernel::exists()) return;
  Kernel& k = Kernel::current();
  if (k.instance() != instance || k.state().mclock == nullptr) return;
  k.state().mclock->remove_busy();
}

}  // namespace nt
