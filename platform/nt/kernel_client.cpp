/*
 * Acts as one user process towards the kernel model. Handles live in a table of shared objects,
 * either file handles or events, and a call first resolves its handle there, then passes the
 * object to the I/O manager, the dispatcher or the event calls. Threads are plain id numbers that
 * tag each request with its sender, which is what lets cancellation pick out one thread's
 * requests. Termination ends the threads first and closes the handles after them, at most once per
 * client.
 */
#include "platform/nt/kernel_client.h"

#include <algorithm>
#include <atomic>

#include "platform/nt/dispatcher.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/object_namespace.h"

namespace nt {
namespace {

// The ids are drawn from one counter for all clients, because end_thread cancels by id alone and a
// shared id would hit another client's requests. Starting at 1 leaves 0 free to mean the main
// thread.
std::atomic<std::uint64_t> next_thread{1};

// A handle to a file object. The file object's handle count follows the
// number of these that exist, so duplicates share one file object.
class FileHandle final : public KernelObject {
 public:
  explicit FileHandle(FileRecord* file) : file_(file) {}
  // Runs when the last reference goes, which may be a temporary one held by a call in progress
  // rather than a handle in the table. It needs a current kernel, since model::kernel() aborts
  // without one.
  ~FileHandle() override { model::kernel().io->close_handle(file_); }
  const char* type_name() const override { return "file"; }
  FileRecord* file() const { return file_; }

