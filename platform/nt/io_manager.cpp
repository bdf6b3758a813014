/*
 * Carries requests from a requester to a driver's dispatch routine and back, and reports breaches
 * of the driver rules on the way. new_request() builds the IRP, send() or send_and_wait()
 * registers it and counts it on its file, call_driver() runs the driver in the calling thread, and
 * complete() stores the result, wakes waiters and sets the event. Handles and requests decide when
 * a file closes: close_handle() sends the close itself, or complete() queues it for close_loop()
 * or process_closes_here(). One mutex guards the shared state; it is released before driver code,
 * breach reports and callbacks run, since these may call back in.
 */
#include "platform/nt/io_manager.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/nt/dpc_queues.h"
#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/spin_lock_core.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/verifier.h"

namespace nt {

// Created by open() and owned by files_. Freed when the create request fails or when send_close()
// has finished, so a FileRecord pointer is dead after either.
struct FileRecord {
  FILE_OBJECT object{};
  DeviceRecord* device = nullptr;
  int handles = 0;
  // Raised under the mutex when a request is registered, lowered by its first completion.
  int outstanding = 0;  // requests not yet completed, the cleanup and close requests included
  bool cleanup_done = false;
  // Set before the close is sent or queued, so that a file gets one close. The close request's own
  // completion brings outstanding to 0 again with cleanup_done set; without this flag it would
  // queue a second close.
  bool close_sent = false;
};

// One request with all the storage its IRP points into: stack location, MDL and system buffer.
// Because of those inner pointers the record must stay at one address; it is shared by requests_,
// the requester's IoRequest and whoever is sending it.
struct IrpRecord {
  IRP irp{};
  IO_STACK_LOCATION stack{};
  MDL mdl{};
  // Allocated in max_align_t units so that a driver may overlay ordinary structures on it.
  std::unique_ptr<std::max_align_t[]> system_buffer;
  // Where complete() copies buffered output. For the other transfer methods it may be set, but it
  // is not used.
  void* output = nullptr;
  ULONG output_length = 0;
  ULONG method = METHOD_BUFFERED;
  FileRecord* file = nullptr;
  DeviceRecord* device = nullptr;
  std::uint64_t thread = 0;
  // Guarded by the I/O manager's mutex.
  bool completed = false;
  bool cancelled = false;
  // 1 after the first completion. Later ones are still counted while the record is in quarantine.
  unsigned completions = 0;
  NTSTATUS status = STATUS_PENDING;
  ULONG_PTR information = 0;
  KPRIORITY boost = 0;
  // Keeps the object that holds the event referenced until the event has been set.
  std::shared_ptr<KernelObject> event_owner;
  PKEVENT event = nullptr;
  int counted_waiters = 0;  // manual clock: participants blocked on it, whose shares its completion gives back
};

namespace {

// Completed requests kept findable after their completion. With 256 in the queue, the next
// completion drops the oldest from requests_.
constexpr std::size_t kQuarantine = 256;
// How much machine time a wait without time-out may advance on the virtual
// clock before it counts as waiting for something that never comes.
constexpr Nanoseconds kVirtualPatience = from_ms(60'000);

// The top two bits of an NTSTATUS are its severity, and 3 means error: 0xC0000010 >> 30 is 3,
// while the warning 0x80000005 >> 30 is 2. A request that ends in a warning therefore still hands
// its output back.
bool is_error(NTSTATUS status) { return (static_cast<ULONG>(status) >> 30) == 3; }

std::string hex(ULONG value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

const char* major_name(UCHAR major) {
  switch (major) {
    case IRP_MJ_CREATE: return "create";
    case IRP_MJ_CLOSE: return "close";
    case IRP_MJ_READ: return "read";
    case IRP_MJ_WRITE: return "write";
    case IRP_MJ_DEVICE_CONTROL: return "device control";
    case IRP_MJ_CLEANUP: return "cleanup";
    default: return "request";
  }
}

// Builds the phrase used in breach messages, for example "device control request 0x222004 to
// Disk0". The control code appears just for device control, the name just for a named device.
std::string describe(const IrpRecord& r) {
  std::string text = std::string(major_name(r.stack.MajorFunction)) + " request";
  if (r.stack.MajorFunction == IRP_MJ_DEVICE_CONTROL) text += " " + hex(r.stack.Parameters.DeviceIoControl.IoControlCode);
  if (r.device != nullptr && !r.device->name.empty()) text += " to " + model::utf8(r.device->name);
  return text;
}

// Stands in every dispatch slot the driver leaves alone. It completes the request before
// returning, as a real dispatch routine must, so call_driver() needs no special case for it.
NTSTATUS invalid_device_request(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}


}  // namespace

// ------------------------------------------------------------------ requests

bool IoRequest::done() const {
  std::lock_guard lock(model::kernel().io->mutex_);
  return record_->completed;
}

// The results are read under the manager's mutex because complete() may be writing them in another
// thread.
NTSTATUS IoRequest::status() const {
  std::lock_guard lock(model::kernel().io->mutex_);
  return record_->status;
}

// The count after complete() has cut it to the output length, which can be less than the driver
// put into the IRP.
ULONG_PTR IoRequest::information() const {
  std::lock_guard lock(model::kernel().io->mutex_);
  return record_->information;
}

KPRIORITY IoRequest::boost() const {
  std::lock_guard lock(model::kernel().io->mutex_);
  return record_->boost;
}

unsigned IoRequest::completions() const {
  std::lock_guard lock(model::kernel().io->mutex_);
  return record_->completions;
}

bool IoRequest::cancelled() const {
  std::lock_guard lock(model::kernel().io->mutex_);
  return record_->cancelled;
}

NTSTATUS IoRequest::wait(std::optional<Nanoseconds> timeout) { return model::kernel().io->wait(*record_, timeout); }

// Points into the shared record, so it stays valid while this IoRequest lives, even after the
// request has left the quarantine.
PIRP IoRequest::irp() { return &record_->irp; }

// ------------------------------------------------------------------- manager

IoManager::IoManager(bool thread, ManualClock* manual) : manual_(manual) {
  // Started in the constructor body, when the members close_loop() uses are already initialised.
  // Without the thread, due closes stay queued until process_closes_here() is called.
  if (thread) close_thread_ = std::thread([this] { close_loop(); });
}

IoManager::~IoManager() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that close_loop() cannot test the flag, miss the change and then
    // sleep through the notification.
    stop_ = true;
  }
  closes_cv_.notify_all();
  if (close_thread_.joinable()) close_thread_.join();
}

DriverRecord* IoManager::create_driver(std::u16string name) {
  auto driver = std::make_unique<DriverRecord>();
  DriverRecord* d = driver.get();
  d->name = std::move(name);
  d->object.Type = 4;
  d->object.Size = sizeof(DRIVER_OBJECT);
  // The UNICODE_STRING borrows the record's own string, so the name must not change from here on.
  // Lengths are in bytes without a terminator: "\Driver\Null" has 12 characters and gives 24.
  d->object.DriverName.Buffer = d->name.data();
  d->object.DriverName.Length = static_cast<USHORT>(d->name.size() * 2);
  d->object.DriverName.MaximumLength = static_cast<USHORT>(d->name.size() * 2);
  for (PDRIVER_DISPATCH& f : d->object.MajorFunction) f = invalid_device_request;
  std::lock_guard lock(mutex_);
  drivers_[d] = std::move(driver);
  return d;
}

void IoManager::destroy_driver(DriverRecord* driver) {
  std::lock_guard lock(mutex_);
  // A stop callback still waiting is dropped without being run. Its key is the record's address,
  // so it must not outlive the record.
  stops_.erase(driver);
  drivers_.erase(driver);
}

std::vector<DeviceRecord*> IoManager::devices_of(const DriverRecord* driver) {
  std::lock_guard lock(mutex_);
  std::vector<DeviceRecord*> out;
  for (auto& [d, record] : devices_) {
    // A deleted device that lingers for its open files is left out here, whereas has_open_files()
    // still counts it.
    if (record->driver == driver && !record->deleted) out.push_back(d);
  }
  return out;
}

bool IoManager::has_open_files(const DriverRecord* driver) {
  std::lock_guard lock(mutex_);
  for (auto& [d, record] : devices_) {
    if (record->driver == driver && record->open_files > 0) return true;
  }
  return false;
}

void IoManager::stop_opens(DriverRecord* driver, std::function<void()> closed) {
  bool now = false;
  {
    std::lock_guard lock(mutex_);
    // The flag is set and the files are counted under one lock, the one open() also checks under,
    // so no open can slip in between the two.
    driver->unloading = true;
    now = true;
    for (auto& [d, record] : devices_) {
      if (record->driver == driver && record->open_files > 0) now = false;
    }
    // Kept for send_close(), which runs it when the driver's last open file is gone.
    if (!now) stops_[driver] = std::move(closed);
  }
  // Runs without the mutex, which is not recursive, so the callback may use the manager.
  if (now && closed) closed();
}

std::size_t IoManager::open_file_count() {
  std::lock_guard lock(mutex_);
  return files_.size();
}

void IoManager::clear_initializing(DriverRecord* driver) {
  std::lock_guard lock(mutex_);
  for (auto& [d, record] : devices_) {
    // Covers the devices that exist now. One created later starts with the flag set again, and
    // open() refuses it until the flag is cleared.
    if (record->driver == driver) record->object.Flags &= ~DO_DEVICE_INITIALIZING;
  }
}

void IoManager::fail_create_device(std::u16string_view leaf, NTSTATUS status) {
  std::lock_guard lock(mutex_);
  // Good for one creation: create_device() erases the entry as it uses it. Setting the same leaf
  // again replaces the status, and unnamed devices never match.
  create_device_failures_[model::fold(leaf)] = status;
}

NTSTATUS IoManager::create_device(PDRIVER_OBJECT driver_object, ULONG extension_size, PUNICODE_STRING name,
                                  DEVICE_TYPE type, ULONG characteristics, bool exclusive, PDEVICE_OBJECT* out) {
  model::require_passive("IoCreateDevice");
  // Stays empty for an unnamed device, which then skips both the arranged failures and the
  // namespace.
  std::u16string leaf;
  if (name != nullptr) {
    ObjectNamespace::Directory directory{};
    if (!ObjectNamespace::split(model::view(name), directory, leaf) ||
        directory != ObjectNamespace::Directory::Device) {
      return STATUS_OBJECT_NAME_INVALID;
    }
  }
  std::lock_guard lock(mutex_);
  DriverRecord* driver = nullptr;
  for (auto& [d, record] : drivers_) {
    // The driver object is matched by address against the registered drivers, so an unknown
    // pointer is refused without being read.
    if (&record->object == driver_object) driver = d;
  }
  if (driver == nullptr) return STATUS_INVALID_PARAMETER;
  if (!leaf.empty()) {
    auto failure = create_device_failures_.find(model::fold(leaf));
    if (failure != create_device_failures_.end()) {
      const NTSTATUS status = failure->second;
      create_device_failures_.erase(failure);
      return status;
    }
  }
  auto record = std::make_unique<DeviceRecord>();
  DeviceRecord* r = record.get();
  r->driver = driver;
  r->name = leaf;
  // Rounds up to whole units. With 16-byte units, 20 bytes give (20 + 15) / 16 = 2 units, that is
  // 32 zeroed bytes; a size of 0 allocates nothing and DeviceExtension stays null.
  const std::size_t units = (extension_size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  if (units > 0) {
    r->extension = std::make_unique<std::max_align_t[]>(units);
    std::memset(r->extension.get(), 0, units * sizeof(std::max_align_t));
  }
  DEVICE_OBJECT& d = r->object;
  d.Type = 3;
  d.Size = sizeof(DEVICE_OBJECT);
  d.DriverObject = driver_object;
  d.Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
  d.Characteristics = characteristics;
  d.DeviceExtension = r->extension.get();
  d.DeviceType = type;
  d.StackSize = 1;
  d.AlignmentRequirement = 0;
  if (!leaf.empty()) {
    // Done before the device is linked or stored anywhere, so when the name is refused the record
    // simply goes out of scope and nothing has to be undone.
    const NTSTATUS status = model::kernel().names->insert_device(leaf, &d);
    if (!NT_SUCCESS(status)) return status;
  }
  d.NextDevice = driver_object->DeviceObject;  // new devices go to the head of the chain
  driver_object->DeviceObject = &d;
  device_of_[&d] = r;
  devices_[r] = std::move(record);
  *out = &d;
  return STATUS_SUCCESS;
}

void IoManager::delete_device(PDEVICE_OBJECT device) {
  model::require_passive("IoDeleteDevice");
  // Looks for a queued DPC whose memory lies inside the device object. It is reported, and the
  // deletion goes on.
  if (model::kernel().dpcs->queued_in(device, sizeof(DEVICE_OBJECT))) {
    report_breach(Rule::PoolInUse, "IoDeleteDevice while the device's DPC is queued");
  }
  std::unique_lock lock(mutex_);
  auto it = device_of_.find(device);
  if (it == device_of_.end() || it->second->deleted) {
    lock.unlock();
    report_breach(Rule::ObjectNotInitialized, "IoDeleteDevice on something that is no device (or deleted twice)");
    return;
  }
  DeviceRecord* r = it->second;
  // The name goes at once, even if open files keep the record alive, so new opens no longer find
  // the device.
  if (!r->name.empty()) model::kernel().names->remove_device(r->name);
  // Walks the addresses of the links rather than the devices, so removing the head of the chain
  // needs no case of its own.
  PDEVICE_OBJECT* link = &r->driver->object.DeviceObject;
  while (*link != nullptr && *link != device) link = &(*link)->NextDevice;
  if (*link == device) *link = device->NextDevice;
  r->deleted = true;
  // With files still open the record stays, marked deleted. Whoever then lowers open_files to 0,
  // send_close() or a failed open(), erases it.
  if (r->open_files == 0) {
    device_of_.erase(it);
    devices_.erase(r);
  }
}

// ------------------------------------------------------------ file objects

std::shared_ptr<IrpRecord> IoManager::new_request(FileRecord* file, UCHAR major, std::uint64_t thread) {
  // The record is not in requests_ yet. The caller must register it before call_driver(), or the
  // driver's completion would be reported as one on no request.
  auto r = std::make_shared<IrpRecord>();
  r->file = file;
  r->device = file->device;
  r->thread = thread;
  IRP& irp = r->irp;
  irp.Type = 6;
  irp.Size = sizeof(IRP);
  irp.StackCount = 1;
  irp.CurrentLocation = 1;
  // Cleanup and close come from the I/O manager itself, the other requests from a user-mode
  // requester.
  irp.RequestorMode = major == IRP_MJ_CLEANUP || major == IRP_MJ_CLOSE ? KernelMode : UserMode;
  irp.IoStatus.Status = STATUS_PENDING;
  irp.Tail.Overlay.CurrentStackLocation = &r->stack;
  irp.Tail.Overlay.Thread = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(thread));
  r->stack.MajorFunction = major;
  r->stack.DeviceObject = &file->device->object;
  r->stack.FileObject = &file->object;
  return r;
}

// Calls the dispatch routine and checks what it left behind. Two endings are accepted: completed,
// unmarked, with a status other than STATUS_PENDING; or marked pending and STATUS_PENDING
// returned. The caller must hold a reference to the record, since the driver may complete it
// before this function reads it again.
void IoManager::call_driver(IrpRecord& r) {
  model::ThreadContext& t = model::current_thread();
  const KIRQL level = t.irql;
  const std::size_t locks = t.held.size();
  DeviceRecord* device = r.device;
  PDRIVER_DISPATCH routine = device->driver->object.MajorFunction[r.stack.MajorFunction];
  if (routine == nullptr) routine = invalid_device_request;
  // While this is above 0, process_closes_here() does nothing. It is a counter because a dispatch
  // routine may cause another request in the same thread.
  ++t.dispatch_depth;
  const NTSTATUS status = routine(&device->object, &r.irp);
  --t.dispatch_depth;
  if (t.irql != level || t.held.size() != locks) {
    report_breach(Rule::LevelNotRestored, "the dispatch routine of a " + describe(r) + " returned at level " +
                                              std::to_string(t.irql) + " holding " +
                                              std::to_string(t.held.size() - locks) + " spin lock(s)");
    // Puts the requester's level back so that the wrong one does not spread into the code that
    // runs next.
    model::set_irql(t, level);
  }
  const bool marked = (r.stack.Control & SL_PENDING_RETURNED) != 0;
  bool completed = false;
  {
    std::lock_guard lock(mutex_);
    completed = r.completed;
    r.irp.PendingReturned = marked ? TRUE : FALSE;
  }
  // Whether the request is complete does not matter here: a DPC or another thread may have
  // completed it before the dispatch routine returned.
  if (status == STATUS_PENDING) {
    if (!marked) {
      report_breach(Rule::IrpNotCompletedOrPending,
                    "the dispatch routine returned STATUS_PENDING for a " + describe(r) +
                        " without IoMarkIrpPending");
    }
  } else if (!completed) {
    report_breach(Rule::IrpNotCompletedOrPending, "the dispatch routine returned " + hex(static_cast<ULONG>(status)) +
                                                      " for a " + describe(r) + " it neither completed nor pended");
  } else if (marked) {
    report_breach(Rule::IrpNotCompletedOrPending, "the dispatch routine marked a " + describe(r) +
                                                      " pending but returned " + hex(static_cast<ULONG>(status)));
  }
}

// Used for create, cleanup and close, which the caller must see finished. The result is the status
// stored by complete(), not the one the dispatch routine returned.
NTSTATUS IoManager::send_and_wait(FileRecord* file, UCHAR major, std::uint64_t thread) {
  std::shared_ptr<IrpRecord> r = new_request(file, major, thread);
  {
    std::lock_guard lock(mutex_);
    // Registered and counted in one step before the driver sees the IRP, because it may complete
    // it inside the dispatch routine.
    requests_[&r->irp] = r;
    ++file->outstanding;
  }
  call_driver(*r);
  wait(*r, std::nullopt);
  std::lock_guard lock(mutex_);
  return r->status;
}

NTSTATUS IoManager::open(std::u16string_view name, std::uint64_t thread, FileRecord*& out) {
  model::require_passive("opening a device");
  PDEVICE_OBJECT device_object = model::kernel().names->resolve_device(name);
  if (device_object == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  FileRecord* file = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The name was resolved without the mutex, so the device may have been deleted since and is
    // looked up again.
    auto it = device_of_.find(device_object);
    if (it == device_of_.end() || it->second->deleted) return STATUS_OBJECT_NAME_NOT_FOUND;
    DeviceRecord* device = it->second;
    // Until DriverEntry returns the device is still initialising; an unloading
    // driver takes no new opens.
    if ((device->object.Flags & DO_DEVICE_INITIALIZING) != 0 || device->driver->unloading) {
      return STATUS_NO_SUCH_DEVICE;
    }
    if ((device->object.Flags & DO_EXCLUSIVE) != 0 && device->open_files > 0) return STATUS_ACCESS_DENIED;
    auto record = std::make_unique<FileRecord>();
    file = record.get();
    file->device = device;
    file->object.Type = 5;
    file->object.Size = sizeof(FILE_OBJECT);
    file->object.DeviceObject = device_object;
    // Counted before the create request goes out. This keeps the device record alive while the
    // driver handles the create, and makes a second open of an exclusive device fail in the
    // meantime.
    ++device->open_files;
    files_[file] = std::move(record);
  }
  const NTSTATUS status = send_and_wait(file, IRP_MJ_CREATE, thread);
  std::lock_guard lock(mutex_);
  // A file whose create failed was never open, so it gets neither cleanup nor close. If the device
  // was deleted during the create and this was its last file, the record goes now.
  if (!NT_SUCCESS(status)) {
    DeviceRecord* device = file->device;
    files_.erase(file);
    if (--device->open_files == 0 && device->deleted) {
      device_of_.erase(&device->object);
      devices_.erase(device);
    }
    return status;
  }
  // Set after the create has succeeded. On failure, out is left untouched.
  file->handles = 1;
  out = file;
  return STATUS_SUCCESS;
}

// The caller must still own a handle: once the count has reached 0 the cleanup is under way, and
// adding one does not stop it.
void IoManager::add_handle(FileRecord* file) {
  std::lock_guard lock(mutex_);
  ++file->handles;
}

void IoManager::close_handle(FileRecord* file) {
  {
    std::lock_guard lock(mutex_);
    if (--file->handles > 0) return;
  }
  // cleanup_done is still false while this request completes, so complete() does not queue a close
  // for it; the decision is made below.
  send_and_wait(file, IRP_MJ_CLEANUP, 0);
  bool close_now = false;
  {
    std::lock_guard lock(mutex_);
    file->cleanup_done = true;
    // Taken under the mutex together with cleanup_done, so either this call or a later complete()
    // sends the close. With two reads pending, outstanding is 2 here and nothing is sent; the
    // completion of the second read brings it to 0 and queues the close.
    close_now = file->outstanding == 0 && !file->close_sent;
    if (close_now) file->close_sent = true;
  }
  if (close_now) send_close(file);
}

// The caller must have set close_sent. The file pointer is dead when this returns.
void IoManager::send_close(FileRecord* file) {
  send_and_wait(file, IRP_MJ_CLOSE, 0);
  std::function<void()> stopped;
  {
    std::lock_guard lock(mutex_);
    DeviceRecord* device = file->device;
    // Fetched before the device record may be erased, as it is needed below.
    const DriverRecord* driver = device->driver;
    files_.erase(file);
    if (--device->open_files == 0 && device->deleted) {
      // The lookup entry goes first, because its key is an address inside the record erased next.
      device_of_.erase(&device->object);
      devices_.erase(device);
    }
    auto stop = stops_.find(driver);
    if (stop != stops_.end()) {
      bool open = false;
      for (auto& [d, record] : devices_) {
        if (record->driver == driver && record->open_files > 0) open = true;
      }
      if (!open) {
        // Moved out and its entry erased, so it runs once, and after the mutex has been released.
        stopped = std::move(stop->second);
        stops_.erase(stop);
      }
    }
  }
  if (stopped) stopped();
}

// Never inside a dispatch routine: a close is a request of its own, and the
// driver must not see it in the middle of another one (its mutex would let it
// in, being the same thread's).
void IoManager::process_closes_here() {
  const model::ThreadContext& t = model::current_thread();
  if (t.irql != PASSIVE_LEVEL || t.dispatch_depth > 0) return;
  // Loops until the queue is empty, so closes that become due during a send are sent as well. The
  // lock is dropped for each one because send_close() takes it itself.
  for (;;) {
    FileRecord* file = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (closes_.empty()) return;
      file = closes_.front();
      closes_.pop_front();
    }
    send_close(file);
  }
}

