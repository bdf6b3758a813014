#pragma once
// The kernel instance's parts. Each part lives in a file of its own; this is
// the one place that holds them together.
#include <atomic>
#include <memory>
#include <string>

#include "platform/nt/clock.h"
#include "platform/nt/kernel.h"

namespace nt {

class ManualClock;
class Pool;
class Dispatcher;
class DpcQueues;
class WorkQueues;
class InterruptController;
class PciBus;
class ObjectNamespace;
class HandleTable;
class IoManager;
class Registry;
class SystemFiles;
class DriverLoader;

struct Kernel::State {
  explicit State(KernelOptions opts);
  ~State();

  // Virtual clock: the machine's deferred work in the calling thread, as far
  // as its level allows: interrupts on asserted lines, DPCs, critical work
  // items, closes of file objects whose last request completed.
  void run_deferred();

  KernelOptions options;
  std::unique_ptr<Clock> clock;
  VirtualClock* vclock = nullptr;
  ManualClock* mclock = nullptr;
  KernelStats stats;

  std::unique_ptr<Pool> pool;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<DpcQueues> dpcs;
  std::unique_ptr<WorkQueues> work;
  std::unique_ptr<InterruptController> interrupts;
  std::unique_ptr<PciBus> pci;
  std::unique_ptr<ObjectNamespace> names;
  std::unique_ptr<HandleTable> handles;
  std::unique_ptr<IoManager> io;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<SystemFiles> files;
  std::unique_ptr<DriverLoader> drivers;
};

namespace model {
// The current kernel's parts. A call without a kernel fails with a clear message.
Kernel::State& kernel();

// What the kernel still uses inside [begin, begin + size): a queued DPC or work
// item, a held spin lock, an object a thread waits on. Empty when nothing.
std::string object_in_use(const void* begin, std::size_t size);
}  // namespace model

}  // namespace nt
