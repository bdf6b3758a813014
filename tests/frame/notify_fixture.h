#pragma once
// An open of a wave device as the notification path sees it, with the kernel
// client playing the wave driver library: the library's named ready and
// acknowledge events and its mailbox, the open's UserInstance with its events
// set up as the open request does it, blocks prepared under it in a device's
// pending queue, and add-buffer requests that really pend (a device of the
// machine's driver keeps every device-control request pending for the test).
//
// LibraryThread stands for the library's notification thread on the virtual
// clock: a timed device that looks at the kernel event every millisecond of
// machine time, takes the message from the mailbox, signals the acknowledge
// event when the message asks for it and then the ready event, as the library
// does. It runs in whatever thread advances machine time, also inside the
// kernel's own timed waits, so the handshake costs no wall time.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/card_model.h"
#include "kernel/frame/notification.h"
#include "kernel/frame/user_instance.h"
#include "platform/nt/clock.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/kernel_client.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame::testing {

struct DeliveredMessage {
  TNotifyMessage message;
  nt::Nanoseconds at;
};

class LibraryThread final : public nt::TimedDevice {
 public:
  LibraryThread(nt::KernelClient& client, const OpenMailbox& mailbox, HANDLE kernel_event, HANDLE ready_event,
                HANDLE ack_event);
  ~LibraryThread() override;

  // The notification thread starts: ready is signalled once.
  void start();
  // Set by the test while the machine may run on the real clock's thread.
  std::atomic<bool> signals_ready = true;
  std::atomic<bool> acknowledges = true;
  // Called as each message is taken, before ready is signalled: the program's
  // callback.
  std::function<void(const TNotifyMessage&)> on_message;
  // Called at every poll, before the kernel event is looked at: what else
  // happens in the machine meanwhile (the card finishing buffers, the program).
  std::function<void(nt::Nanoseconds)> on_poll;
  const std::vector<DeliveredMessage>& received() const { return received_; }
  // How many messages were taken so far; safe to read while the machine runs.
  std::size_t delivered() const { return delivered_.load(std::memory_order_acquire); }

  nt::Nanoseconds next_event_after(nt::Nanoseconds now) override;
  void advance_to(nt::Nanoseconds t) override;

 private:
  nt::KernelClient& client_;
  const OpenMailbox& mailbox_;
  HANDLE kernel_event_;
  HANDLE ready_event_;
  HANDLE ack_event_;
  std::atomic<bool> started_ = false;
  std::vector<DeliveredMessage> received_;
  std::atomic<std::size_t> delivered_ = 0;
};

// A device of the machine's driver whose device-control requests pend until
// someone completes them.
class PendingRequests {
 public:
  explicit PendingRequests(DriverContext* context);
  ~PendingRequests();
  // A request from the client that now pends; its IRP is the kernel's side.
  std::shared_ptr<nt::IoRequest> send(nt::KernelClient& client, PIRP* irp);

 private:
  PDEVICE_OBJECT device_ = nullptr;
  HANDLE file_ = nullptr;
  nt::KernelClient* client_ = nullptr;
};

class NotifyFixture {
 public:
  explicit NotifyFixture(MachineOptions options = no_cards());
  ~NotifyFixture();

  static MachineOptions no_cards() {
    MachineOptions options;
    options.cards.clear();
    return options;
  }

  FrameMachine& machine() { return machine_; }
  nt::KernelClient& library() { return library_; }
  // The open: events created by the library, then the instance and its events
  // as the open request sets them up; STATUS_OK or the first failure.
  Status open();
  UserInstance* instance() { return instance_; }
  OpenMailbox& mailbox() { return mailbox_; }
  HANDLE ready_event() const { return ready_; }
  HANDLE ack_event() const { return ack_; }
  // The library's notification thread; Open() must have succeeded.
  LibraryThread& start_library();

  // A block prepared under the instance and added with a pending request.
  struct Buffer {
    core::QueuedBuffer* block;
    Token32 token;
    Token32 header_value;
    TKernelWaveHeader header;
    std::shared_ptr<nt::IoRequest> request;
  };
  Buffer& add_buffer(std::uint32_t bytes_recorded = 0);
  // The same block added again, once its last delivery has finished.
  void add_again(Buffer& buffer);
  // The engine finishes the head of the pending queue at dispatch level, as
  // the DPC does (acknowledge 0) or a reset does (acknowledge 1).
  void finish_head(std::uint32_t acknowledge = 0);

  core::DevStruc* device() { return device_.get(); }

 private:
  FrameMachine machine_;
  nt::KernelClient library_;
  std::unique_ptr<core::DevStruc> device_;
  SoundDeviceInfo device_info_{};
  std::unique_ptr<PendingRequests> requests_;
  OpenMailbox mailbox_{};
  HANDLE ready_ = nullptr;
  HANDLE ack_ = nullptr;
  HANDLE kernel_event_ = nullptr;
  UserInstance* instance_ = nullptr;
  std::unique_ptr<LibraryThread> thread_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

// Machine time that passed while `f` ran.
template <typename F>
nt::Nanoseconds time_of(nt::Clock& clock, F&& f) {
  const nt::Nanoseconds start = clock.now();
  f();
  return clock.now() - start;
}

}  // namespace zel44::frame::testing
