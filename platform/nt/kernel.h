#pragma once
// The kernel instance: one per machine, shared by the host (a test, the machine
// process) and every driver image it loads, since all of them link the one
// shared kernel library. Making a Kernel installs it as the current instance;
// destroying it removes it. Driver code reaches it only through the kernel calls.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/nt/clock.h"
#include "platform/nt/pci_bus.h"
#include "platform/nt/types.h"

namespace nt {

class ManualClock;
class Pool;
class DpcQueues;
class WorkQueues;
class InterruptController;
class ObjectNamespace;
class IoManager;
class Registry;
class SystemFiles;
class DriverLoader;

// What the kernel counts about itself. On the virtual clock both stay 0 for a
// test that only advances time: nothing ever sleeps or blocks for real.
struct KernelStats {
  std::atomic<std::uint64_t> real_sleeps{0};  // delays that slept in real time
  std::atomic<std::uint64_t> real_waits{0};   // waits that blocked a thread in real time
};

struct KernelOptions {
  // Manual: the machine's clock for programs in processes of their own (manual_clock.h);
  // the kernel's threads run as on the real clock.
  enum class ClockKind { Virtual, Real, Manual };
  ClockKind clock = ClockKind::Virtual;

  // The registry hive (a SQLite database). Empty: the registry lives in memory.
  std::filesystem::path hive_path;
  // The directory "\SystemRoot" stands for. Empty: file opens fail.
  std::filesystem::path system_root;

  // Simulated processors, one DPC thread each (real clock).
  unsigned processors = 2;
  // Worker threads of the critical and delayed work queues (real clock).
  unsigned critical_workers = 2;
  unsigned delayed_workers = 1;

  // KeQuerySystemTime at machine time 0, in 100-ns units.
  std::int64_t system_time_at_boot = 0x01DA'5E9E'0000'0000;
};

class Kernel {
 public:
  explicit Kernel(KernelOptions options = {});
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // The current instance; a test that has made none fails at once.
  static Kernel& current();
  static bool exists();
  // Unique per instance over the life of the process: what outlives a kernel
  // (a client's handles) checks it before touching the kernel again.
  std::uint64_t instance() const { return instance_; }

  const KernelOptions& options() const;
  Clock& clock();
  // The virtual clock, or null on the real clock.
  VirtualClock* virtual_clock();
  // The manual clock, or null on the others.
  ManualClock* manual_clock();
  PciBus& pci();

  // The kernel's parts, for the machine and for tests (inspection and
  // failure injection).
  Pool& pool();
  DpcQueues& dpcs();
  WorkQueues& work();
  InterruptController& interrupts();
  ObjectNamespace& names();
  IoManager& io();
  Registry& registry();
  SystemFiles& files();
  DriverLoader& drivers();
  const KernelStats& stats();

  // Virtual clock: runs the queued delayed work items in the calling thread
  // (outside any request); returns how many ran.
  std::size_t run_delayed_work();
  // Virtual clock: runs the deferred work that is due now (interrupts on
  // asserted lines, DPCs, critical work items, closes) without moving time.
  void run_deferred_work();

  struct State;  // everything else the kernel keeps (platform/nt/kernel.cpp)
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
  std::uint64_t instance_;
};

}  // namespace nt
