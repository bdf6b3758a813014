#include "platform/nt/kernel_client.h"

#include <algorithm>
#include <atomic>

#include "platform/nt/dispatcher.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/registry.h"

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
  explicit FileHandle(FileRecord* file) : file_(file), kernel_(Kernel::current().instance()) {}
  // A handle that outlives its kernel (the machine was rebooted under a
  // process) has nothing left to close.
  ~FileHandle() override {
    if (Kernel::exists() && Kernel::current().instance() == kernel_) model::kernel().io->close_handle(file_);
  }
  const char* type_name() const override { return "file"; }
  FileRecord* file() const { return file_; }

 private:
  FileRecord* file_;
  std::uint64_t kernel_;
};

// A null object fails both casts, so an unknown handle and a file handle both give null and
// callers need a single check. The result points into the object and is valid only while a
// reference to it is held.
PKEVENT event_of(const std::shared_ptr<KernelObject>& object) {
  if (auto named = std::dynamic_pointer_cast<NamedEvent>(object)) return named->event();
  if (auto anonymous = std::dynamic_pointer_cast<AnonymousEvent>(object)) return anonymous->event();
  return nullptr;
}

// What a wait can take: an event, or a thread object (signalled when its thread ends).
PKEVENT waitable_of(const std::shared_ptr<KernelObject>& object) {
  if (PKEVENT e = event_of(object)) return e;
  if (auto thread = std::dynamic_pointer_cast<ThreadObject>(object)) return thread->event();
  return nullptr;
}

// A registry key of a user process.
class UserKey final : public KernelObject {
 public:
  explicit UserKey(Registry::KeyRef k) : key(std::move(k)) {}
  const char* type_name() const override { return "key"; }
  Registry::KeyRef key;
};

constexpr ACCESS_MASK kKeyQueryValue = 0x0001;
constexpr ACCESS_MASK kKeySetValue = 0x0002;
constexpr ACCESS_MASK kKeyEnumerateSubKeys = 0x0008;
constexpr ACCESS_MASK kGenericRead = 0x80000000;
constexpr ACCESS_MASK kGenericWrite = 0x40000000;
constexpr ACCESS_MASK kGenericAll = 0x10000000;
constexpr ACCESS_MASK kMaximumAllowed = 0x02000000;
constexpr ACCESS_MASK kKeyRead = 0x20019;
constexpr ACCESS_MASK kKeyWrite = 0x20006;
constexpr ACCESS_MASK kKeyAllAccess = 0xF003F;

ACCESS_MASK key_access(ACCESS_MASK access) {
  if ((access & (kGenericAll | kMaximumAllowed)) != 0) access |= kKeyAllAccess;
  if ((access & kGenericRead) != 0) access |= kKeyRead;
  if ((access & kGenericWrite) != 0) access |= kKeyWrite;
  return access;
}

std::u16string_view without_leading_backslashes(std::u16string_view path) {
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  return path;
}

// The components of a relative registry path.
std::vector<std::u16string> key_components(std::u16string_view path) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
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

KernelClient::KernelClient(std::uintptr_t first_handle) : handles_(first_handle), main_(next_thread.fetch_add(1)) {
  threads_.push_back(main_);
}

KernelClient::~KernelClient() { terminate(); }

KernelClient::ThreadId KernelClient::create_thread() {
  const ThreadId id = next_thread.fetch_add(1);
  std::lock_guard lock(threads_mutex_);
  threads_.push_back(id);
  return id;
}

void KernelClient::end_thread(ThreadId thread, ULONG exit_code) {
  const ThreadId id = thread_or_main(thread);
  model::kernel().io->cancel_thread(id);
  std::shared_ptr<ThreadObject> object;
  {
    std::lock_guard lock(threads_mutex_);
    threads_.erase(std::remove(threads_.begin(), threads_.end(), id), threads_.end());
    auto it = thread_objects_.find(id);
    if (it != thread_objects_.end()) object = it->second;
  }
  if (object) object->end(exit_code);
}