void IoManager::close_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    closes_cv_.wait(lock, [&] { return stop_ || !closes_.empty(); });
    // Stopping takes precedence over closes still in the queue.
    if (stop_) return;
    FileRecord* file = closes_.front();
    closes_.pop_front();
    // send_close() locks the mutex and calls the driver, so neither may happen under this lock.
    lock.unlock();
    send_close(file);
    if (manual_ != nullptr) manual_->remove_busy();  // taken when the close became due
    lock.lock();
  }
}

std::size_t IoManager::pending_requests(const FileRecord* file) {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& [irp, r] : requests_) {
    // requests_ also holds completed requests in quarantine, which must not count.
    if (r->file == file && !r->completed) ++n;
  }
  return n;
}

const FILE_OBJECT* IoManager::file_object(const FileRecord* file) const { return &file->object; }

std::shared_ptr<IoRequest> IoManager::device_control(FileRecord* file, ULONG code, const void* input,
                                                     ULONG input_length, void* output, ULONG output_length,
                                                     std::uint64_t thread, std::shared_ptr<KernelObject> event_owner,
                                                     PKEVENT event) {
  std::shared_ptr<IrpRecord> r = new_request(file, IRP_MJ_DEVICE_CONTROL, thread);
  // The low two bits of a control code are its transfer method: 0x222004 & 3 is 0,
  // METHOD_BUFFERED, and 0x222006 & 3 is 2, METHOD_OUT_DIRECT.
  r->method = code & 3;
  r->output = output;
  r->output_length = output_length;
  r->event_owner = std::move(event_owner);
  r->event = event;
  auto& parameters = r->stack.Parameters.DeviceIoControl;
  parameters.IoControlCode = code;
  parameters.InputBufferLength = input_length;
  parameters.OutputBufferLength = output_length;
  switch (r->method) {
    case METHOD_BUFFERED:
      // One buffer serves both directions. With 8 bytes of input and 32 of output it has 32 bytes:
      // the input, then 24 bytes of poison.
      give_system_buffer(*r, std::max(input_length, output_length), input, input_length);
      break;
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
      give_system_buffer(*r, input_length, input, input_length);
      give_mdl(*r, output, output_length);
      break;
    // METHOD_NEITHER: the driver gets the requester's own addresses, so both buffers must stay
    // valid until the request completes.
    default:
      parameters.Type3InputBuffer = const_cast<void*>(input);
      r->irp.UserBuffer = output;
      break;
  }
  return send(r);
}