 private:
  FileRecord* file_;
};

// A null object fails both casts, so an unknown handle and a file handle both give null and
// callers need a single check. The result points into the object and is valid only while a
// reference to it is held.
PKEVENT event_of(const std::shared_ptr<KernelObject>& object) {
  if (auto named = std::dynamic_pointer_cast<NamedEvent>(object)) return named->event();
  if (auto anonymous = std::dynamic_pointer_cast<AnonymousEvent>(object)) return anonymous->event();
  return nullptr;
}

// User names of devices: a bare name or "\\.\name" means the DOS device.
std::u16string device_path(std::u16string_view name) {
  // A bare "abc" becomes "\DosDevices\abc", while a name that starts with a backslash passes
  // unchanged.
  if (!name.empty() && name.front() == u'\\') return std::u16string(name);
  return u"\\DosDevices\\" + std::u16string(name);
}

}  // namespace

KernelClient::KernelClient() : main_(next_thread.fetch_add(1)) { threads_.push_back(main_); }

KernelClient::~KernelClient() { terminate(); }

KernelClient::ThreadId KernelClient::create_thread() {
  const ThreadId id = next_thread.fetch_add(1);
  threads_.push_back(id);
  return id;
}

void KernelClient::end_thread(ThreadId thread) {
  // No file is given, so this covers the thread's requests on every file, whereas cancel_io limits
  // them to one.
  model::kernel().io->cancel_thread(thread_or_main(thread));
  threads_.erase(std::remove(threads_.begin(), threads_.end(), thread_or_main(thread)), threads_.end());
}

NTSTATUS KernelClient::open(std::u16string_view name, HANDLE* handle, ThreadId thread) {
  FileRecord* file = nullptr;
  const NTSTATUS status = model::kernel().io->open(device_path(name), thread_or_main(thread), file);
  if (!NT_SUCCESS(status)) return status;
  // One FileHandle object per file object; duplicates share it.
  *handle = handles_.insert(std::make_shared<FileHandle>(file));
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::duplicate(HANDLE handle, HANDLE* copy) {
  std::shared_ptr<KernelObject> object = handles_.get(handle);
  if (!object) return STATUS_INVALID_HANDLE;
  *copy = handles_.insert(object);
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::close(HANDLE handle) {
  std::shared_ptr<KernelObject> object = handles_.remove(handle);
  if (!object) return STATUS_INVALID_HANDLE;
  object.reset();  // the last reference sends the cleanup
  // Must follow the reset: a close that the cleanup makes due can then run within this call.
  model::kernel().io->process_closes_here();
  return STATUS_SUCCESS;
}

std::shared_ptr<IoRequest> KernelClient::device_io_control(HANDLE file, ULONG code, const void* input,
                                                           ULONG input_length, void* output, ULONG output_length,
                                                           HANDLE event, ThreadId thread) {
  // A null result means that nothing was sent, because the file handle was bad or the event handle
  // did not name an event. Callers must test for it before using the request.
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  if (!f) return nullptr;
  std::shared_ptr<KernelObject> event_object;
  PKEVENT kevent = nullptr;
  if (event != nullptr) {
    event_object = handles_.get(event);
    kevent = event_of(event_object);
    if (kevent == nullptr) return nullptr;
    // The reset has to come before the send, since a request that completes straight away sets the
    // event and a later reset would wipe out that signal.
    KeResetEvent(kevent);  // as an overlapped request does before it is sent
  }
  std::shared_ptr<IoRequest> request = model::kernel().io->device_control(
      f->file(), code, input, input_length, output, output_length, thread_or_main(thread), event_object, kevent);
  // f is still in scope here, so the file object stays open through a synchronous wait even if its
  // handle is closed meanwhile.
  if (event == nullptr) request->wait();
  return request;
}

std::size_t KernelClient::cancel_io(HANDLE file, ThreadId thread) {
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  if (!f) return 0;
  return model::kernel().io->cancel_thread(thread_or_main(thread), f->file());
}

NTSTATUS KernelClient::create_event(std::u16string_view name, bool manual_reset, bool initial_state, HANDLE* handle,
                                    bool* existed) {
  // A notification event stays set until it is reset; a synchronization event clears itself after
  // releasing one waiter.
  const EVENT_TYPE type = manual_reset ? NotificationEvent : SynchronizationEvent;
  if (name.empty()) {
    *handle = handles_.insert(std::make_shared<AnonymousEvent>(type, initial_state));
    if (existed) *existed = false;
    return STATUS_SUCCESS;
  }
  bool created = false;
  std::shared_ptr<NamedEvent> event = model::kernel().names->open_or_create_event(name, type, initial_state, &created);
  if (existed) *existed = !created;
  *handle = handles_.insert(event);
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::open_event(std::u16string_view name, HANDLE* handle) {
  std::shared_ptr<NamedEvent> event = model::kernel().names->event(name);
  if (!event) return STATUS_OBJECT_NAME_NOT_FOUND;
  *handle = handles_.insert(event);
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::set_event(HANDLE event) {
  PKEVENT e = event_of(handles_.get(event));
  if (e == nullptr) return STATUS_INVALID_HANDLE;
  KeSetEvent(e, 0, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::reset_event(HANDLE event) {
  PKEVENT e = event_of(handles_.get(event));
  if (e == nullptr) return STATUS_INVALID_HANDLE;
  KeResetEvent(e);
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::wait(HANDLE event, std::optional<Nanoseconds> timeout) {
  std::shared_ptr<KernelObject> object = handles_.get(event);  // keeps the event alive through the wait
  PKEVENT e = event_of(object);
  if (e == nullptr) return STATUS_INVALID_HANDLE;
  Kernel::State& k = model::kernel();
  std::optional<Nanoseconds> deadline;
  // The dispatcher takes an absolute deadline, so at 5 ms a time-out of 10 ms becomes 15 ms.
  // Without a time-out the deadline stays empty.
  if (timeout) deadline = k.clock->now() + *timeout;
  return k.dispatcher->wait(e, deadline);
}

// The reference taken here ends with the call, so the pointer is good only while a handle or
// another owner keeps the event.
PKEVENT KernelClient::event_object(HANDLE event) { return event_of(handles_.get(event)); }

const FILE_OBJECT* KernelClient::file_object(HANDLE file) {
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  return f ? model::kernel().io->file_object(f->file()) : nullptr;
}

void KernelClient::terminate() {
  if (terminated_ || !Kernel::exists()) return;
  terminated_ = true;
  // Loops over a copy because end_thread erases from threads_, which would invalidate the
  // iterators.
  for (ThreadId thread : std::vector<ThreadId>(threads_)) end_thread(thread);
  // A file object's close waits for its last request, so the cancels above come first.
  for (HANDLE handle : handles_.handles()) close(handle);
}

}  // namespace nt