NTSTATUS KernelClient::open_thread(ThreadId thread, HANDLE* handle) {
  const ThreadId id = thread_or_main(thread);
  std::shared_ptr<ThreadObject> object;
  {
    std::lock_guard lock(threads_mutex_);
    std::shared_ptr<ThreadObject>& slot = thread_objects_[id];
    if (!slot) {
      slot = std::make_shared<ThreadObject>();
      // A thread that ended before its object was asked for is already signalled.
      if (std::find(threads_.begin(), threads_.end(), id) == threads_.end()) slot->end(0);
    }
    object = slot;
  }
  *handle = handles_.insert(object);
  return STATUS_SUCCESS;
}

std::shared_ptr<ThreadObject> KernelClient::thread_object(HANDLE handle, ThreadId* thread) {
  std::shared_ptr<ThreadObject> object = handles_.get_as<ThreadObject>(handle);
  if (object && thread != nullptr) {
    std::lock_guard lock(threads_mutex_);
    for (const auto& [id, o] : thread_objects_) {
      if (o == object) *thread = id;
    }
  }
  return object;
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
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  std::shared_ptr<KernelObject> event_object;
  PKEVENT kevent = nullptr;
  if (!f || !overlapped_event(event, event_object, kevent)) return nullptr;
  std::shared_ptr<IoRequest> request = model::kernel().io->device_control(
      f->file(), code, input, input_length, output, output_length, thread_or_main(thread), event_object, kevent);
  if (event == nullptr) request->wait();
  return request;
}

std::shared_ptr<IoRequest> KernelClient::device_io_control_overlapped(HANDLE file, ULONG code, const void* input,
                                                                     ULONG input_length, void* output,
                                                                     ULONG output_length, HANDLE event,
                                                                     ThreadId thread) {
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  std::shared_ptr<KernelObject> event_object;
  PKEVENT kevent = nullptr;
  if (!f || !overlapped_event(event, event_object, kevent)) return nullptr;
  return model::kernel().io->device_control(f->file(), code, input, input_length, output, output_length,
                                            thread_or_main(thread), event_object, kevent);
}

bool KernelClient::overlapped_event(HANDLE event, std::shared_ptr<KernelObject>& object, PKEVENT& kevent) {
  if (event == nullptr) return true;
  object = handles_.get(event);
  kevent = event_of(object);
  if (kevent == nullptr) return false;
  KeResetEvent(kevent);  // as an overlapped request does before it is sent
  return true;
}

std::shared_ptr<IoRequest> KernelClient::read_write(HANDLE file, UCHAR major, void* buffer, ULONG length,
                                                    HANDLE event, ThreadId thread) {
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  std::shared_ptr<KernelObject> event_object;
  PKEVENT kevent = nullptr;
  if (!f || !overlapped_event(event, event_object, kevent)) return nullptr;
  std::shared_ptr<IoRequest> request =
      model::kernel().io->read_write(f->file(), major, buffer, length, thread_or_main(thread), event_object, kevent);
  if (event == nullptr) request->wait();
  return request;
}

std::shared_ptr<IoRequest> KernelClient::read(HANDLE file, void* buffer, ULONG length, HANDLE event,
                                              ThreadId thread) {
  return read_write(file, IRP_MJ_READ, buffer, length, event, thread);
}

std::shared_ptr<IoRequest> KernelClient::write(HANDLE file, const void* buffer, ULONG length, HANDLE event,
                                               ThreadId thread) {
  return read_write(file, IRP_MJ_WRITE, const_cast<void*>(buffer), length, event, thread);
}

std::size_t KernelClient::cancel_io(HANDLE file, ThreadId thread) {
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  if (!f) return 0;
  return model::kernel().io->cancel_thread(thread_or_main(thread), f->file());
}

NTSTATUS KernelClient::create_event(std::u16string_view name, bool manual_reset, bool initial_state, HANDLE* handle,
                                    bool* existed) {
  // The creator's handle grants everything an event has.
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
  return open_event(name, HandleTable::kAllAccess, handle);
}