std::shared_ptr<IoRequest> IoManager::read_write(FileRecord* file, UCHAR major, void* buffer, ULONG length,
                                                 std::uint64_t thread, std::shared_ptr<KernelObject> event_owner,
                                                 PKEVENT event) {
  std::shared_ptr<IrpRecord> r = new_request(file, major, thread);
  r->event_owner = std::move(event_owner);
  r->event = event;
  r->stack.Parameters.Read.Length = length;  // the same place for a write
  const ULONG flags = file->device->object.Flags;
  // Buffered transfer wins if a device has both flags set.
  if ((flags & DO_BUFFERED_IO) != 0) {
    r->method = METHOD_BUFFERED;
    if (major == IRP_MJ_READ) {
      r->output = buffer;
      r->output_length = length;
    }
    // A write fills the buffer with the requester's data; a read passes no input, so the driver
    // starts with nothing but poison.
    give_system_buffer(*r, length, major == IRP_MJ_WRITE ? buffer : nullptr, major == IRP_MJ_WRITE ? length : 0);
  } else if ((flags & DO_DIRECT_IO) != 0) {
    // Any method but METHOD_BUFFERED keeps complete() from copying; the data has already moved
    // through the MDL.
    r->method = METHOD_OUT_DIRECT;
    give_mdl(*r, buffer, length);
  } else {
    r->method = METHOD_NEITHER;
    r->irp.UserBuffer = buffer;
  }
  return send(r);
}

