#pragma once
// The one door from the kernel core to the operating system.
//
// The core never calls the kernel itself. Everything it needs from below (spin
// locks, zero-filled memory, the pairing of records with device objects, the
// card's configuration and mixer set-up, the hardware position counters and the
// notification of user mode) goes through one KernelServices object that the
// frame installs before the first card is built. Tests install a fake.
//
// The free functions below carry the frame's names and forward to the installed
// object, so core code reads as it would against the kernel.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/card_config.h"

namespace zel44::core {

struct CardStruc;
struct GroupStruc;
struct NotifyRecord;

// A spin lock as the kernel keeps it: one pointer-sized word. Only the services
// interpret it.
struct SpinLock {
  std::uintptr_t word;
};

// Interrupt level handed back by AcquireSpinLock and given to ReleaseSpinLock.
using Irql = std::uint8_t;

class KernelServices {
 public:
  virtual ~KernelServices() = default;

  // Spin locks; any level up to dispatch. A null lock is ignored by Initialize.
  virtual void InitializeSpinLock(SpinLock* lock) = 0;
  virtual void AcquireSpinLock(SpinLock* lock, Irql* old_level) = 0;
  virtual void ReleaseSpinLock(SpinLock* lock, Irql old_level) = 0;

  // Non-paged, zero-filled memory; null when the pool is exhausted. Any level.
  virtual void* AllocateMemory(std::size_t size) = 0;
  virtual void ReleaseMemory(void* block) = 0;

  // Makes the record the hardware context of the device object in slot
  // *counter and advances the counter. Passive level.
  virtual void RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) = 0;

  // The card's configuration record: loaded from the registry, applied to the
  // card's groups and clock sources, stored with the mixer values. Passive.
  virtual void ReadConfiguration(CardStruc* card) = 0;
  virtual void DriverSetConfig(CardStruc* card, const TCardConfigArray* configs) = 0;
  virtual void SaveConfiguration(CardStruc* card) = 0;

  // Hardware play and record positions of the group, in frames (already cut
  // from the position register and scaled). Any level.
  virtual std::uint32_t GetPlayCounter(GroupStruc* group) = 0;
  virtual std::uint32_t GetRecordCounter(GroupStruc* group) = 0;

  // Hands a completed buffer's record to the notification path. It only
  // counts and queues, so it may be called at dispatch level with spin locks
  // held.
  virtual void NotifyApplication(NotifyRecord* record) = 0;
};

// Installs the services the core uses from now on (null uninstalls).
void InstallKernelServices(KernelServices* services);

namespace detail {
extern KernelServices* g_kernel_services;
[[noreturn]] void NoKernelServices();
}  // namespace detail

// The installed services; a core routine that runs before the frame installed
// them stops the driver, since there is no way on without them.
inline KernelServices& Services() {
  if (detail::g_kernel_services == nullptr) [[unlikely]] {
    detail::NoKernelServices();
  }
  return *detail::g_kernel_services;
}

inline void InitializeSpinLock(SpinLock* lock) { Services().InitializeSpinLock(lock); }
inline void AcquireSpinLock(SpinLock* lock, Irql* old_level) { Services().AcquireSpinLock(lock, old_level); }
inline void ReleaseSpinLock(SpinLock* lock, Irql old_level) { Services().ReleaseSpinLock(lock, old_level); }
inline void* AllocateMemory(std::size_t size) { return Services().AllocateMemory(size); }

// Frees the block in the cell when there is one; the cell keeps its value.
template <typename T>
void ReleaseMemory(T** cell) {
  if (*cell != nullptr) {
    Services().ReleaseMemory(*cell);
  }
}

inline void RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) {
  Services().RegisterDeviceContext(record, counter, os_context);
}
inline void ReadConfiguration(CardStruc* card) { Services().ReadConfiguration(card); }
inline void DriverSetConfig(CardStruc* card, const TCardConfigArray* configs) {
  Services().DriverSetConfig(card, configs);
}
inline void SaveConfiguration(CardStruc* card) { Services().SaveConfiguration(card); }
inline std::uint32_t GetPlayCounter(GroupStruc* group) { return Services().GetPlayCounter(group); }
inline std::uint32_t GetRecordCounter(GroupStruc* group) { return Services().GetRecordCounter(group); }
inline void NotifyApplication(NotifyRecord* record) { Services().NotifyApplication(record); }

// Holds a spin lock for the lifetime of the object.
class SpinLockHold {
 public:
  explicit SpinLockHold(SpinLock* lock) : lock_(lock) { AcquireSpinLock(lock_, &old_level_); }
  ~SpinLockHold() { ReleaseSpinLock(lock_, old_level_); }
  SpinLockHold(const SpinLockHold&) = delete;
  SpinLockHold& operator=(const SpinLockHold&) = delete;

 private:
  SpinLock* lock_;
  Irql old_level_ = 0;
};

// A zero-filled record from AllocateMemory. The records are plain data, so the
// zeroed block is a valid record with every field 0 or null.
template <typename T>
T* AllocateRecord() {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  return static_cast<T*>(AllocateMemory(sizeof(T)));
}

}  // namespace zel44::core
