#pragma once
// The wave driver library's side of one open, played by the kernel client
// against the loaded driver: the library's ready and acknowledge events, the
// mailbox and the pending open request, the notification thread on the
// virtual clock, and buffers prepared, added and unprepared by request.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/wave_header.h"
#include "shared/wave_open.h"
#include "tests/frame/driver_machine.h"
#include "tests/frame/notify_fixture.h"

namespace zel44::frame::testing {

TWaveOpenFormat pcm(std::uint32_t channels, std::uint32_t bytes_per_sample, std::uint32_t rate,
                    bool control_only = false);

class WaveClient {
 public:
  // Opens the device by its DOS name with a handle of its own and sends the
  // open; `event_tag` names the library's events.
  WaveClient(DriverMachine& m, std::u16string device, const TWaveOpenFormat& format, int event_tag = 0);
  ~WaveClient();

  struct Buffer {
    TPrepareRecord record{};
    std::vector<std::uint8_t> data;
    std::shared_ptr<nt::IoRequest> add;
  };

  Status result() const { return mailbox_->Slot.Open.OpenResult; }
  std::uint32_t actual_rate() const { return mailbox_->Slot.Open.ActualRate; }
  Token32 instance() const { return mailbox_->InstanceHandle; }
  const std::shared_ptr<nt::IoRequest>& open_request() const { return open_; }
  HANDLE file() const { return file_; }
  OpenMailbox& mailbox() { return *mailbox_; }
  // The library's ready event, for a test that plays the library's timing itself.
  HANDLE ready_event() const { return ready_; }
  // The notification thread, started once the open succeeded.
  LibraryThread* library() { return library_.get(); }

  Buffer& prepare(std::vector<std::uint8_t> data);
  std::shared_ptr<nt::IoRequest> add(Buffer& buffer);
  NTSTATUS unprepare(Buffer& buffer);
  // A request without data that may carry one word.
  NTSTATUS send(ULONG code, std::uint32_t value = 0, bool with_value = false);
  // IOCTL_WIO_CLOSE: the request's status and the close's result.
  NTSTATUS close(Status* result);
  // The close answers 1 and the open request has completed with success.
  void expect_closes();
  // The ready of the library's start is taken back and the library signals
  // ready no more by itself: from now on the test says when it is ready.
  void take_the_first_ready();
  // Closes the handle: the driver's cleanup of it.
  void close_handle();

 private:
  DriverMachine& m_;
  HANDLE file_ = nullptr;
  HANDLE ready_ = nullptr;
  HANDLE ack_ = nullptr;
  HANDLE kernel_event_ = nullptr;
  std::unique_ptr<OpenMailbox> mailbox_;
  std::shared_ptr<nt::IoRequest> open_;
  std::unique_ptr<LibraryThread> library_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  Token32 next_header_ = 0x1000;
};

}  // namespace zel44::frame::testing