void IoManager::give_system_buffer(IrpRecord& r, std::size_t bytes, const void* input, ULONG input_length) {
  // The IRP's SystemBuffer stays null. The copy in complete() never reads it in that case, since
  // the output length is then 0 as well.
  if (bytes == 0) return;
  const std::size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  r.system_buffer = std::make_unique<std::max_align_t[]>(units);
  // The padding from rounding up is poisoned too. The caller must pass at least input_length
  // bytes, or the copy below would run past the end.
  std::memset(r.system_buffer.get(), kBufferPoison, units * sizeof(std::max_align_t));
  if (input_length > 0 && input != nullptr) std::memcpy(r.system_buffer.get(), input, input_length);
  r.irp.AssociatedIrp.SystemBuffer = r.system_buffer.get();
}

void IoManager::give_mdl(IrpRecord& r, void* buffer, ULONG length) {
  if (length == 0 || buffer == nullptr) return;  // no MDL for a zero-length buffer
  r.mdl.MappedSystemVa = buffer;
  r.mdl.StartVa = buffer;
  r.mdl.ByteCount = length;
  // The lock flag is the one complete() clears and system_address() tests.
  r.mdl.MdlFlags = MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA;
  r.irp.MdlAddress = &r.mdl;
}

std::shared_ptr<IoRequest> IoManager::send(const std::shared_ptr<IrpRecord>& r) {
  {
    std::lock_guard lock(mutex_);
    requests_[&r->irp] = r;
    if (r->irp.MdlAddress != nullptr) mdls_[&r->mdl] = r.get();
    ++r->file->outstanding;
  }
  // The dispatch routine runs in this thread, so the request may already be complete when the
  // requester gets its IoRequest.
  call_driver(*r);
  return std::make_shared<IoRequest>(r);
}

