#include "platform/nt/kernel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/nt/dispatcher.h"
#include "platform/nt/dpc_queues.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/handles.h"
#include "platform/nt/interrupts.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/lock_registry.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/pci_bus.h"
#include "platform/nt/pool.h"
#include "platform/nt/registry.h"
#include "platform/nt/system_files.h"
#include "platform/nt/work_queues.h"

namespace nt {
namespace {

std::atomic<Kernel*> current_kernel{nullptr};
std::atomic<std::uint64_t> next_instance{1};

}  // namespace

Kernel::State::State(KernelOptions opts) : options(std::move(opts)) {
  // The manual clock's kernel runs its threads as the real one does.
  const bool real = options.clock != KernelOptions::ClockKind::Virtual;
  if (options.clock == KernelOptions::ClockKind::Real) {
    clock = std::make_unique<RealClock>();
  } else if (options.clock == KernelOptions::ClockKind::Manual) {
    auto m = std::make_unique<ManualClock>();
    mclock = m.get();
    clock = std::move(m);
  } else {
    auto v = std::make_unique<VirtualClock>();
    vclock = v.get();
    clock = std::move(v);
  }
  pool = std::make_unique<Pool>();
  dispatcher = std::make_unique<Dispatcher>();
  dpcs = std::make_unique<DpcQueues>(options.processors, real, mclock);
  work = std::make_unique<WorkQueues>(options.critical_workers, options.delayed_workers, real, mclock);
  interrupts = std::make_unique<InterruptController>(options.processors, real, mclock);
  pci = std::make_unique<PciBus>(*clock, *interrupts);
  names = std::make_unique<ObjectNamespace>();
  handles = std::make_unique<HandleTable>();
  io = std::make_unique<IoManager>(real, mclock);
  registry = std::make_unique<Registry>(options.hive_path);
  files = std::make_unique<SystemFiles>(options.system_root);
  drivers = std::make_unique<DriverLoader>();
  if (vclock != nullptr) vclock->set_step_hook([this] { run_deferred(); });
  if (mclock != nullptr) mclock->set_quiet_check([this] { return !interrupts->any_deliverable(); });
}

// Threads stop before what they work on goes: the devices leave the bus (and
// the clock) first, then the kernel's threads end, then the objects go.
Kernel::State::~State() {
  if (vclock != nullptr) vclock->set_step_hook(nullptr);
  if (mclock != nullptr) {
    mclock->stop();  // time moves no more
    mclock->set_quiet_check(nullptr);
  }
  pci.reset();
  interrupts.reset();
  dpcs.reset();
  work.reset();
  io.reset();
  drivers.reset();
  handles.reset();
  clock.reset();
}

// Runs again, nested, when deferred work advances the clock itself (a work
// item's timed wait): each part keeps its own guard against running inside
// itself (interrupt delivery, the DPC drain, the depth of critical items).
void Kernel::State::run_deferred() {
  model::ThreadContext& t = model::current_thread();
  interrupts->deliver_here();
  if (t.irql < DISPATCH_LEVEL) dpcs->drain_here();
  if (t.irql == PASSIVE_LEVEL) {
    work->run_critical_here();
    if (t.unloading) work->run_delayed_here();
    io->process_closes_here();
  }
}

namespace model {

Kernel::State& kernel() {
  Kernel* k = current_kernel.load(std::memory_order_acquire);
  if (k == nullptr) {
    std::fprintf(stderr, "kernel model: a kernel call was made with no kernel instance\n");
    std::abort();
  }
  return k->state();
}

void level_lowered(ThreadContext& t) {
  Kernel* k = current_kernel.load(std::memory_order_acquire);
  // Unlike kernel(), this returns quietly without an instance, so a thread may change its level
  // when no kernel exists.
  if (k == nullptr) return;
  Kernel::State& s = k->state();
  if (s.vclock == nullptr) return;
  s.interrupts->deliver_here();
  // Going from level 5 to 2 delivers interrupts only; going on to 0 drains the DPCs as well. Work
  // items and closes are left to run_deferred.
  if (t.irql < DISPATCH_LEVEL) s.dpcs->drain_here();
}

std::string object_in_use(const void* begin, std::size_t size) {
  Kernel::State& k = kernel();
  // The first match wins, so memory that is busy in several ways reports one reason.
  if (k.dpcs->queued_in(begin, size)) return "it holds a queued DPC";
  if (k.work->queued_in(begin, size)) return "it holds a queued work item";
  if (LockRegistry::instance().held_in(begin, size) != nullptr) return "it holds a spin lock that is held";
  if (k.dispatcher->waited_in(begin, size)) return "it holds an object a thread waits on";
  return {};
}

}  // namespace model

Kernel::Kernel(KernelOptions options) : instance_(next_instance.fetch_add(1)) {
  Kernel* expected = nullptr;
  if (!current_kernel.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "kernel model: a second kernel instance was made while one exists\n");
    std::abort();
  }
  state_ = std::make_unique<State>(std::move(options));
}

Kernel::~Kernel() {
  // The state's teardown ends the kernel's threads (interrupt delivery, DPCs,
  // workers, closes, the pacing thread), and until each has ended it may still
  // call the kernel (a DPC that sets an event): the state stays reachable
  // until it is gone, where a reset would clear the pointer first.
  delete state_.get();
  static_cast<void>(state_.release());
  current_kernel.store(nullptr, std::memory_order_release);
}

Kernel& Kernel::current() {
  Kernel* k = current_kernel.load(std::memory_order_acquire);
  if (k == nullptr) {
    std::fprintf(stderr, "kernel model: no kernel instance\n");
    std::abort();
  }
  return *k;
}

bool Kernel::exists() { return current_kernel.load(std::memory_order_acquire) != nullptr; }

const KernelOptions& Kernel::options() const { return state_->options; }
Clock& Kernel::clock() { return *state_->clock; }
VirtualClock* Kernel::virtual_clock() { return state_->vclock; }
ManualClock* Kernel::manual_clock() { return state_->mclock; }
PciBus& Kernel::pci() { return *state_->pci; }
Pool& Kernel::pool() { return *state_->pool; }
DpcQueues& Kernel::dpcs() { return *state_->dpcs; }
WorkQueues& Kernel::work() { return *state_->work; }
InterruptController& Kernel::interrupts() { return *state_->interrupts; }
ObjectNamespace& Kernel::names() { return *state_->names; }
IoManager& Kernel::io() { return *state_->io; }
Registry& Kernel::registry() { return *state_->registry; }
SystemFiles& Kernel::files() { return *state_->files; }
DriverLoader& Kernel::drivers() { return *state_->drivers; }
const KernelStats& Kernel::stats() { return state_->stats; }

std::size_t Kernel::run_delayed_work() { return state_->work->run_delayed(); }

void Kernel::run_deferred_work() { state_->run_deferred(); }

}  // namespace nt
