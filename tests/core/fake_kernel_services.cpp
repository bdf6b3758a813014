/*
 * Carries out the kernel services in ordinary process memory and records what the core does with
 * them. One mutex guards the logs and tables, while the level and the held locks are kept per
 * thread, as each thread has its own. Test hooks run with that mutex free, so they may call back
 * into the fake. Broken rules are collected as text instead of stopping the test, so a test has to
 * look at the violations itself.
 */
#include "tests/core/fake_kernel_services.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel/core/card_model.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/kernel_strings.h"
#include "shared/status.h"

namespace zel44::core::testing {
namespace {

constexpr Irql kPassiveLevel = 0;
constexpr Irql kDispatchLevel = 2;

// The rank is copied when the lock is taken, so a later set_lock_rank does not affect locks
// already held; -1 means no rank.
struct HeldLock {
  const SpinLock* lock;
  int rank;
};

// These belong to the thread and not to a fake, so a lock left held carries over to the next fake
// used on the same thread.
thread_local Irql t_level = kPassiveLevel;
thread_local std::vector<HeldLock> t_held;

constexpr std::uint32_t kRegDword = 4;
constexpr KernelStatus kStatusSuccess = 0;

// Folds ASCII letters only; other characters must match exactly.
std::u16string fold_wide(std::u16string name) {
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  return name;
}

}  // namespace

std::string FakeKernelServices::fold(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

FakeKernelServices::FakeKernelServices() { install_kernel_services(this); }

// Uninstalls the services before freeing the blocks still outstanding. Null is installed whichever
// fake was installed last, so fakes should not overlap in lifetime.
FakeKernelServices::~FakeKernelServices() {
  install_kernel_services(nullptr);
  for (auto& [block, size] : blocks_) {
    std::free(const_cast<void*>(block));
  }
}

// Takes the mutex, which is not recursive, so callers must not hold it.
void FakeKernelServices::violation(std::string what) {
  std::lock_guard<std::mutex> guard(mutex_);
  violations_.push_back(std::move(what));
}

void FakeKernelServices::InitializeSpinLock(SpinLock* lock) {
  if (lock != nullptr) {
    lock->word = 0;
  }
}

// With checks on, the order is judged before the wait, so a wrong order is reported even when no
// deadlock happens. Switch check_locks only while no lock is held: a lock taken with checks off is
// reported at a checked release.
void FakeKernelServices::AcquireSpinLock(SpinLock* lock, Irql* old_level) {
  if (check_locks) {
    int rank = -1;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = ranks_.find(lock);
      if (it != ranks_.end()) {
        rank = it->second;
      }
    }
    for (const HeldLock& held : t_held) {
      if (held.lock == lock) {
        violation("spin lock taken twice by one thread");
        break;
      }
      // Holding rank 2, taking rank 3 passes, while rank 2 or 1 is a violation. A held lock
      // without a rank has -1 and never trips this.
      if (rank >= 0 && held.rank >= rank) {
        violation("lock order: rank " + std::to_string(rank) + " taken while holding rank " +
                  std::to_string(held.rank));
      }
    }
    t_held.push_back({lock, rank});
    acquisitions_.fetch_add(1, std::memory_order_relaxed);
  }
  // The lock word is a plain integer, so it is accessed through atomic_ref. Acquire here pairs
  // with the release store in ReleaseSpinLock, which makes the previous holder's writes visible.
  std::atomic_ref<std::uintptr_t> word(lock->word);
  std::uintptr_t expected = 0;
  while (!word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    // A failed exchange overwrites expected with the value it saw; without the reset the next try
    // could succeed on a lock that is taken.
    expected = 0;
    std::this_thread::yield();
  }
  *old_level = t_level;
  t_level = kDispatchLevel;
}

void FakeKernelServices::ReleaseSpinLock(SpinLock* lock, Irql old_level) {
  if (check_locks) {
    // Searches the whole list, so locks may be released in any order.
    auto it = std::find_if(t_held.begin(), t_held.end(), [lock](const HeldLock& h) { return h.lock == lock; });
    if (it == t_held.end()) {
      violation("spin lock released that this thread does not hold");
      // Leaves the lock word and the level untouched, since another thread may own the lock.
      return;
    }
    t_held.erase(it);
  }
  std::atomic_ref<std::uintptr_t>(lock->word).store(0, std::memory_order_release);
  t_level = old_level;
}

void* FakeKernelServices::AllocateMemory(std::size_t size) {
  // Reports before the mutex is taken, because violation takes it too. The allocation still goes
  // ahead.
  if (forbid_allocations) {
    violation("allocation of " + std::to_string(size) + " bytes where none is allowed");
  }
  std::lock_guard<std::mutex> guard(mutex_);
  ++allocations_;
  // The counter has already been raised, so this matches one allocation only and later ones
  // succeed again.
  if (fail_at_ != 0 && allocations_ == fail_at_) {
    // Failed allocations get an entry as well, which keeps released_ in step with the allocation
    // count.
    released_.push_back(true);
    return nullptr;
  }
  // Asks for at least one byte, as calloc may return null for size 0; the recorded size stays 0.
  void* block = std::calloc(1, size == 0 ? 1 : size);
  blocks_[block] = size;
  // The block's position in released_, counted from 0. It is needed because calloc may hand out
  // the same address again after a release.
  block_numbers_[block] = released_.size();
  released_.push_back(false);
  return block;
}

void FakeKernelServices::ReleaseMemory(void* block) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = blocks_.find(block);
    if (it != blocks_.end()) {
      blocks_.erase(it);
      released_[block_numbers_[block]] = true;
      block_numbers_.erase(block);
      std::free(block);
      return;
    }
  }
  // Reached for a second release, a foreign pointer or null; nothing is freed. The mutex is
  // already free here, as violation needs.
  violation("release of a block that is not allocated");
}

