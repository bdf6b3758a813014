#pragma once
// The I/O manager: driver, device and file objects, and the life of a request.
//
// A file object is opened with a create request and lives while handles or
// requests refer to it. When its last handle goes, the driver gets the cleanup
// request at once, even while requests of that file object still pend; the
// close request follows when the last of them has completed. Requests carry one
// stack location. Buffered transfer gives the driver one system buffer of
// max(input, output) bytes that holds the input and, beyond it, kBufferPoison,
// so that output the driver did not write shows up; at completion Information
// bytes go back to the requester. Direct transfer gives the input in the system
// buffer (valid until completion) and the output as a locked MDL whose system
// address is the requester's own buffer: the driver's writes are visible to the
// requester at once, and the lock ends at completion. A zero-length output has
// no MDL.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/nt/clock.h"
#include "platform/nt/handles.h"
#include "platform/nt/io.h"

namespace nt {

class ManualClock;
struct FileRecord;
struct IrpRecord;

struct DriverRecord {
  DRIVER_OBJECT object{};
  std::u16string name;  // "\Driver\..."
  const void* image_begin = nullptr;
  const void* image_end = nullptr;
  bool unloading = false;
};

struct DeviceRecord {
  DEVICE_OBJECT object{};  // first member: a PDEVICE_OBJECT is its record
  DriverRecord* driver = nullptr;
  std::u16string name;  // the leaf under "\Device", empty when unnamed
  std::unique_ptr<std::max_align_t[]> extension;
  int open_files = 0;  // file objects not yet closed
  bool deleted = false;
};

// What a requester holds of one request.
class IoRequest {
 public:
  explicit IoRequest(std::shared_ptr<IrpRecord> record) : record_(std::move(record)) {}

  bool done() const;
  NTSTATUS status() const;  // STATUS_PENDING until done
  ULONG_PTR information() const;
  KPRIORITY boost() const;
  // Times the driver completed it; more than 1 is a breach the verifier reported.
  unsigned completions() const;
  bool cancelled() const;  // IoCancelIrp was called on it
  // STATUS_SUCCESS once done; STATUS_TIMEOUT when `timeout` (relative machine
  // time) passed first. On the virtual clock the wait advances time.
  NTSTATUS wait(std::optional<Nanoseconds> timeout = std::nullopt);
  PIRP irp();

 private:
  std::shared_ptr<IrpRecord> record_;
};

class IoManager {
 public:
  static constexpr std::uint8_t kBufferPoison = 0xCD;

  // On the manual clock a close waiting to be sent holds a busy share, and a
  // participant waiting for a request gives its share up meanwhile.
  explicit IoManager(bool thread, ManualClock* manual = nullptr);
  ~IoManager();
  IoManager(const IoManager&) = delete;
  IoManager& operator=(const IoManager&) = delete;

  // Drivers (the loader's side).
  DriverRecord* create_driver(std::u16string name);
  void destroy_driver(DriverRecord* driver);
  std::vector<DeviceRecord*> devices_of(const DriverRecord* driver);
  bool has_open_files(const DriverRecord* driver);
  void clear_initializing(DriverRecord* driver);
  // A driver being stopped while files of its devices are open: new opens of its
  // devices are refused (STATUS_NO_SUCH_DEVICE) from now on, the open ones keep
  // working, and `closed` runs (in the thread that closed it) once the last file object
  // of its devices has closed, at once when none is open.
  void stop_opens(DriverRecord* driver, std::function<void()> closed);
  std::size_t open_file_count();

  // Device objects (IoCreateDevice, IoDeleteDevice).
  NTSTATUS create_device(PDRIVER_OBJECT driver, ULONG extension_size, PUNICODE_STRING name, DEVICE_TYPE type,
                         ULONG characteristics, bool exclusive, PDEVICE_OBJECT* out);
  void delete_device(PDEVICE_OBJECT device);
  // The next creation of the device named `leaf` (under "\Device") fails with `status`.
  void fail_create_device(std::u16string_view leaf, NTSTATUS status);

  // File objects and requests (the requester's side). `thread` identifies the
  // requesting thread, for cancellation when it ends.
  NTSTATUS open(std::u16string_view name, std::uint64_t thread, FileRecord*& file);
  void add_handle(FileRecord* file);
  void close_handle(FileRecord* file);
  std::shared_ptr<IoRequest> device_control(FileRecord* file, ULONG code, const void* input, ULONG input_length,
                                            void* output, ULONG output_length, std::uint64_t thread,
                                            std::shared_ptr<KernelObject> event_owner, PKEVENT event);
  // A read or write request: the buffer goes to the driver as the device's
  // flags ask (DO_BUFFERED_IO: a system buffer, copied back for reads;
  // DO_DIRECT_IO: an MDL; neither: the requester's address).
  std::shared_ptr<IoRequest> read_write(FileRecord* file, UCHAR major, void* buffer, ULONG length,
                                        std::uint64_t thread, std::shared_ptr<KernelObject> event_owner,
                                        PKEVENT event);
  // IoCancelIrp on every pending request of the thread (of one file object,
  // or of all). Returns how many were cancelled.
  std::size_t cancel_thread(std::uint64_t thread, FileRecord* file = nullptr);

  // The kernel calls.
  void complete(PIRP irp, KPRIORITY boost);
  BOOLEAN cancel(PIRP irp);
  PVOID system_address(PMDL mdl);
  PKSPIN_LOCK cancel_lock() { return &cancel_lock_; }

  // Virtual clock: sends the close requests that became due, in the calling thread.
  void process_closes_here();
  std::size_t pending_requests(const FileRecord* file);
  const FILE_OBJECT* file_object(const FileRecord* file) const;

  // Waits for a request; see IoRequest::wait.
  NTSTATUS wait(IrpRecord& record, std::optional<Nanoseconds> timeout);

 private:
  friend class IoRequest;

  std::shared_ptr<IrpRecord> new_request(FileRecord* file, UCHAR major, std::uint64_t thread);
  static void give_system_buffer(IrpRecord& r, std::size_t bytes, const void* input, ULONG input_length);
  static void give_mdl(IrpRecord& r, void* buffer, ULONG length);
  std::shared_ptr<IoRequest> send(const std::shared_ptr<IrpRecord>& r);
  void call_driver(IrpRecord& record);
  NTSTATUS send_and_wait(FileRecord* file, UCHAR major, std::uint64_t thread);
  void send_close(FileRecord* file);
  void close_loop();

  std::mutex mutex_;  // guards every record's I/O state
  std::condition_variable done_;
  std::condition_variable closes_cv_;
  std::map<DriverRecord*, std::unique_ptr<DriverRecord>> drivers_;
  std::map<DeviceRecord*, std::unique_ptr<DeviceRecord>> devices_;
  std::map<FileRecord*, std::unique_ptr<FileRecord>> files_;
  std::map<std::u16string, NTSTATUS> create_device_failures_;  // by folded leaf
  std::map<const DriverRecord*, std::function<void()>> stops_;  // drivers waiting for their last file
  std::deque<FileRecord*> closes_;
  // Every live request, and the last completed ones (kept so that a second
  // completion is caught rather than touching freed memory), by the
  // addresses drivers know them by.
  std::map<const IRP*, std::shared_ptr<IrpRecord>> requests_;
  std::map<const MDL*, IrpRecord*> mdls_;
  std::map<const DEVICE_OBJECT*, DeviceRecord*> device_of_;
  std::deque<const IRP*> quarantine_;
  KSPIN_LOCK cancel_lock_ = 0;
  bool stop_ = false;
  ManualClock* manual_ = nullptr;
  std::thread close_thread_;
};

}  // namespace nt
