#include "tests/core/fake_kernel_services.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel/core/card_model.h"

namespace zel44::core::testing {
namespace {

constexpr Irql kPassiveLevel = 0;
constexpr Irql kDispatchLevel = 2;

struct HeldLock {
  const SpinLock* lock;
  int rank;
};

thread_local Irql t_level = kPassiveLevel;
thread_local std::vector<HeldLock> t_held;

}  // namespace

FakeKernelServices::FakeKernelServices() { InstallKernelServices(this); }

FakeKernelServices::~FakeKernelServices() {
  InstallKernelServices(nullptr);
  for (auto& [block, size] : blocks_) {
    std::free(const_cast<void*>(block));
  }
}

void FakeKernelServices::Violation(std::string what) {
  std::lock_guard<std::mutex> guard(mutex_);
  violations_.push_back(std::move(what));
}

void FakeKernelServices::InitializeSpinLock(SpinLock* lock) {
  if (lock != nullptr) {
    lock->word = 0;
  }
}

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
        Violation("spin lock taken twice by one thread");
        break;
      }
      if (rank >= 0 && held.rank >= rank) {
        Violation("lock order: rank " + std::to_string(rank) + " taken while holding rank " +
                  std::to_string(held.rank));
      }
    }
    t_held.push_back({lock, rank});
    acquisitions_.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic_ref<std::uintptr_t> word(lock->word);
  std::uintptr_t expected = 0;
  while (!word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    expected = 0;
    std::this_thread::yield();
  }
  *old_level = t_level;
  t_level = kDispatchLevel;
}

void FakeKernelServices::ReleaseSpinLock(SpinLock* lock, Irql old_level) {
  if (check_locks) {
    auto it = std::find_if(t_held.begin(), t_held.end(), [lock](const HeldLock& h) { return h.lock == lock; });
    if (it == t_held.end()) {
      Violation("spin lock released that this thread does not hold");
      return;
    }
    t_held.erase(it);
  }
  std::atomic_ref<std::uintptr_t>(lock->word).store(0, std::memory_order_release);
  t_level = old_level;
}

void* FakeKernelServices::AllocateMemory(std::size_t size) {
  if (forbid_allocations) {
    Violation("allocation of " + std::to_string(size) + " bytes where none is allowed");
  }
  std::lock_guard<std::mutex> guard(mutex_);
  ++allocations_;
  if (fail_at_ != 0 && allocations_ == fail_at_) {
    return nullptr;
  }
  void* block = std::calloc(1, size == 0 ? 1 : size);
  blocks_[block] = size;
  return block;
}

void FakeKernelServices::ReleaseMemory(void* block) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = blocks_.find(block);
    if (it != blocks_.end()) {
      blocks_.erase(it);
      std::free(block);
      return;
    }
  }
  Violation("release of a block that is not allocated");
}

void FakeKernelServices::RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) {
  registrations.push_back({*counter, record, os_context});
  ++*counter;
}

void FakeKernelServices::ReadConfiguration(CardStruc* card) {
  config_calls.push_back("Read " + std::to_string(card->number));
  if (on_read_configuration) {
    on_read_configuration(card);
  }
}

void FakeKernelServices::DriverSetConfig(CardStruc* card, const TCardConfigArray* configs) {
  config_calls.push_back("Set " + std::to_string(card->number));
  if (on_driver_set_config) {
    on_driver_set_config(card, configs);
  }
}

void FakeKernelServices::SaveConfiguration(CardStruc* card) {
  config_calls.push_back("Save " + std::to_string(card->number));
  saved_cards.push_back(card);
}

std::uint32_t FakeKernelServices::GetPlayCounter(GroupStruc* group) { return play_counter(group); }
std::uint32_t FakeKernelServices::GetRecordCounter(GroupStruc* group) { return record_counter(group); }

void FakeKernelServices::NotifyApplication(NotifyRecord* record) {
  if (on_notify) {
    on_notify(record);
    return;
  }
  auto* block = reinterpret_cast<QueuedBuffer*>(reinterpret_cast<unsigned char*>(record) -
                                                offsetof(QueuedBuffer, notification));
  std::lock_guard<std::mutex> guard(mutex_);
  notifications_.push_back({record->message, block});
}

void FakeKernelServices::FailAllocation(std::size_t n) {
  std::lock_guard<std::mutex> guard(mutex_);
  fail_at_ = allocations_ + n;
}

void FakeKernelServices::SetLockRank(const SpinLock* lock, int rank) {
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

void FakeKernelServices::ClearNotifications() {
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

std::size_t FakeKernelServices::outstanding_blocks() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return blocks_.size();
}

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

std::size_t FakeKernelServices::lock_acquisitions() const { return acquisitions_.load(std::memory_order_relaxed); }

}  // namespace zel44::core::testing