void FakeKernelServices::kwSleep(std::uint32_t milliseconds) {
  // At dispatch level the sleep is only counted: time stands still and on_sleep is not called.
  if (t_level >= kDispatchLevel) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++sleeps_at_dispatch_;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    sleeps_.push_back(milliseconds);
  }
  // 5 ms moves the clock by 50,000 units of 100 ns.
  system_time += static_cast<SystemTime>(milliseconds) * 10'000;
  if (on_sleep) {
    on_sleep(milliseconds);
  }
}

SystemTime FakeKernelServices::query_system_time() { return system_time.load(); }

KernelStatus FakeKernelServices::WriteProfile_Dword(void* /*os_context*/, std::uint32_t card_number,
                                                    const AnsiString* name, std::uint32_t value) {
  // A refused write is missing from profile_writes as well.
  if (fail_profile_writes) {
    return *fail_profile_writes;
  }
  const std::string key(name->Buffer, name->Length);
  std::vector<std::uint8_t> data(4);
  std::memcpy(data.data(), &value, 4);
  std::lock_guard<std::mutex> guard(mutex_);
  // Stored under the folded name, so reads ignore case, while the write log keeps the caller's
  // spelling.
  profile_[{card_number, fold(key)}] = {kRegDword, std::move(data)};
  profile_writes_.push_back({card_number, key, value});
  return kStatusSuccess;
}

std::uint32_t FakeKernelServices::ReadProfile_Dword(void* /*os_context*/, std::uint32_t card_number,
                                                    const AnsiString* name, std::uint32_t* cell) {
  if (fail_profile_reads) {
    return 0;
  }
  // profile_dword takes the mutex itself, so it must not be held here.
  const std::optional<std::uint32_t> value = profile_dword(card_number, std::string(name->Buffer, name->Length));
  if (value) {
    *cell = *value;
  }
  // A missing value also returns 1 and leaves the cell alone, so the caller's preset stands as the
  // default.
  return 1;
}

