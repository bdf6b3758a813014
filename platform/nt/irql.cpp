// Interrupt levels per thread.
#include <atomic>
#include <string>

#include "platform/nt/ke.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"

namespace nt::model {

ThreadContext& current_thread() {
  static std::atomic<ULONG_PTR> next_token{1};
  // The initialiser runs once per thread, on its first call, so a thread draws its token from the
  // shared counter a single time: 1 for the first thread to call, 2 for the second.
  thread_local ThreadContext context = [] {
    ThreadContext c;
    c.token = next_token.fetch_add(1);
    return c;
  }();
  return context;
}

bool require_passive(const char* call) {
  const KIRQL irql = current_thread().irql;
  if (irql == PASSIVE_LEVEL) return true;
  report_breach(Rule::PassiveOnly, std::string(call) + " at level " + std::to_string(irql));
  return false;
}

}  // namespace nt::model

using nt::model::current_thread;

extern "C" {

KIRQL KeGetCurrentIrql() { return current_thread().irql; }

void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
  auto& t = current_thread();
  *OldIrql = t.irql;
  // The old level is stored before this check, so even a refused raise leaves the caller a value
  // it can pass to KeLowerIrql. Raising to 0 from level 2 stores 2 and stays at 2; raising to the
  // current level is allowed.
  if (NewIrql < t.irql) {
    nt::report_breach(nt::Rule::LevelNotRestored, "KeRaiseIrql to level " + std::to_string(NewIrql) +
                                                      ", below the current level " + std::to_string(t.irql));
    return;
  }
  t.irql = NewIrql;
}

void KeLowerIrql(KIRQL NewIrql) {
  auto& t = current_thread();
  if (NewIrql > t.irql) {
    nt::report_breach(nt::Rule::LevelNotRestored, "KeLowerIrql to level " + std::to_string(NewIrql) +
                                                      ", above the current level " + std::to_string(t.irql));
    return;
  }
  const KIRQL before = t.irql;
  t.irql = NewIrql;
  // The new level must already be in place, because level_lowered reads t.irql to decide whether
  // DPCs may run. Lowering to the same level triggers nothing.
  if (NewIrql < before) nt::model::level_lowered(t);
}

KIRQL KeRaiseIrqlToDpcLevel() {
  KIRQL old = 0;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  return old;
}

ULONG KeGetCurrentProcessorNumber() { return current_thread().processor; }

}  // extern "C"
