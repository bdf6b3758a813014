#pragma once
// A fake of the kernel services for the core's tests and benchmarks.
//
// Spin locks really exclude (threads may share them) and, while they are checked,
// every acquisition is checked against the ranks the test gave the locks. Memory comes from calloc and is tracked, so leaks, double frees and any
// allocation while allocations are forbidden show as violations.
//
// The rest is in memory, for a test to set and inspect: a system time that only
// sleeps move, a registry of values per card number, a set of files, and
// registers that are plain memory (the fixture's windows) with a log of every
// access. The other services record their calls.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
  void kwSleep(std::uint32_t milliseconds) override;
  SystemTime query_system_time() override;
  KernelStatus WriteProfile_Dword(void* os_context, std::uint32_t card_number, const AnsiString* name,
                                  std::uint32_t value) override;
  std::uint32_t ReadProfile_Dword(void* os_context, std::uint32_t card_number, const AnsiString* name,
                                  std::uint32_t* cell) override;
  std::int32_t ReadRbtFile(const UnicodeString* name, std::uint8_t** block, std::uint32_t* size) override;
  std::uint32_t read_register(const volatile std::uint32_t* reg) override;
  void write_register(volatile std::uint32_t* reg, std::uint32_t value) override;
  void read_register_buffer(const volatile std::uint32_t* reg, std::uint32_t* buffer, std::uint32_t count) override;
  void write_register_buffer(volatile std::uint32_t* reg, const std::uint32_t* buffer, std::uint32_t count) override;
  std::uint32_t SetSyncedRegister(CardStruc* card, RegisterDesc* reg) override;
  std::uint32_t EnableInterrupt(CardStruc* card) override;
  std::uint32_t DisableInterrupt(CardStruc* card) override;
  void RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) override;
  void NotifyApplication(NotifyRecord* record) override;

  // --- what a test sets ---
  // The n-th allocation from now on (1 = the next) returns null.
  void fail_allocation(std::size_t n);
  // While set, any allocation is a violation.
  bool forbid_allocations = false;
  // Checks every acquisition against the ranks below (a lock may only be taken
  // while every held lock has a lower rank; locks without a rank are not
  // ordered), and every release against the locks the thread holds. Off, a lock
  // costs what a plain spin lock costs, as in the benchmarks.
  bool check_locks = true;
  void set_lock_rank(const SpinLock* lock, int rank);
  // Called for every notification instead of recording it, when set.
  std::function<void(NotifyRecord*)> on_notify;

  // Time: 100-ns units. Only kwSleep below dispatch level moves it, by the
  // sleep's length; on_sleep then runs with the milliseconds slept.
  std::atomic<SystemTime> system_time{0};
  std::function<void(std::uint32_t)> on_sleep;

  // The registry: values per card number and name (names without case).
  void set_profile_value(std::uint32_t card_number, const std::string& name, std::uint32_t type,
                         std::vector<std::uint8_t> data);
  void set_profile_dword(std::uint32_t card_number, const std::string& name, std::uint32_t value);
  // The stored value when it is a 4-byte REG_DWORD.
  std::optional<std::uint32_t> profile_dword(std::uint32_t card_number, const std::string& name) const;
  // While set, writes return this status and store nothing.
  std::optional<KernelStatus> fail_profile_writes;
  // While set, reads return 0 without touching the cell.
  bool fail_profile_reads = false;

  // The system directory: file contents by name (names without case).
  void set_file(const std::u16string& name, std::vector<std::uint8_t> contents);
  // While set, ReadRbtFile returns it and hands out no block.
  std::optional<std::int32_t> rbt_result;

  // Registers. on_register_read gives the value a read returns (stored is the
  // memory's word); on_register_write sees every word written after it is
  // stored. Block accesses reach both hooks once per word.
  std::function<std::uint32_t(const volatile std::uint32_t* reg, std::uint32_t stored)> on_register_read;
  std::function<void(volatile std::uint32_t* reg, std::uint32_t value)> on_register_write;

  // --- what a test reads ---
  std::vector<std::uint32_t> sleeps() const;  // below dispatch level, in order
  std::size_t sleeps_at_dispatch() const;     // returned at once
  struct ProfileWrite {
    std::uint32_t card_number;
    std::string name;
    std::uint32_t value;
  };
  std::vector<ProfileWrite> profile_writes() const;
  std::vector<std::u16string> rbt_reads() const;
  struct RegisterAccess {
    const volatile std::uint32_t* reg;
    std::uint32_t value;  // the first word of a block
    std::uint32_t count;  // words: 1 for a single access
    bool write;
  };
  std::vector<RegisterAccess> register_log() const;
  void clear_register_log();
  std::size_t synced_register_writes() const;  // made while an interrupt object existed
  std::size_t plain_register_writes() const;
  struct Notification {
    TNotifyMessage message;
    QueuedBuffer* block;
    std::vector<const SpinLock*> held;  // by the notifying thread, in the order taken
  };
  std::vector<Notification> notifications() const;
  std::size_t notification_count() const;
  void clear_notifications();
  std::vector<std::string> violations() const;
  std::size_t allocations() const;             // made so far
  std::size_t outstanding_blocks() const;      // not yet released
  // Per allocation so far, in order: whether its block was released since (a
  // failed allocation counts as released).
  std::vector<bool> released_allocations() const;
  std::size_t outstanding_bytes() const;
  std::size_t block_size(const void* block) const;  // 0 when not allocated here
  std::size_t lock_acquisitions() const;

  struct Registration {
    std::uint32_t slot;
    void* record;
    void* os_context;
  };
  std::vector<Registration> registrations;

 private:
  void violation(std::string what);

  static std::string fold(std::string name);

  mutable std::mutex mutex_;
  std::map<const void*, std::size_t> blocks_;
  std::map<const void*, std::size_t> block_numbers_;
  std::vector<bool> released_;
  struct StoredValue {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  std::map<std::pair<std::uint32_t, std::string>, StoredValue> profile_;
  std::vector<ProfileWrite> profile_writes_;
  std::map<std::u16string, std::vector<std::uint8_t>> files_;
  std::vector<std::u16string> rbt_reads_;
  std::vector<RegisterAccess> register_log_;
  std::vector<std::uint32_t> sleeps_;
  std::size_t sleeps_at_dispatch_ = 0;
  std::size_t synced_writes_ = 0;
  std::size_t plain_writes_ = 0;
  std::map<const SpinLock*, int> ranks_;
  std::vector<Notification> notifications_;
  std::vector<std::string> violations_;
  std::size_t allocations_ = 0;
  std::size_t fail_at_ = 0;
  std::atomic<std::size_t> acquisitions_{0};
};

}  // namespace zel44::core::testing
