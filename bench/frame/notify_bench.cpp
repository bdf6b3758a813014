// The notification path on the real clock: the engine finishes a buffer at
// dispatch level (NotifyApplication, as the DPC calls it), and the user side,
// waiting on the open's kernel event, has the message in the mailbox; the
// library then signals ready for the next one. The baseline is the same two
// wake-ups with nothing in between: one thread sets an event another waits
// on, which answers through a second event.
#include <benchmark/benchmark.h>

#include <thread>

#include "bench/nt/kernel_event_round_trip.h"
#include "kernel/core/buffer_queue.h"
#include "tests/frame/notify_fixture.h"

namespace zel44::frame::testing {
namespace {

MachineOptions real_clock_without_cards() {
  MachineOptions options = NotifyFixture::no_cards();
  options.clock = nt::KernelOptions::ClockKind::Real;
  return options;
}

void BM_Notification_FinishedBufferToMailbox(benchmark::State& state) {
  NotifyFixture f(real_clock_without_cards());
  if (f.open() != STATUS_OK) {
    state.SkipWithError("the open's events could not be set up");
    return;
  }
  HANDLE kernel_event = nullptr;
  f.library().open_event(f.mailbox().KernelEventName, &kernel_event);
  NotifyFixture::Buffer& b = f.add_buffer();
  f.library().set_event(f.ready_event());
  bool first = true;
  for (auto _ : state) {
    if (!first) {
      state.PauseTiming();
      f.add_again(b);
      state.ResumeTiming();
    }
    first = false;
    f.finish_head();
    f.library().wait(kernel_event, std::nullopt);
    benchmark::DoNotOptimize(f.mailbox().Slot.Message.HeaderValue);
    f.library().set_event(f.ready_event());
  }
  WaitForCallbackCompletition(f.instance());
  f.library().close(kernel_event);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Notification_FinishedBufferToMailbox)->UseRealTime();

void BM_Baseline_EventSetAndWaitBetweenTwoThreads(benchmark::State& state) {
  zel44::bench::kernel_event_round_trip(state);
}
BENCHMARK(BM_Baseline_EventSetAndWaitBetweenTwoThreads)->UseRealTime();

}  // namespace
}  // namespace zel44::frame::testing