std::size_t IoManager::cancel_thread(std::uint64_t thread, FileRecord* file) {
  std::vector<std::shared_ptr<IrpRecord>> victims;
  {
    // The requests are gathered first and cancelled afterwards, because cancel() takes the mutex
    // and a cancel routine usually completes its request, which takes it too. The shared pointers
    // keep the records alive in between.
    std::lock_guard lock(mutex_);
    for (auto& [irp, r] : requests_) {
      if (!r->completed && r->thread == thread && (file == nullptr || r->file == file)) victims.push_back(r);
    }
  }
  for (auto& r : victims) cancel(&r->irp);
  // Counts the requests found pending, whether or not they had a cancel routine to run.
  return victims.size();
}

// ------------------------------------------------------ completion and cancel

void IoManager::complete(PIRP irp, KPRIORITY boost) {
  // Breaches and the event are collected under the mutex and acted on after it is released.
  std::vector<Breach> breaches;
  PKEVENT event = nullptr;
  std::shared_ptr<KernelObject> event_owner;
  {
    std::lock_guard lock(mutex_);
    // The pointer serves as a key until it is found, so one that belongs to no request is never
    // dereferenced.
    auto it = requests_.find(irp);
    if (it == requests_.end()) {
      breaches.push_back({Rule::IrpCompletedTwice, "IoCompleteRequest on something that is no request"});
    } else if (it->second->completed) {
      // A repeated completion is counted and reported; the stored result, the requester's buffer
      // and the event are left alone.
      ++it->second->completions;
      breaches.push_back({Rule::IrpCompletedTwice, "IoCompleteRequest on a " + describe(*it->second) +
                                                       " that is already complete"});
    } else {
      IrpRecord& r = *it->second;
      // Read atomically because another thread may be exchanging the routine. The completion goes
      // ahead after the report.
      if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST) != nullptr) {
        breaches.push_back({Rule::IrpCancelRoutineAtCompletion,
                            "IoCompleteRequest on a " + describe(r) + " whose cancel routine is still set"});
      }
      ULONG_PTR information = irp->IoStatus.Information;
      const NTSTATUS status = irp->IoStatus.Status;
      const UCHAR major = r.stack.MajorFunction;
      if ((major == IRP_MJ_DEVICE_CONTROL || major == IRP_MJ_READ) && r.method == METHOD_BUFFERED) {
        // For an output of 16 bytes and Information 20, the breach is reported, 16 bytes are
        // copied and the requester sees 16. This also keeps the copy inside both buffers.
        if (information > r.output_length) {
          breaches.push_back({Rule::IrpBufferOverrun, "a " + describe(r) + " completed with Information " +
                                                          std::to_string(information) + " for an output of " +
                                                          std::to_string(r.output_length) + " bytes"});
          information = r.output_length;
        }
        // An error status copies nothing, yet information is still stored for the requester to
        // read.
        if (!is_error(status) && information > 0 && r.output != nullptr) {
          std::memcpy(r.output, r.system_buffer.get(), information);
        }
      }
      if (irp->MdlAddress == &r.mdl) r.mdl.MdlFlags = static_cast<CSHORT>(r.mdl.MdlFlags & ~MDL_PAGES_LOCKED);
      r.completed = true;
      r.completions = 1;
      r.status = status;
      r.information = information;
      r.boost = boost;
      event = r.event;
      // Taken out of the record so that the event's owner lives until KeSetEvent() below, whatever
      // becomes of the record.
      event_owner = std::move(r.event_owner);
      FileRecord* file = r.file;
      --file->outstanding;
      // Queued rather than sent, since this may be running inside a dispatch routine or at raised
      // level.
      if (file->cleanup_done && file->outstanding == 0 && !file->close_sent) {
        file->close_sent = true;
        closes_.push_back(file);
        // Taken under the mutex that guards the queue, so the share exists before close_loop() can
        // pop the file and give it back.
        if (manual_ != nullptr) manual_->add_busy();
        closes_cv_.notify_all();
      }
      if (manual_ != nullptr && r.counted_waiters > 0) {
        // Given back here and not by the waiters as they wake, so that the manual clock does not
        // see them as idle between the completion and their waking.
        manual_->add_busy(r.counted_waiters);  // the waiters run again
        r.counted_waiters = 0;
      }
      quarantine_.push_back(irp);
      while (quarantine_.size() > kQuarantine) {
        auto old = requests_.find(quarantine_.front());
        // The MDL entry goes before the request, because its key is an address inside the record.
        if (old != requests_.end()) mdls_.erase(&old->second->mdl);
        requests_.erase(quarantine_.front());
        quarantine_.pop_front();
      }
    }
  }
  done_.notify_all();
  for (Breach& b : breaches) report_breach(b.rule, std::move(b.message));
  // Comes last, so a thread woken by the event finds the request done and its result stored.
  if (event != nullptr) KeSetEvent(event, boost, FALSE);
}

