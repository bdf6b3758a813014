#pragma once
// A user process as the kernel sees it, without any socket: what a program
// does to a driver through its handles. It opens devices by their DOS names
// (file objects), sends device-control requests with buffered or direct
// buffers, synchronously or overlapped (the request then pends and the
// caller's event is set when it completes), cancels them (CancelIo, or the end
// of the thread that sent them), closes handles, and creates, opens, sets and
// waits on named events in "\BaseNamedObjects" (the same objects the kernel's
// IoCreateSynchronizationEvent finds). Ending the process closes every handle
// it still holds, as the system does for a program that exits or is killed.
//
// The kernel frame's tests play the wave driver library with it; the machine
// serves each connected program through one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/nt/clock.h"
#include "platform/nt/handles.h"
#include "platform/nt/io.h"
#include "platform/nt/io_manager.h"

namespace nt {

class KernelClient {
 public:
  using ThreadId = std::uint64_t;

  KernelClient();
  ~KernelClient();  // terminate()
  KernelClient(const KernelClient&) = delete;
  KernelClient& operator=(const KernelClient&) = delete;

  // Threads of this process. The main thread exists from the start.
  ThreadId main_thread() const { return main_; }
  ThreadId create_thread();
  // The thread ends: every request it sent that still pends is cancelled.
  void end_thread(ThreadId thread);

  // "Zel44Sys000", "\\.\Zel44Sys000", "\DosDevices\..." or "\Device\..." names.
  NTSTATUS open(std::u16string_view name, HANDLE* handle, ThreadId thread = 0);
  // Another handle to the same object (file or event).
  NTSTATUS duplicate(HANDLE handle, HANDLE* copy);
  // The last handle of a file object sends the cleanup request at once, its
  // close once the file object's last request has completed.
  NTSTATUS close(HANDLE handle);

  // Sent from `thread` (0: the main thread). With an event the request is
  // overlapped: it may pend, and the event is set at completion. Without one
  // the call waits until the request completes.
  std::shared_ptr<IoRequest> device_io_control(HANDLE file, ULONG code, const void* input, ULONG input_length,
                                               void* output, ULONG output_length, HANDLE event = nullptr,
                                               ThreadId thread = 0);
  // CancelIo: the calling thread's pending requests on the file. Returns how many.
  std::size_t cancel_io(HANDLE file, ThreadId thread = 0);

  // Events. create_event opens an existing event of that name (`existed`
  // tells); an empty name makes an unnamed event.
  NTSTATUS create_event(std::u16string_view name, bool manual_reset, bool initial_state, HANDLE* handle,
                        bool* existed = nullptr);
  NTSTATUS open_event(std::u16string_view name, HANDLE* handle);
  NTSTATUS set_event(HANDLE event);
  NTSTATUS reset_event(HANDLE event);
  // STATUS_SUCCESS or STATUS_TIMEOUT; no time-out waits for ever. On the
  // virtual clock a wait with time-out advances machine time.
  NTSTATUS wait(HANDLE event, std::optional<Nanoseconds> timeout);
  // The kernel event object behind a handle (for tests), or null.
  PKEVENT event_object(HANDLE event);
  const FILE_OBJECT* file_object(HANDLE file);

  // The process ends: its threads end, then its handles close.
  void terminate();
  std::size_t handle_count() const { return handles_.size(); }

 private:
  ThreadId thread_or_main(ThreadId thread) const { return thread == 0 ? main_ : thread; }

  HandleTable handles_;
  ThreadId main_;
  std::vector<ThreadId> threads_;
  bool terminated_ = false;
};

}  // namespace nt
