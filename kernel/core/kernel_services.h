#pragma once
// The one door from the kernel core to the operating system.
//
// The core never calls the kernel itself. Everything it needs from below (spin
// locks, zero-filled memory, sleeps and the system time, the card's registry
// values, the bitstream files, the card's registers, the synchronised register
// write and the interrupt enable nesting, the pairing of records with device
// objects and the notification of user mode) goes through one KernelServices
// object that the frame installs before the first card is built. Tests install
// a fake.
//
// The free functions below carry the frame's names and forward to the installed
// object, so core code reads as it would against the kernel.
#include <cstddef>
#include <cstdint>
#include <type_traits>


namespace zel44::core {

struct AnsiString;
struct CardStruc;
struct NotifyRecord;
struct RegisterDesc;
struct UnicodeString;

// A spin lock as the kernel keeps it: one pointer-sized word. Only the services
// interpret it.
struct SpinLock {
  std::uintptr_t word;
};

// Interrupt level handed back by AcquireSpinLock and given to ReleaseSpinLock.
using Irql = std::uint8_t;

// The system time in units of 100 ns, at its full 64-bit width.
using SystemTime = std::int64_t;

// A kernel status (NTSTATUS): 0 success, negative (high bit set) an error.
using KernelStatus = std::int32_t;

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

  // Sleeps `milliseconds` below dispatch level; at dispatch level or above it
  // returns at once without waiting (the DPC and spin-lock holders never wait).
  virtual void kwSleep(std::uint32_t milliseconds) = 0;
  // The system time. Any level.
  virtual SystemTime query_system_time() = 0;

  // 32-bit values in the registry key of the card with this number under the
  // driver whose context is given; the name is a counted ANSI string. Passive.
  // The write gives the kernel status (0, also for a card number no card has);
  // the read gives 1 when the query ran (a missing value or key included: the
  // cell keeps its default) and 0 when it could not. A stored value that is not
  // a 4-byte REG_DWORD counts as missing.
  virtual KernelStatus WriteProfile_Dword(void* os_context, std::uint32_t card_number, const AnsiString* name,
                                          std::uint32_t value) = 0;
  virtual std::uint32_t ReadProfile_Dword(void* os_context, std::uint32_t card_number, const AnsiString* name,
                                          std::uint32_t* cell) = 0;

  // Reads the whole file of this name from the system directory into a new
  // block (freed by the caller with ReleaseMemory) and its size. 1, or
  // ERR_NO_MEMORY, ERR_RBT_READ (empty, query or read failed, short read),
  // ERR_RBT_NOT_FOUND (any failure to open); on failure *block stays null.
  // Passive.
  virtual std::int32_t ReadRbtFile(const UnicodeString* name, std::uint8_t** block, std::uint32_t* size) = 0;

  // The card's registers, one 32-bit word or a block of words, as the bus
  // carries them to the card. A null register is not touched: a read gives 0.
  // Any level.
  virtual std::uint32_t read_register(const volatile std::uint32_t* reg) = 0;
  virtual void write_register(volatile std::uint32_t* reg, std::uint32_t value) = 0;
  virtual void read_register_buffer(const volatile std::uint32_t* reg, std::uint32_t* buffer, std::uint32_t count) = 0;
  virtual void write_register_buffer(volatile std::uint32_t* reg, const std::uint32_t* buffer, std::uint32_t count) = 0;

  // SetRegister of the descriptor, synchronised with the card's interrupt
  // while it is connected (the interrupt routine writes the same register),
  // else plainly; SetRegister's result. Any level.
  virtual std::uint32_t SetSyncedRegister(CardStruc* card, RegisterDesc* reg) = 0;
  // One step of the card's interrupt enable nesting (EnInt, DisInt),
  // synchronised like SetSyncedRegister; true. Any level.
  virtual std::uint32_t EnableInterrupt(CardStruc* card) = 0;
  virtual std::uint32_t DisableInterrupt(CardStruc* card) = 0;