BOOLEAN IoManager::cancel(PIRP irp) {
  {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(irp);
    // An unknown or finished request is refused before its IRP is touched.
    if (it == requests_.end() || it->second->completed) return FALSE;
    it->second->cancelled = true;
  }
  KIRQL irql = 0;
  IoAcquireCancelSpinLock(&irql);
  // The flag is set before the routine is taken. A driver that sets its routine first and tests
  // Cancel afterwards therefore cannot miss the cancellation.
  __atomic_store_n(&irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
  // The exchange gives the routine to one side only: either this call gets it, or the driver has
  // already taken it back in order to complete the request.
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  // Without a routine the request stays pending with Cancel set, and it is up to the driver to
  // notice.
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // The cancel routine is entered with the cancel spin lock held and must release it with this
  // level.
  irp->CancelIrql = irql;
  PDEVICE_OBJECT device = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
  routine(device, irp);
  // The IRP is not touched from here on, as the routine may have completed it.
  model::ThreadContext& t = model::current_thread();
  if (model::holds_spin_lock(t, &cancel_lock_)) {
    report_breach(Rule::LevelNotRestored, "a cancel routine returned holding the cancel spin lock");
    // Released on the routine's behalf, so that the next cancellation can take the lock.
    IoReleaseCancelSpinLock(irql);
  } else if (t.irql != irql) {
    report_breach(Rule::LevelNotRestored, "a cancel routine returned at level " + std::to_string(t.irql));
    model::set_irql(t, irql);
  }
  return TRUE;
}

PVOID IoManager::system_address(PMDL mdl) {
  bool locked = false;
  {
    std::lock_guard lock(mutex_);
    // The lookup comes first, so the flags are read just for an MDL that belongs to a known
    // request. A completed request in quarantine is found, but its lock flag is gone.
    locked = mdls_.count(mdl) != 0 && (mdl->MdlFlags & MDL_PAGES_LOCKED) != 0;
  }
  if (!locked) report_breach(Rule::MdlNotLocked, "MmGetSystemAddressForMdl on a buffer whose request has completed");
  return mdl->MappedSystemVa;
}

// Waits in one of three ways: on the virtual clock this thread advances time itself, on the manual
// clock it gives up its busy share and sleeps, otherwise it sleeps in real time.
NTSTATUS IoManager::wait(IrpRecord& r, std::optional<Nanoseconds> timeout) {
  Kernel::State& k = model::kernel();
  // Locks the mutex itself, so it must not be called once the lock below is held.
  auto done = [&] {
    std::lock_guard lock(mutex_);
    return r.completed;
  };
  if (k.vclock != nullptr) {
    const Nanoseconds deadline = k.clock->now() + (timeout ? *timeout : kVirtualPatience);
    if (k.vclock->advance_until(deadline, done)) return STATUS_SUCCESS;
    // Running out of a given time-out is an ordinary result; running out of patience without one
    // is a breach.
    if (!timeout) {
      report_breach(Rule::RequestNeverCompletes,
                    "a " + describe(r) + " is still pending after a minute of machine time with nothing to wait for");
    }
    return STATUS_TIMEOUT;
  }
  std::unique_lock lock(mutex_);
  if (r.completed) return STATUS_SUCCESS;
  if (manual_ != nullptr) {
    // The deadline is known to the clock before the share goes; the completion gives
    // the share back (complete()), or the deadline does.
    bool timed_out = false;
    bool gave_share = false;
    std::optional<ManualClock::TimerId> timer;
    if (timeout) {
      // The timer's callback takes the mutex, so it is not held across the call into the clock.
      lock.unlock();
      timer = manual_->add_timer(k.clock->now() + *timeout, true, [&] {
        std::lock_guard l(mutex_);
        // Completion and deadline race for the mutex, and the first to get it decides; the other
        // finds the flag set and changes nothing.
        if (r.completed || timed_out) return;
        timed_out = true;
        if (gave_share) {
          // Takes this waiter out of the count, or a later completion would give the same share
          // back again.
          --r.counted_waiters;
          manual_->add_busy();
        }
        done_.notify_all();
      });
      lock.lock();
    }
    // Tested again because the mutex was free while the timer was added. A thread that does not
    // participate has no share to give up.
    if (!r.completed && !timed_out && model::current_thread().participates) {
      ++r.counted_waiters;
      gave_share = true;
      manual_->remove_busy();
    }
    done_.wait(lock, [&] { return r.completed || timed_out; });
    if (timer) {
      lock.unlock();
      // The callback refers to locals of this function, so the timer is cancelled before they go
      // out of scope.
      manual_->cancel_timer(*timer);
      lock.lock();
    }
    // Decided by the record and not by the timer: a request completed just after the deadline
    // still counts as a success.
    return r.completed ? STATUS_SUCCESS : STATUS_TIMEOUT;
  }
  k.stats.real_waits.fetch_add(1, std::memory_order_relaxed);
  if (timeout) {
    done_.wait_for(lock, std::chrono::nanoseconds(*timeout), [&] { return r.completed; });
  } else {
    done_.wait(lock, [&] { return r.completed; });
  }
  return r.completed ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

}  // namespace nt

extern "C" {

// The C entry points that drivers call. They forward to the I/O manager of the current kernel.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
  return nt::model::kernel().io->create_device(DriverObject, DeviceExtensionSize, DeviceName, DeviceType,
                                               DeviceCharacteristics, Exclusive != 0, DeviceObject);
}

void IoDeleteDevice(PDEVICE_OBJECT DeviceObject) { nt::model::kernel().io->delete_device(DeviceObject); }

void IofCompleteRequest(PIRP Irp, KPRIORITY PriorityBoost) { nt::model::kernel().io->complete(Irp, PriorityBoost); }

BOOLEAN IoCancelIrp(PIRP Irp) { return nt::model::kernel().io->cancel(Irp); }

// Acquiring raises the level and hands back the previous one, which the matching release must be
// given. One lock serves the requests of all drivers.
void IoAcquireCancelSpinLock(PKIRQL Irql) { *Irql = KfAcquireSpinLock(nt::model::kernel().io->cancel_lock()); }

void IoReleaseCancelSpinLock(KIRQL Irql) { KfReleaseSpinLock(nt::model::kernel().io->cancel_lock(), Irql); }

// A breach is reported for an MDL that is not locked, but the address is returned either way.
PVOID MmGetSystemAddressForMdl(PMDL Mdl) { return nt::model::kernel().io->system_address(Mdl); }

}  // extern "C"
