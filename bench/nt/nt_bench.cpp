// What the kernel model adds to the two paths that run most often: the event
// round trip of the notification path (against a bare condition-variable round
// trip), and a register access through the HAL (against a plain load).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench/nt/kernel_event_round_trip.h"
#include "platform/nt/kernel.h"
#include "platform/nt/kernel_api.h"
#include "platform/nt/pci_device_model.h"

namespace {

// Baseline: two threads hand a turn back and forth through a condition variable.
void BM_RoundTrip_ConditionVariable(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  bool stop = false;
  std::thread echo([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 0;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(m);
    turn = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return turn == 0; });
  }
  {
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  echo.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_ConditionVariable)->UseRealTime();

// The same through two synchronisation events of the kernel, as a work item and
// the library's thread pace each other.
void BM_RoundTrip_KernelEvents(benchmark::State& state) { zel44::bench::kernel_event_round_trip(state); }
BENCHMARK(BM_RoundTrip_KernelEvents)->UseRealTime();

// A device with one register window and one plain window over the same bytes.
class Device final : public nt::PciDeviceModel {
 public:
  nt::PciConfigSpace config_space() const override { return {}; }
  std::vector<nt::PciResource> resources() const override {
    return {nt::PciResource::register_window(4096), nt::PciResource::plain_window(4096, const_cast<std::uint8_t*>(memory_))};
  }
  void attach(nt::DeviceHost&) override {}
  void detach() override {}
  std::uint32_t read_register(unsigned, std::uint32_t offset) override {
    std::uint32_t v;
    std::memcpy(&v, memory_ + offset, 4);
    return v;
  }
  void write_register(unsigned, std::uint32_t offset, std::uint32_t value) override {
    std::memcpy(memory_ + offset, &value, 4);
  }

 private:
  std::uint8_t memory_[4096] = {};
};

volatile ULONG* map_window(std::size_t resource) {
  PCM_RESOURCE_LIST list = nullptr;
  HalAssignSlotResources(nullptr, nullptr, nullptr, nullptr, PCIBus, 0, 0, &list);
  const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = (&list->List[0].PartialResourceList.PartialDescriptors[0])[resource];
  auto* p = static_cast<volatile ULONG*>(MmMapIoSpace(d.u.Memory.Start, d.u.Memory.Length, MmNonCached));
  ExFreePool(list);
  return p;
}

// Baseline: a plain load from the directly mapped window.
void BM_Read_PlainWindow(benchmark::State& state) {
  nt::Kernel kernel;
  kernel.pci().plug(0, 0, std::make_shared<Device>());
  volatile ULONG* window = map_window(1);
  ULONG sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) sum += window[i];
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Read_PlainWindow);

void BM_Read_RegisterAccessor(benchmark::State& state) {
  nt::Kernel kernel;
  kernel.pci().plug(0, 0, std::make_shared<Device>());
  volatile ULONG* window = map_window(0);
  ULONG sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) sum += READ_REGISTER_ULONG(window + i);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Read_RegisterAccessor);

}  // namespace
