/*
 * Carries the core's service calls to the kernel and to the frame's own routines. Most methods
 * convert the core's types to the kernel's and forward the call. The interrupt enable, the
 * interrupt disable and the synced register write share one helper, which chooses between
 * KeSynchronizeExecution and a plain call by whether the card has an interrupt object. The class
 * has no fields: what a call works on comes in through its arguments.
 */
#include "kernel/frame/frame_services.h"

#include "kernel/core/card_registers.h"
#include "kernel/core/kernel_strings.h"
#include "kernel/frame/frame_routines.h"
#include "kernel/frame/notification.h"
#include "kernel/frame/profile_registry.h"
#include "kernel/frame/rbt_file.h"
#include "kernel/frame/sound_devices.h"

namespace zel44::frame {

static_assert(sizeof(core::SpinLock) == sizeof(KSPIN_LOCK));
static_assert(sizeof(core::AnsiString) == sizeof(ANSI_STRING) &&
              offsetof(core::AnsiString, Buffer) == offsetof(ANSI_STRING, Buffer));
// The string casts below rest on these layouts: with Buffer at another offset the kernel would
// take other bytes for the pointer.
static_assert(sizeof(core::UnicodeString) == sizeof(UNICODE_STRING) &&
              offsetof(core::UnicodeString, Buffer) == offsetof(UNICODE_STRING, Buffer));

namespace {

PKSPIN_LOCK kernel_lock(core::SpinLock* lock) { return &lock->word; }

// The counted strings of the core and of the kernel have one layout.
PANSI_STRING kernel_string(const core::AnsiString* s) {
  return reinterpret_cast<PANSI_STRING>(const_cast<core::AnsiString*>(s));
}
PCUNICODE_STRING kernel_string(const core::UnicodeString* s) { return reinterpret_cast<PCUNICODE_STRING>(s); }

volatile ULONG* kernel_register(const volatile std::uint32_t* reg) { return const_cast<volatile ULONG*>(reg); }

// The routines that KeSynchronizeExecution runs at the card's interrupt level
// holding the interrupt lock.
BOOLEAN synchronized_set_register(PVOID context) {
  // Compared with 0 instead of cast, because BOOLEAN is one byte: a wider result such as 256 would
  // be cut to 0 and read as FALSE.
  return core::SetRegister(static_cast<core::RegisterDesc*>(context)) != 0 ? TRUE : FALSE;
}
BOOLEAN synchronized_en_int(PVOID context) {
  return core::EnInt(static_cast<core::CardStruc*>(context)) != 0 ? TRUE : FALSE;
}
BOOLEAN synchronized_dis_int(PVOID context) {
  return core::DisInt(static_cast<core::CardStruc*>(context)) != 0 ? TRUE : FALSE;
}

// Runs the routine synchronised with the card's interrupt once it is
// connected, plainly before and after.
std::uint32_t with_interrupt_synchronised(core::CardStruc* card, PKSYNCHRONIZE_ROUTINE routine, PVOID context) {
  // KeSynchronizeExecution raises to the interrupt's level and takes its lock, so the routine and
  // the interrupt routine cannot interleave. A caller must not already hold that lock, or it would
  // wait for itself. With a null interrupt object the routine runs directly at the caller's level,
  // without a lock.
  if (card->interrupt_object != nullptr) {
    return KeSynchronizeExecution(static_cast<PKINTERRUPT>(card->interrupt_object), routine, context) != FALSE ? 1
                                                                                                              : 0;
  }
  return routine(context) != FALSE ? 1 : 0;
}

}  // namespace

void FrameServices::InitializeSpinLock(core::SpinLock* lock) {
  if (lock != nullptr) {
    KeInitializeSpinLock(kernel_lock(lock));
  }
}

void FrameServices::AcquireSpinLock(core::SpinLock* lock, core::Irql* old_level) {
  *old_level = KfAcquireSpinLock(kernel_lock(lock));
}

void FrameServices::ReleaseSpinLock(core::SpinLock* lock, core::Irql old_level) {
  KfReleaseSpinLock(kernel_lock(lock), old_level);
}

// The frame:: prefix is needed: inside the class the bare name finds this method first, and the
// call would recurse without end. The same holds for the other forwards below.
void* FrameServices::AllocateMemory(std::size_t size) { return frame::AllocateMemory(size); }

// The cell is this method's own parameter, so the caller's pointer is left as it was.
void FrameServices::ReleaseMemory(void* block) { frame::ReleaseMemory(&block); }

void FrameServices::kwSleep(std::uint32_t milliseconds) { frame::kwSleep(milliseconds); }

core::SystemTime FrameServices::query_system_time() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  return now.QuadPart;
}