std::int32_t FakeKernelServices::ReadRbtFile(const UnicodeString* name, std::uint8_t** block, std::uint32_t* size) {
  // Length counts bytes, and each character takes two.
  const std::u16string file(name->Buffer, name->Length / 2);
  std::vector<std::uint8_t> contents;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Logged before any outcome is decided, so failed reads appear in rbt_reads too.
    rbt_reads_.push_back(file);
    if (rbt_result) {
      return *rbt_result;
    }
    auto it = files_.find(fold_wide(file));
    if (it == files_.end()) {
      return ERR_RBT_NOT_FOUND;
    }
    // Copied out so that the mutex is free before AllocateMemory takes it again.
    contents = it->second;
  }
  *size = static_cast<std::uint32_t>(contents.size());
  if (contents.empty()) {
    return ERR_RBT_READ;
  }
  // The block is tracked like any other: it counts toward fail_allocation and forbid_allocations,
  // and the caller must give it back through ReleaseMemory.
  auto* data = static_cast<std::uint8_t*>(AllocateMemory(contents.size()));
  if (data == nullptr) {
    return ERR_NO_MEMORY;
  }
  std::memcpy(data, contents.data(), contents.size());
  *block = data;
  return 1;
}

std::uint32_t FakeKernelServices::read_register(const volatile std::uint32_t* reg) {
  std::uint32_t value = 0;
  if (reg != nullptr) {
    {
      // One access at a time, as on the bus: the DPC and a request may reach
      // the same register from two threads.
      std::lock_guard<std::mutex> guard(mutex_);
      value = *reg;
    }
    if (on_register_read) {
      value = on_register_read(reg, value);
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // Logs the value after the hook, which is what the caller gets. Accesses the hook makes itself
  // therefore come earlier in the log. A null register reads as 0 and is still logged.
  register_log_.push_back({reg, value, 1, false});
  return value;
}

void FakeKernelServices::write_register(volatile std::uint32_t* reg, std::uint32_t value) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Logged and stored under one hold of the mutex, so log order matches the order in which
    // single writes reach memory.
    register_log_.push_back({reg, value, 1, true});
    if (reg != nullptr) {
      *reg = value;
    }
  }
  if (reg != nullptr) {
    if (on_register_write) {
      on_register_write(reg, value);
    }
  }
}

void FakeKernelServices::read_register_buffer(const volatile std::uint32_t* reg, std::uint32_t* buffer,
                                              std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    buffer[i] = 0;
    if (reg != nullptr) {
      buffer[i] = reg[i];
      if (on_register_read) {
        buffer[i] = on_register_read(reg + i, buffer[i]);
      }
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // One entry for the whole block; an empty block logs value 0 and count 0.
  register_log_.push_back({reg, count > 0 ? buffer[0] : 0, count, false});
}

void FakeKernelServices::write_register_buffer(volatile std::uint32_t* reg, const std::uint32_t* buffer,
                                               std::uint32_t count) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Entered before the words are written, so accesses made by the write hook follow it in the
    // log.
    register_log_.push_back({reg, count > 0 ? buffer[0] : 0, count, true});
  }
  if (reg == nullptr) {
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    reg[i] = buffer[i];
    if (on_register_write) {
      on_register_write(reg + i, buffer[i]);
    }
  }
}

std::uint32_t FakeKernelServices::SetSyncedRegister(CardStruc* card, RegisterDesc* reg) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the counter depends on the interrupt object; the register is set the same way in both
    // cases.
    ++(card->interrupt_object != nullptr ? synced_writes_ : plain_writes_);
  }
  return SetRegister(reg);
}

std::uint32_t FakeKernelServices::EnableInterrupt(CardStruc* card) { return EnInt(card); }
std::uint32_t FakeKernelServices::DisableInterrupt(CardStruc* card) { return DisInt(card); }

void FakeKernelServices::RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) {
  // The slot is the counter's value before the increment: a counter at 3 gives slot 3 and becomes
  // 4.
  registrations.push_back({*counter, record, os_context});
  ++*counter;
}


void FakeKernelServices::NotifyApplication(NotifyRecord* record) {
  if (on_notify) {
    on_notify(record);
    return;
  }
  // The record must be the notification member of a QueuedBuffer; stepping back by its offset
  // gives the enclosing block. With on_notify set this is never reached.
  auto* block = reinterpret_cast<QueuedBuffer*>(reinterpret_cast<unsigned char*>(record) -
                                                offsetof(QueuedBuffer, notification));
  std::vector<const SpinLock*> held;
  // t_held is filled only while check_locks is on, so with checks off no held locks are recorded.
  for (const HeldLock& h : t_held) held.push_back(h.lock);
  std::lock_guard<std::mutex> guard(mutex_);
  notifications_.push_back({record->message, block, std::move(held)});
}

