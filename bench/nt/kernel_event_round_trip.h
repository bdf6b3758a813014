#pragma once
// Two threads pace each other through two synchronisation events of the kernel
// model on the real clock: one sets an event the other waits on, which answers
// through the second. The notification path's work item and the library's
// thread pace each other this way, so this is the baseline of both the kernel
// model's and the frame's benchmarks.
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/nt/kernel.h"
#include "platform/nt/kernel_api.h"

namespace zel44::bench {

inline void kernel_event_round_trip(benchmark::State& state) {
  nt::KernelOptions options;
  options.clock = nt::KernelOptions::ClockKind::Real;
  nt::Kernel kernel(options);
  KEVENT ping;
  KEVENT pong;
  KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
  KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
  bool stop = false;
  std::thread echo([&] {
    for (;;) {
      KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, nullptr);
      if (__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) return;
      KeSetEvent(&pong, 0, FALSE);
    }
  });
  for (auto _ : state) {
    KeSetEvent(&ping, 0, FALSE);
    KeWaitForSingleObject(&pong, Executive, KernelMode, FALSE, nullptr);
  }
  __atomic_store_n(&stop, true, __ATOMIC_RELEASE);
  KeSetEvent(&ping, 0, FALSE);
  echo.join();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace zel44::bench