NTSTATUS KernelClient::open_event(std::u16string_view name, ACCESS_MASK access, HANDLE* handle) {
  std::shared_ptr<NamedEvent> event = model::kernel().names->event(name);
  if (!event) return STATUS_OBJECT_NAME_NOT_FOUND;
  *handle = handles_.insert(event, nullptr, access);
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::set_event(HANDLE event) {
  ACCESS_MASK access = 0;
  PKEVENT e = event_of(handles_.get(event, access));
  if (e == nullptr) return STATUS_INVALID_HANDLE;
  if ((access & kEventModifyState) == 0) return STATUS_ACCESS_DENIED;
  KeSetEvent(e, 0, FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::reset_event(HANDLE event) {
  ACCESS_MASK access = 0;
  PKEVENT e = event_of(handles_.get(event, access));
  if (e == nullptr) return STATUS_INVALID_HANDLE;
  if ((access & kEventModifyState) == 0) return STATUS_ACCESS_DENIED;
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

NTSTATUS KernelClient::wait_any(std::span<const HANDLE> handles, std::optional<Nanoseconds> deadline,
                                std::size_t* index, WaitAbort* abort, bool drives) {
  // The references keep the objects alive through the wait.
  std::vector<std::shared_ptr<KernelObject>> objects;
  std::vector<void*> events;
  for (HANDLE h : handles) {
    ACCESS_MASK access = 0;
    std::shared_ptr<KernelObject> object = handles_.get(h, access);
    PKEVENT e = waitable_of(object);
    if (e == nullptr) return STATUS_INVALID_HANDLE;
    if ((access & kSynchronize) == 0) return STATUS_ACCESS_DENIED;
    objects.push_back(std::move(object));
    events.push_back(e);
  }
  return model::kernel().dispatcher->wait_any(events, deadline, index, abort, drives);
}

// The reference taken here ends with the call, so the pointer is good only while a handle or
// another owner keeps the event.
PKEVENT KernelClient::event_object(HANDLE event) { return event_of(handles_.get(event)); }

// ------------------------------------------------------------------ registry

NTSTATUS KernelClient::open_key(HANDLE root, std::u16string_view path, ACCESS_MASK access, HANDLE* handle) {
  Registry& registry = *model::kernel().registry;
  Registry::KeyRef base;
  if (root != nullptr) {
    std::shared_ptr<UserKey> parent = handles_.get_as<UserKey>(root);
    if (!parent) return STATUS_INVALID_HANDLE;
    base = parent->key;
  } else {
    const NTSTATUS status = registry.open(nullptr, u"\\Registry\\Machine", base);
    if (!NT_SUCCESS(status)) return status;
  }
  Registry::KeyRef key;
  const std::u16string_view relative = without_leading_backslashes(path);
  NTSTATUS status = relative.empty() ? STATUS_SUCCESS : registry.open(base, relative, key);
  if (relative.empty()) key = base;
  if (status == STATUS_OBJECT_PATH_NOT_FOUND) status = STATUS_OBJECT_NAME_NOT_FOUND;
  if (!NT_SUCCESS(status)) return status;
  *handle = handles_.insert(std::make_shared<UserKey>(key), nullptr, key_access(access));
  return STATUS_SUCCESS;
}

NTSTATUS KernelClient::create_key(HANDLE root, std::u16string_view path, bool is_volatile, ACCESS_MASK access,
                                  HANDLE* handle, bool* created) {
  Registry& registry = *model::kernel().registry;
  Registry::KeyRef at;
  if (root != nullptr) {
    std::shared_ptr<UserKey> parent = handles_.get_as<UserKey>(root);
    if (!parent) return STATUS_INVALID_HANDLE;
    at = parent->key;
  } else {
    const NTSTATUS status = registry.open(nullptr, u"\\Registry\\Machine", at);
    if (!NT_SUCCESS(status)) return status;
  }
  bool made = false;
  for (const std::u16string& part : key_components(path)) {
    Registry::KeyRef next;
    const NTSTATUS status = registry.create(at, part, is_volatile, next, &made);
    if (!NT_SUCCESS(status)) return status;
    at = next;
  }
  if (created) *created = made;
  *handle = handles_.insert(std::make_shared<UserKey>(at), nullptr, key_access(access));
  return STATUS_SUCCESS;
}

namespace {

// The key of a handle when the handle grants `access`.
NTSTATUS user_key(const HandleTable& table, HANDLE handle, ACCESS_MASK needed, Registry::KeyRef& key) {
  ACCESS_MASK access = 0;
  std::shared_ptr<UserKey> object = std::dynamic_pointer_cast<UserKey>(table.get(handle, access));
  if (!object) return STATUS_INVALID_HANDLE;
  if ((access & needed) != needed) return STATUS_ACCESS_DENIED;
  key = object->key;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS KernelClient::set_value(HANDLE key, std::u16string_view name, ULONG type, const void* data, ULONG size) {
  Registry::KeyRef k;
  const NTSTATUS status = user_key(handles_, key, kKeySetValue, k);
  return NT_SUCCESS(status) ? model::kernel().registry->set_value(k, name, type, data, size) : status;
}

NTSTATUS KernelClient::query_value(HANDLE key, std::u16string_view name, ULONG& type, std::vector<std::uint8_t>& data) {
  Registry::KeyRef k;
  const NTSTATUS status = user_key(handles_, key, kKeyQueryValue, k);
  return NT_SUCCESS(status) ? model::kernel().registry->query_value(k, name, type, data) : status;
}

NTSTATUS KernelClient::enum_value(HANDLE key, ULONG index, std::u16string& name, ULONG& type,
                                  std::vector<std::uint8_t>& data) {
  Registry::KeyRef k;
  const NTSTATUS status = user_key(handles_, key, kKeyQueryValue, k);
  return NT_SUCCESS(status) ? model::kernel().registry->enum_value(k, index, name, type, data) : status;
}

NTSTATUS KernelClient::enum_key(HANDLE key, ULONG index, std::u16string& name) {
  Registry::KeyRef k;
  const NTSTATUS status = user_key(handles_, key, kKeyEnumerateSubKeys, k);
  return NT_SUCCESS(status) ? model::kernel().registry->enum_subkey(k, index, name) : status;
}

NTSTATUS KernelClient::delete_value(HANDLE key, std::u16string_view name) {
  Registry::KeyRef k;
  const NTSTATUS status = user_key(handles_, key, kKeySetValue, k);
  return NT_SUCCESS(status) ? model::kernel().registry->delete_value(k, name) : status;
}

NTSTATUS KernelClient::delete_key(HANDLE key, std::u16string_view path) {
  Registry::KeyRef k;
  NTSTATUS status = user_key(handles_, key, 0, k);
  if (!NT_SUCCESS(status)) return status;
  Registry& registry = *model::kernel().registry;
  const std::u16string_view relative = without_leading_backslashes(path);
  Registry::KeyRef target = k;
  if (!relative.empty()) {
    status = registry.open(k, relative, target);
    if (status == STATUS_OBJECT_PATH_NOT_FOUND) status = STATUS_OBJECT_NAME_NOT_FOUND;
    if (!NT_SUCCESS(status)) return status;
  }
  return registry.delete_key(target);
}

// ------------------------------------------------------------- host objects

HANDLE KernelClient::insert(std::shared_ptr<KernelObject> object, ACCESS_MASK access) {
  return handles_.insert(std::move(object), nullptr, access);
}

std::shared_ptr<KernelObject> KernelClient::object(HANDLE handle, ACCESS_MASK* access) const {
  ACCESS_MASK a = 0;
  std::shared_ptr<KernelObject> o = handles_.get(handle, a);
  if (access != nullptr) *access = a;
  return o;
}

const FILE_OBJECT* KernelClient::file_object(HANDLE file) {
  std::shared_ptr<FileHandle> f = handles_.get_as<FileHandle>(file);
  return f ? model::kernel().io->file_object(f->file()) : nullptr;
}

void KernelClient::terminate() {
  if (terminated_.exchange(true) || !Kernel::exists()) return;
  std::vector<ThreadId> threads;
  {
    std::lock_guard lock(threads_mutex_);
    threads = threads_;
  }
  for (ThreadId thread : threads) end_thread(thread);
  for (HANDLE handle : handles_.handles()) close(handle);
}

}  // namespace nt
