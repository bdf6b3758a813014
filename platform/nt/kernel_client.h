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
// serves each connected program through one. Its calls may come from several
// threads at once, as a program's would.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <map>
#include <span>
#include <vector>

#include "platform/nt/clock.h"
#include "platform/nt/dispatcher.h"
#include "platform/nt/handles.h"
#include "platform/nt/io.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/object_namespace.h"

namespace nt {

class KernelClient {
 public:
  using ThreadId = std::uint64_t;

  // Access rights the calls check on user handles.
  static constexpr ACCESS_MASK kEventModifyState = 0x0002;
  static constexpr ACCESS_MASK kSynchronize = 0x00100000;
  static constexpr ACCESS_MASK kEventAllAccess = 0x001F0003;

  KernelClient();
  // Handle values from `first_handle` on (see HandleTable): a range of this process's own.
  explicit KernelClient(std::uintptr_t first_handle);
  ~KernelClient();  // terminate()
  KernelClient(const KernelClient&) = delete;
  KernelClient& operator=(const KernelClient&) = delete;

  // Threads of this process. The main thread exists from the start.
  ThreadId main_thread() const { return main_; }
  ThreadId create_thread();
  // The thread ends: every request it sent that still pends is cancelled, and its
  // thread object (when one was opened) is signalled with the exit code.
  void end_thread(ThreadId thread, ULONG exit_code = 0);
  // A handle to the thread's object, signalled when the thread ends.
  NTSTATUS open_thread(ThreadId thread, HANDLE* handle);
  // The thread of a handle to a thread object, and its object.
  std::shared_ptr<ThreadObject> thread_object(HANDLE handle, ThreadId* thread = nullptr);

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
  // An overlapped request, with or without an event (null): the call never waits.
  std::shared_ptr<IoRequest> device_io_control_overlapped(HANDLE file, ULONG code, const void* input,
                                                          ULONG input_length, void* output, ULONG output_length,
                                                          HANDLE event, ThreadId thread = 0);
  // ReadFile / WriteFile, synchronous or overlapped like device_io_control.
  std::shared_ptr<IoRequest> read(HANDLE file, void* buffer, ULONG length, HANDLE event = nullptr,
                                  ThreadId thread = 0);
  std::shared_ptr<IoRequest> write(HANDLE file, const void* buffer, ULONG length, HANDLE event = nullptr,
                                   ThreadId thread = 0);
  // CancelIo: the calling thread's pending requests on the file. Returns how many.
  std::size_t cancel_io(HANDLE file, ThreadId thread = 0);

  // Events. create_event opens an existing event of that name (`existed`
  // tells); an empty name makes an unnamed event.
  NTSTATUS create_event(std::u16string_view name, bool manual_reset, bool initial_state, HANDLE* handle,
                        bool* existed = nullptr);
  NTSTATUS open_event(std::u16string_view name, HANDLE* handle);
  // The handle grants only `access`: SYNCHRONIZE waits, EVENT_MODIFY_STATE sets and
  // resets (STATUS_ACCESS_DENIED otherwise).
  NTSTATUS open_event(std::u16string_view name, ACCESS_MASK access, HANDLE* handle);
  NTSTATUS set_event(HANDLE event);
  NTSTATUS reset_event(HANDLE event);
  // STATUS_SUCCESS or STATUS_TIMEOUT; no time-out waits for ever. On the
  // virtual clock a wait with time-out advances machine time.
  NTSTATUS wait(HANDLE event, std::optional<Nanoseconds> timeout);
  // Waits for any of the handles (events and thread objects): STATUS_SUCCESS with the
  // index of the one taken (the lowest signalled), STATUS_TIMEOUT at `deadline`
  // (machine time; none waits for ever), STATUS_INVALID_HANDLE for a handle that is
  // no waitable object, STATUS_ACCESS_DENIED for one without SYNCHRONIZE, and
  // STATUS_CANCELLED once `abort` is aborted. No handles at all is a sleep.
  // `drives`: whether the deadline may move the manual clock.
  NTSTATUS wait_any(std::span<const HANDLE> handles, std::optional<Nanoseconds> deadline, std::size_t* index,
                    WaitAbort* abort = nullptr, bool drives = true);
  // The kernel event object behind a handle (for tests), or null.
  PKEVENT event_object(HANDLE event);
  const FILE_OBJECT* file_object(HANDLE file);

  // Registry keys, HKEY_LOCAL_MACHINE ("\Registry\Machine") below a null root. Paths
  // may start with "\"; names match without regard to case. The handle keeps the
  // access asked (KEY_QUERY_VALUE, KEY_SET_VALUE, ...): a call the access does not
  // cover gives STATUS_ACCESS_DENIED.
  NTSTATUS open_key(HANDLE root, std::u16string_view path, ACCESS_MASK access, HANDLE* handle);
  // Creates every missing key of the path, volatile or not; `created` tells whether the
  // last one was made.
  NTSTATUS create_key(HANDLE root, std::u16string_view path, bool is_volatile, ACCESS_MASK access, HANDLE* handle,
                      bool* created = nullptr);
  NTSTATUS set_value(HANDLE key, std::u16string_view name, ULONG type, const void* data, ULONG size);
  NTSTATUS query_value(HANDLE key, std::u16string_view name, ULONG& type, std::vector<std::uint8_t>& data);
  // STATUS_NO_MORE_ENTRIES past the last.
  NTSTATUS enum_value(HANDLE key, ULONG index, std::u16string& name, ULONG& type, std::vector<std::uint8_t>& data);
  NTSTATUS enum_key(HANDLE key, ULONG index, std::u16string& name);
  NTSTATUS delete_value(HANDLE key, std::u16string_view name);
  // Deletes the subkey at `path` below `key` (empty: the key itself); refused
  // (STATUS_CANNOT_DELETE) while it has subkeys.
  NTSTATUS delete_key(HANDLE key, std::u16string_view path);

  // Objects of the host's own (a service manager's handles, say) in this process's
  // handle table, with the access the handle grants. close() closes them like any other.
  HANDLE insert(std::shared_ptr<KernelObject> object, ACCESS_MASK access = HandleTable::kAllAccess);
  std::shared_ptr<KernelObject> object(HANDLE handle, ACCESS_MASK* access = nullptr) const;
  template <typename T>
  std::shared_ptr<T> object_as(HANDLE handle, ACCESS_MASK* access = nullptr) const {
    return std::dynamic_pointer_cast<T>(object(handle, access));
  }

  // The process ends: its threads end, then its handles close.
  void terminate();
  std::size_t handle_count() const { return handles_.size(); }
  std::vector<HANDLE> handles() const { return handles_.handles(); }

 private:
  // The event of an overlapped request, reset as it is sent; false for a handle that is no event.
  bool overlapped_event(HANDLE event, std::shared_ptr<KernelObject>& object, PKEVENT& kevent);
  std::shared_ptr<IoRequest> read_write(HANDLE file, UCHAR major, void* buffer, ULONG length, HANDLE event,
                                        ThreadId thread);

  ThreadId thread_or_main(ThreadId thread) const { return thread == 0 ? main_ : thread; }

  HandleTable handles_;
  ThreadId main_;
  std::mutex threads_mutex_;  // guards threads_ and thread_objects_
  std::vector<ThreadId> threads_;
  std::map<ThreadId, std::shared_ptr<ThreadObject>> thread_objects_;
  std::atomic<bool> terminated_{false};
};

}  // namespace nt