  // Makes the record the hardware context of the device object in slot
  // *counter and advances the counter. Passive level.
  virtual void RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) = 0;

  // Hands a completed buffer's record to the notification path. It only
  // counts and queues, so it may be called at dispatch level with spin locks
  // held.
  virtual void NotifyApplication(NotifyRecord* record) = 0;
};

// Installs the services the core uses from now on (null uninstalls).
void install_kernel_services(KernelServices* services);

namespace detail {
extern KernelServices* g_kernel_services;
[[noreturn]] void no_kernel_services();
}  // namespace detail

// The installed services; a core routine that runs before the frame installed
// them stops the driver, since there is no way on without them.
inline KernelServices& services() {
  if (detail::g_kernel_services == nullptr) [[unlikely]] {
    detail::no_kernel_services();
  }
  return *detail::g_kernel_services;
}

inline void InitializeSpinLock(SpinLock* lock) { services().InitializeSpinLock(lock); }
inline void AcquireSpinLock(SpinLock* lock, Irql* old_level) { services().AcquireSpinLock(lock, old_level); }
inline void ReleaseSpinLock(SpinLock* lock, Irql old_level) { services().ReleaseSpinLock(lock, old_level); }
inline void* AllocateMemory(std::size_t size) { return services().AllocateMemory(size); }

// Frees the block in the cell when there is one; the cell keeps its value.
template <typename T>
void ReleaseMemory(T** cell) {
  if (*cell != nullptr) {
    services().ReleaseMemory(*cell);
  }
}

inline void kwSleep(std::uint32_t milliseconds) { services().kwSleep(milliseconds); }
inline SystemTime query_system_time() { return services().query_system_time(); }
inline KernelStatus WriteProfile_Dword(void* os_context, std::uint32_t card_number, const AnsiString* name,
                                       std::uint32_t value) {
  return services().WriteProfile_Dword(os_context, card_number, name, value);
}
inline std::uint32_t ReadProfile_Dword(void* os_context, std::uint32_t card_number, const AnsiString* name,
                                       std::uint32_t* cell) {
  return services().ReadProfile_Dword(os_context, card_number, name, cell);
}
inline std::int32_t ReadRbtFile(const UnicodeString* name, std::uint8_t** block, std::uint32_t* size) {
  return services().ReadRbtFile(name, block, size);
}
inline std::uint32_t read_register(const volatile std::uint32_t* reg) { return services().read_register(reg); }
inline void write_register(volatile std::uint32_t* reg, std::uint32_t value) { services().write_register(reg, value); }
inline void read_register_buffer(const volatile std::uint32_t* reg, std::uint32_t* buffer, std::uint32_t count) {
  services().read_register_buffer(reg, buffer, count);
}
inline void write_register_buffer(volatile std::uint32_t* reg, const std::uint32_t* buffer, std::uint32_t count) {
  services().write_register_buffer(reg, buffer, count);
}
inline std::uint32_t SetSyncedRegister(CardStruc* card, RegisterDesc* reg) {
  return services().SetSyncedRegister(card, reg);
}
inline std::uint32_t EnableInterrupt(CardStruc* card) { return services().EnableInterrupt(card); }
inline std::uint32_t DisableInterrupt(CardStruc* card) { return services().DisableInterrupt(card); }

// Time-outs over the system time: the deadline is now + ms at full width, so
// the wrap of the time's low 32 bits changes nothing. InitTimeOut gives 1.
// TimeOut sleeps `sleep_milliseconds` first (kwSleep: no wait at dispatch
// level, where a polling loop spins), then gives 1 once the deadline is reached.
std::uint32_t InitTimeOut(std::uint32_t milliseconds, SystemTime* deadline);
std::uint32_t TimeOut(const SystemTime* deadline, std::uint32_t sleep_milliseconds);

inline void RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) {
  services().RegisterDeviceContext(record, counter, os_context);
}
inline void NotifyApplication(NotifyRecord* record) { services().NotifyApplication(record); }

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
T* allocate_record() {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  return static_cast<T*>(AllocateMemory(sizeof(T)));
}

}  // namespace zel44::core