void FakeKernelServices::set_profile_value(std::uint32_t card_number, const std::string& name, std::uint32_t type,
                                           std::vector<std::uint8_t> data) {
  std::lock_guard<std::mutex> guard(mutex_);
  profile_[{card_number, fold(name)}] = {type, std::move(data)};
}

void FakeKernelServices::set_profile_dword(std::uint32_t card_number, const std::string& name, std::uint32_t value) {
  std::vector<std::uint8_t> data(4);
  std::memcpy(data.data(), &value, 4);
  set_profile_value(card_number, name, kRegDword, std::move(data));
}

std::optional<std::uint32_t> FakeKernelServices::profile_dword(std::uint32_t card_number,
                                                               const std::string& name) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = profile_.find({card_number, fold(name)});
  // A value of another type or length counts as absent, which lets a test plant a malformed entry
  // with set_profile_value.
  if (it == profile_.end() || it->second.type != kRegDword || it->second.data.size() != 4) {
    return std::nullopt;
  }
  std::uint32_t value;
  std::memcpy(&value, it->second.data.data(), 4);
  return value;
}

void FakeKernelServices::set_file(const std::u16string& name, std::vector<std::uint8_t> contents) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_[fold_wide(name)] = std::move(contents);
}

// The getters for logs return copies made under the mutex, so a test can walk them while other
// threads still add entries.
std::vector<std::uint32_t> FakeKernelServices::sleeps() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sleeps_;
}

std::size_t FakeKernelServices::sleeps_at_dispatch() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sleeps_at_dispatch_;
}

std::vector<FakeKernelServices::ProfileWrite> FakeKernelServices::profile_writes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return profile_writes_;
}

std::vector<std::u16string> FakeKernelServices::rbt_reads() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return rbt_reads_;
}

std::vector<FakeKernelServices::RegisterAccess> FakeKernelServices::register_log() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return register_log_;
}

// Leaves the synced and plain write counts as they are.
void FakeKernelServices::clear_register_log() {
  std::lock_guard<std::mutex> guard(mutex_);
  register_log_.clear();
}

std::size_t FakeKernelServices::synced_register_writes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return synced_writes_;
}

std::size_t FakeKernelServices::plain_register_writes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return plain_writes_;
}

void FakeKernelServices::fail_allocation(std::size_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  // After 5 allocations, n = 1 sets 6, so the sixth fails. A new call replaces a pending one, and
  // n = 0 names an allocation already made, so none fails.
  fail_at_ = allocations_ + n;
}

void FakeKernelServices::set_lock_rank(const SpinLock* lock, int rank) {
  std::lock_guard<std::mutex> guard(mutex_);
  ranks_[lock] = rank;
}

std::vector<FakeKernelServices::Notification> FakeKernelServices::notifications() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return notifications_;
}

std::size_t FakeKernelServices::notification_count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return notifications_.size();
}

void FakeKernelServices::clear_notifications() {
  std::lock_guard<std::mutex> guard(mutex_);
  notifications_.clear();
}

std::vector<std::string> FakeKernelServices::violations() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return violations_;
}

std::size_t FakeKernelServices::allocations() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return allocations_;
}

std::vector<bool> FakeKernelServices::released_allocations() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return released_;
}

std::size_t FakeKernelServices::outstanding_blocks() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return blocks_.size();
}

// Adds up the sizes asked for, so a zero-size block counts in outstanding_blocks but adds nothing
// here.
std::size_t FakeKernelServices::outstanding_bytes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::size_t total = 0;
  for (const auto& [block, size] : blocks_) {
    total += size;
  }
  return total;
}

std::size_t FakeKernelServices::block_size(const void* block) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = blocks_.find(block);
  return it == blocks_.end() ? 0 : it->second;
}

// Counts only acquisitions made with check_locks on.
std::size_t FakeKernelServices::lock_acquisitions() const { return acquisitions_.load(std::memory_order_relaxed); }

}  // namespace zel44::core::testing