core::KernelStatus FrameServices::WriteProfile_Dword(void* os_context, std::uint32_t card_number,
                                                     const core::AnsiString* name, std::uint32_t value) {
  return frame::WriteProfile_Dword(static_cast<DriverContext*>(os_context), card_number, kernel_string(name), value);
}

std::uint32_t FrameServices::ReadProfile_Dword(void* os_context, std::uint32_t card_number,
                                               const core::AnsiString* name, std::uint32_t* cell) {
  return frame::ReadProfile_Dword(static_cast<DriverContext*>(os_context), card_number, kernel_string(name), cell);
}

std::int32_t FrameServices::ReadRbtFile(const core::UnicodeString* name, std::uint8_t** block, std::uint32_t* size) {
  return frame::ReadRbtFile(kernel_string(name), block, size);
}

std::uint32_t FrameServices::read_register(const volatile std::uint32_t* reg) {
  // A null address reads as 0 without touching the hardware; the null writes below are dropped.
  return reg != nullptr ? READ_REGISTER_ULONG(kernel_register(reg)) : 0;
}

void FrameServices::write_register(volatile std::uint32_t* reg, std::uint32_t value) {
  if (reg != nullptr) {
    WRITE_REGISTER_ULONG(reg, value);
  }
}

void FrameServices::read_register_buffer(const volatile std::uint32_t* reg, std::uint32_t* buffer,
                                         std::uint32_t count) {
  if (reg == nullptr) {
    // The count is in 32-bit words, so 3 registers clear 12 bytes and the caller never sees an
    // unset buffer.
    RtlZeroMemory(buffer, 4 * static_cast<SIZE_T>(count));
    return;
  }
  READ_REGISTER_BUFFER_ULONG(kernel_register(reg), buffer, count);
}

void FrameServices::write_register_buffer(volatile std::uint32_t* reg, const std::uint32_t* buffer,
                                          std::uint32_t count) {
  if (reg != nullptr) {
    WRITE_REGISTER_BUFFER_ULONG(reg, const_cast<PULONG>(buffer), count);
  }
}

std::uint32_t FrameServices::SetSyncedRegister(core::CardStruc* card, core::RegisterDesc* reg) {
  // The routine gets the register description as its context; the card only supplies the interrupt
  // object.
  return with_interrupt_synchronised(card, synchronized_set_register, reg);
}

std::uint32_t FrameServices::EnableInterrupt(core::CardStruc* card) {
  return with_interrupt_synchronised(card, synchronized_en_int, card);
}

std::uint32_t FrameServices::DisableInterrupt(core::CardStruc* card) {
  return with_interrupt_synchronised(card, synchronized_dis_int, card);
}

void FrameServices::RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) {
  frame::RegisterDeviceContext(record, counter, static_cast<DriverContext*>(os_context));
}

// Only queues the record and returns; the waits for the library happen later in the open's work
// item, so the record must stay valid until that item has taken it.
void FrameServices::NotifyApplication(core::NotifyRecord* record) { frame::NotifyApplication(record); }

}  // namespace zel44::frame
