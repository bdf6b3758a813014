#pragma once
// Simulated cards brought up on the virtual clock and driven through the
// core's wave entry points as the request dispatch will drive them: a format
// is opened, client buffers are prepared and queued (the kernel blocks built
// as the prepare and add-buffer requests build them), the card is advanced by
// whole frames, and what the card's output heard and what the input buffers
// received is read back.
//
// The cards are marked operational by the driver entry's bring-up steps. The
// mixer is put into the card's unity state (every line monitor muted; the
// other values of an empty registry are unity) and the analog DC removal is
// switched off, so samples pass bit-exact. Completed buffers are collected in
// place of the notification of user mode.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/card_model.h"
#include "shared/status.h"
#include "shared/wave_open.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame::testing {

// The frame's services with the completion of buffers collected instead of
// delivered.
class CompletionCollector final : public core::KernelServices {
 public:
  explicit CompletionCollector(core::KernelServices& inner) : inner_(inner) {}
  void InitializeSpinLock(core::SpinLock* l) override { inner_.InitializeSpinLock(l); }
  void AcquireSpinLock(core::SpinLock* l, core::Irql* o) override { inner_.AcquireSpinLock(l, o); }
  void ReleaseSpinLock(core::SpinLock* l, core::Irql o) override { inner_.ReleaseSpinLock(l, o); }
  void* AllocateMemory(std::size_t n) override { return inner_.AllocateMemory(n); }
  void ReleaseMemory(void* b) override { inner_.ReleaseMemory(b); }
  void kwSleep(std::uint32_t ms) override { inner_.kwSleep(ms); }
  core::SystemTime query_system_time() override { return inner_.query_system_time(); }
  core::KernelStatus WriteProfile_Dword(void* c, std::uint32_t n, const core::AnsiString* name,
                                        std::uint32_t v) override {
    return inner_.WriteProfile_Dword(c, n, name, v);
  }
  std::uint32_t ReadProfile_Dword(void* c, std::uint32_t n, const core::AnsiString* name,
                                  std::uint32_t* cell) override {
    return inner_.ReadProfile_Dword(c, n, name, cell);
  }
  std::int32_t ReadRbtFile(const core::UnicodeString* name, std::uint8_t** block, std::uint32_t* size) override {
    return inner_.ReadRbtFile(name, block, size);
  }
  std::uint32_t read_register(const volatile std::uint32_t* r) override { return inner_.read_register(r); }
  void write_register(volatile std::uint32_t* r, std::uint32_t v) override { inner_.write_register(r, v); }
  void read_register_buffer(const volatile std::uint32_t* r, std::uint32_t* b, std::uint32_t n) override {
    inner_.read_register_buffer(r, b, n);
  }
  void write_register_buffer(volatile std::uint32_t* r, const std::uint32_t* b, std::uint32_t n) override {
    inner_.write_register_buffer(r, b, n);
  }
  std::uint32_t SetSyncedRegister(core::CardStruc* c, core::RegisterDesc* r) override {
    return inner_.SetSyncedRegister(c, r);
  }
  std::uint32_t EnableInterrupt(core::CardStruc* c) override { return inner_.EnableInterrupt(c); }
  std::uint32_t DisableInterrupt(core::CardStruc* c) override { return inner_.DisableInterrupt(c); }
  void RegisterDeviceContext(void* r, std::uint32_t* n, void* c) override { inner_.RegisterDeviceContext(r, n, c); }
  void NotifyApplication(core::NotifyRecord* record) override;

  // The messages of the buffers completed so far, in order.
  std::vector<TNotifyMessage> completed() const;

 private:
  core::KernelServices& inner_;
  mutable std::mutex mutex_;
  std::vector<TNotifyMessage> completed_;
};

// A client buffer with its kernel block.
struct WaveBuffer {
  explicit WaveBuffer(std::vector<std::uint8_t> bytes);
  std::vector<std::uint8_t> data;
  TKernelWaveHeader header{};
  core::QueuedBuffer block{};
};

TWaveOpenFormat pcm_format(std::uint32_t channels, std::uint32_t bytes_per_sample, std::uint32_t rate);

class WaveCards {
 public:
  explicit WaveCards(int cards = 1);
  ~WaveCards();

  FrameMachine m;

  core::CardStruc* card(int n = 0) { return m.card_struc(n); }
  core::GroupStruc* group(int g, int n = 0) { return card(n)->groups[g]; }
  core::DevStruc* out(int g, int i = 0, int n = 0) { return group(g, n)->outputs[i]; }
  core::DevStruc* in(int g, int i = 0, int n = 0) { return group(g, n)->inputs[i]; }

  // WIO_CheckFormat, then WIO_Open, as the library and the dispatch do.
  Status open(core::DevStruc* device, const TWaveOpenFormat& format, std::uint32_t* rate_out = nullptr);
  Status close(core::DevStruc* device);

  // Queues the buffer and tells the device as the add-buffer request does
  // (WO_Write with whether the queue was empty, or WI_Add).
  void queue(core::DevStruc* device, WaveBuffer* buffer);

  void advance_analog(std::int64_t frames);
  void advance_spdif(std::int64_t frames);

  std::vector<TNotifyMessage> completed() const { return collector_->completed(); }

 private:
  core::KernelServices* machine_services_ = nullptr;
  std::unique_ptr<CompletionCollector> collector_;
};

}  // namespace zel44::frame::testing
