#pragma once
// A fake of the kernel services for the core's tests and benchmarks.
//
// Spin locks really exclude (threads may share them) and, while they are checked,
// every acquisition is checked against the ranks the test gave the locks. Memory comes from calloc and is tracked, so leaks, double frees and any
// allocation while allocations are forbidden show as violations. The other
// services record their calls; counters come from functions the test sets.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/kernel_services.h"

namespace zel44::core::testing {

class FakeKernelServices : public KernelServices {
 public:
  FakeKernelServices();
  ~FakeKernelServices() override;
  FakeKernelServices(const FakeKernelServices&) = delete;
  FakeKernelServices& operator=(const FakeKernelServices&) = delete;

  void InitializeSpinLock(SpinLock* lock) override;
  void AcquireSpinLock(SpinLock* lock, Irql* old_level) override;
  void ReleaseSpinLock(SpinLock* lock, Irql old_level) override;
  void* AllocateMemory(std::size_t size) override;
  void ReleaseMemory(void* block) override;
  void RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) override;
  void ReadConfiguration(CardStruc* card) override;
  void DriverSetConfig(CardStruc* card, const TCardConfigArray* configs) override;
  void SaveConfiguration(CardStruc* card) override;
  std::uint32_t GetPlayCounter(GroupStruc* group) override;
  std::uint32_t GetRecordCounter(GroupStruc* group) override;
  void NotifyApplication(NotifyRecord* record) override;

  // --- what a test sets ---
  // The n-th allocation from now on (1 = the next) returns null.
  void FailAllocation(std::size_t n);
  // While set, any allocation is a violation.
  bool forbid_allocations = false;
  // Checks every acquisition against the ranks below (a lock may only be taken
  // while every held lock has a lower rank; locks without a rank are not
  // ordered), and every release against the locks the thread holds. Off, a lock
  // costs what a plain spin lock costs, as in the benchmarks.
  bool check_locks = true;
  void SetLockRank(const SpinLock* lock, int rank);
  std::function<std::uint32_t(GroupStruc*)> play_counter = [](GroupStruc*) { return 0u; };
  std::function<std::uint32_t(GroupStruc*)> record_counter = [](GroupStruc*) { return 0u; };
  // Called for every notification instead of recording it, when set.
  std::function<void(NotifyRecord*)> on_notify;

  // --- what a test reads ---
  struct Notification {
    TNotifyMessage message;
    QueuedBuffer* block;
  };
  std::vector<Notification> notifications() const;
  std::size_t notification_count() const;
  void ClearNotifications();
  std::vector<std::string> violations() const;
  std::size_t allocations() const;             // made so far
  std::size_t outstanding_blocks() const;      // not yet released
  std::size_t outstanding_bytes() const;
  std::size_t block_size(const void* block) const;  // 0 when not allocated here
  std::size_t lock_acquisitions() const;

  struct Registration {
    std::uint32_t slot;
    void* record;
    void* os_context;
  };
  std::vector<Registration> registrations;
  std::vector<std::string> config_calls;  // "Read", "Set", "Save" with the card number
  std::function<void(CardStruc*)> on_read_configuration;
  std::function<void(CardStruc*, const TCardConfigArray*)> on_driver_set_config;
  std::vector<CardStruc*> saved_cards;

 private:
  void Violation(std::string what);

  mutable std::mutex mutex_;
  std::map<const void*, std::size_t> blocks_;
  std::map<const SpinLock*, int> ranks_;
  std::vector<Notification> notifications_;
  std::vector<std::string> violations_;
  std::size_t allocations_ = 0;
  std::size_t fail_at_ = 0;
  std::atomic<std::size_t> acquisitions_{0};
};

}  // namespace zel44::core::testing
