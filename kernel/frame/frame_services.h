#pragma once
// The kernel services of the core, on the kernel: spin locks, pool memory,
// sleeps and the system time, the card's registers through the HAL's
// accessors, the register write synchronised with the card's interrupt, the
// interrupt enable nesting, the card's registry values and the bitstream
// files. The driver installs one FrameServices before it builds the first card
// (core::install_kernel_services); the frame's own parts call the routines
// below it directly (frame_routines.h, profile_registry.h, rbt_file.h).
#include <cstdint>

#include "kernel/core/kernel_services.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// The core's services over the frame's routines and the kernel.
class FrameServices final : public core::KernelServices {
 public:
  void InitializeSpinLock(core::SpinLock* lock) override;
  void AcquireSpinLock(core::SpinLock* lock, core::Irql* old_level) override;
  void ReleaseSpinLock(core::SpinLock* lock, core::Irql old_level) override;
  void* AllocateMemory(std::size_t size) override;
  void ReleaseMemory(void* block) override;
  void kwSleep(std::uint32_t milliseconds) override;
  core::SystemTime query_system_time() override;
  core::KernelStatus WriteProfile_Dword(void* os_context, std::uint32_t card_number, const core::AnsiString* name,
                                        std::uint32_t value) override;
  std::uint32_t ReadProfile_Dword(void* os_context, std::uint32_t card_number, const core::AnsiString* name,
                                  std::uint32_t* cell) override;
  std::int32_t ReadRbtFile(const core::UnicodeString* name, std::uint8_t** block, std::uint32_t* size) override;
  std::uint32_t read_register(const volatile std::uint32_t* reg) override;
  void write_register(volatile std::uint32_t* reg, std::uint32_t value) override;
  void read_register_buffer(const volatile std::uint32_t* reg, std::uint32_t* buffer, std::uint32_t count) override;
  void write_register_buffer(volatile std::uint32_t* reg, const std::uint32_t* buffer, std::uint32_t count) override;
  std::uint32_t SetSyncedRegister(core::CardStruc* card, core::RegisterDesc* reg) override;
  std::uint32_t EnableInterrupt(core::CardStruc* card) override;
  std::uint32_t DisableInterrupt(core::CardStruc* card) override;
  void RegisterDeviceContext(void* record, std::uint32_t* counter, void* os_context) override;
  // The notification path (notification.h).
  void NotifyApplication(core::NotifyRecord* record) override;
};

}  // namespace zel44::frame
