/*
 * Serves the open, size-query and read calls from host files, with injected failures laid over the
 * real results. ZwCreateFile turns an NT path into a host path through SystemFiles::resolve, opens
 * it and puts a FileObject in the handle table; the query and read calls get that object back from
 * the handle and work on its descriptor. Failures are looked up anew in these three calls by leaf
 * name, so one set after the open still affects later reads. mutex_ guards the failure map; root_
 * is read without it because nothing here changes it.
 */
#include "platform/nt/system_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/nt/handles.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"
#include "platform/nt/zw.h"

namespace nt {
namespace {

constexpr std::u16string_view kSystemRoot = u"\\SystemRoot";
// NTSTATUS is a signed 32-bit type, so a code with the top bit set becomes negative, which is what
// NT_SUCCESS tests.
constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004u);
constexpr NTSTATUS STATUS_INVALID_INFO_CLASS = static_cast<NTSTATUS>(0xC0000003u);

// "\SystemRoot\a\b.bin" gives "b.bin", and a path without a backslash comes back whole. The result
// is an owned copy because FileObject keeps it after the caller's string may be gone.
std::u16string leaf_of(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'\\');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Owns the descriptor and closes it in the destructor. The calls below hold a shared_ptr while
// they work, so the descriptor stays open until they are done with it.
class FileObject final : public KernelObject {
 public:
  FileObject(int fd, std::u16string name) : fd_(fd), name_(std::move(name)) {}
  ~FileObject() override { ::close(fd_); }
  const char* type_name() const override { return "file"; }
  int fd() const { return fd_; }
  const std::u16string& name() const { return name_; }
  // Where a read without a ByteOffset starts. Reads with an explicit offset move it too.
  std::uint64_t position = 0;

 private:
  int fd_;
  std::u16string name_;
};


}  // namespace

// Walks down from root_ one component at a time, listing the host directory at each step, since
// the host's own lookup would insist on exact case. A component without a match ends the walk with
// nullopt.
std::optional<std::filesystem::path> SystemFiles::resolve(std::u16string_view nt_path) const {
  // The size test comes first so that indexing just past the prefix is in range. That character
  // must be a backslash, or "\SystemRootX\a" would pass as a path under the root.
  if (root_.empty() || nt_path.size() <= kSystemRoot.size() ||
      !model::equal_folded(nt_path.substr(0, kSystemRoot.size()), kSystemRoot) || nt_path[kSystemRoot.size()] != u'\\') {
    return std::nullopt;
  }
  std::filesystem::path at = root_;
  std::u16string_view rest = nt_path.substr(kSystemRoot.size() + 1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, slash);
    rest = slash == std::u16string_view::npos ? std::u16string_view{} : rest.substr(slash + 1);
    // Doubled and trailing backslashes yield empty parts, which are skipped.
    if (part.empty()) continue;
    if (part == u"." || part == u"..") return std::nullopt;  // no way out of the system root
    std::error_code error;
    bool found = false;
    // With the error code, a directory that cannot be opened, or a plain file in the middle of the
    // path, gives an empty listing instead of an exception, and so ends as not found.
    for (const auto& entry : std::filesystem::directory_iterator(at, error)) {
      if (model::equal_folded(model::utf16(entry.path().filename().string()), part)) {
        at = entry.path();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return at;
}

// Sets one field of the entry and leaves the others, so several kinds of failure can be active for
// the same name. They last until clear_failures.
void SystemFiles::fail_open(std::u16string_view name, NTSTATUS status) {
  std::lock_guard lock(mutex_);
  failures_[model::fold(name)].open = status;
}

void SystemFiles::fail_query(std::u16string_view name, NTSTATUS status) {
  std::lock_guard lock(mutex_);
  failures_[model::fold(name)].query = status;
}

void SystemFiles::fail_read(std::u16string_view name, NTSTATUS status) {
  std::lock_guard lock(mutex_);
  failures_[model::fold(name)].read = status;
}

// The limit applies to each read call, not to the file as a whole: with 10 set, a read of 64 bytes
// returns at most 10, and the next one continues from there.
void SystemFiles::short_read(std::u16string_view name, std::uint32_t bytes) {
  std::lock_guard lock(mutex_);
  failures_[model::fold(name)].short_read = bytes;
}

void SystemFiles::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// Merges two entries field by field: the file's own entry comes first, and the one for the empty
// name fills only what is still unset. The copy returned can be used without the lock.
SystemFiles::Failures SystemFiles::failures_for(std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  Failures out;
  for (const std::u16string& key : {model::fold(name), std::u16string()}) {
    auto it = failures_.find(key);
    if (it == failures_.end()) continue;
    if (!out.open) out.open = it->second.open;
    if (!out.query) out.query = it->second.query;
    if (!out.read) out.read = it->second.read;
    if (!out.short_read) out.short_read = it->second.short_read;
  }
  return out;
}

}  // namespace nt

extern "C" {

NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes,
                      PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER, ULONG, ULONG, ULONG CreateDisposition, ULONG,
                      PVOID, ULONG) {
  nt::model::require_passive("ZwCreateFile");
  if (ObjectAttributes == nullptr || ObjectAttributes->ObjectName == nullptr) return STATUS_INVALID_PARAMETER;
  // Only existing files are opened; this system writes none.
  if (CreateDisposition != FILE_OPEN) return STATUS_ACCESS_DENIED;
  nt::Kernel::State& k = nt::model::kernel();
  const std::u16string_view path = nt::model::view(ObjectAttributes->ObjectName);
  const std::u16string leaf = nt::leaf_of(path);
  const nt::SystemFiles::Failures failures = k.files->failures_for(leaf);
  NTSTATUS status = STATUS_SUCCESS;
  int fd = -1;
  // Tested before the path is resolved, so an open can be made to fail for a file whether or not
  // it exists on the host.
  if (failures.open) {
    status = *failures.open;
  } else if (const auto host = k.files->resolve(path)) {
    fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
      status = STATUS_ACCESS_DENIED;
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      status = STATUS_OBJECT_NAME_INVALID;  // a directory, or something else that is no file
    }
  } else {
    status = STATUS_OBJECT_NAME_NOT_FOUND;
  }
  if (IoStatusBlock) {
    IoStatusBlock->Status = status;
    IoStatusBlock->Information = NT_SUCCESS(status) ? 1 /* FILE_OPENED */ : 0;
  }
  // The handle is written only past this point; a failed open leaves *FileHandle as it was.
  if (!NT_SUCCESS(status)) return status;
  *FileHandle = k.handles->insert(std::make_shared<nt::FileObject>(fd, leaf), __builtin_return_address(0));
  return STATUS_SUCCESS;
}

// Class and length are checked before an injected failure, so the latter shows only in a call that
// is otherwise well formed.
NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                ULONG Length, FILE_INFORMATION_CLASS FileInformationClass) {
  nt::model::require_passive("ZwQueryInformationFile");
  nt::Kernel::State& k = nt::model::kernel();
  std::shared_ptr<nt::FileObject> file = k.handles->get_as<nt::FileObject>(FileHandle);
  if (!file) return STATUS_INVALID_HANDLE;
  NTSTATUS status = STATUS_SUCCESS;
  const nt::SystemFiles::Failures failures = k.files->failures_for(file->name());
  struct stat st {};
  if (FileInformationClass != FileStandardInformation) {
    status = nt::STATUS_INVALID_INFO_CLASS;
  } else if (Length < sizeof(FILE_STANDARD_INFORMATION)) {
    status = nt::STATUS_INFO_LENGTH_MISMATCH;
  } else if (failures.query) {
    status = *failures.query;
  } else if (::fstat(file->fd(), &st) != 0) {
    status = STATUS_UNSUCCESSFUL;
  } else {
    FILE_STANDARD_INFORMATION info{};
    // Rounds up to whole 4096-byte units: 5000 gives 8192, 4096 stays 4096 and 0 stays 0.
    info.AllocationSize.QuadPart = (st.st_size + 4095) / 4096 * 4096;
    info.EndOfFile.QuadPart = st.st_size;
    info.NumberOfLinks = static_cast<ULONG>(st.st_nlink);
    std::memcpy(FileInformation, &info, sizeof info);
  }
  if (IoStatusBlock) {
    IoStatusBlock->Status = status;
    IoStatusBlock->Information = NT_SUCCESS(status) ? sizeof(FILE_STANDARD_INFORMATION) : 0;
  }
  return status;
}

// Reads at an explicit offset with pread, so the descriptor's own offset plays no part. An
// injected failure leaves both the buffer and the position untouched.
NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer,
                    ULONG Length, PLARGE_INTEGER ByteOffset, PULONG) {
  nt::model::require_passive("ZwReadFile");
  nt::Kernel::State& k = nt::model::kernel();
  std::shared_ptr<nt::FileObject> file = k.handles->get_as<nt::FileObject>(FileHandle);
  if (!file) return STATUS_INVALID_HANDLE;
  const nt::SystemFiles::Failures failures = k.files->failures_for(file->name());
  const std::uint64_t offset = ByteOffset ? static_cast<std::uint64_t>(ByteOffset->QuadPart) : file->position;
  NTSTATUS status = STATUS_SUCCESS;
  std::size_t done = 0;
  if (failures.read) {
    status = *failures.read;
  } else {
    std::size_t want = Length;
    if (failures.short_read) want = std::min<std::size_t>(want, *failures.short_read);
    // pread may return fewer bytes than asked, so the loop goes on until the request is filled or
    // a call yields nothing more.
    while (done < want) {
      const ssize_t n = ::pread(file->fd(), static_cast<char*>(Buffer) + done, want - done,
                                static_cast<off_t>(offset + done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A partial read is a success. For a 10-byte file read 8 bytes at a time, the calls return 8,
    // then 2, then STATUS_END_OF_FILE. A request for zero bytes succeeds.
    if (done == 0 && Length > 0) status = STATUS_END_OF_FILE;
    file->position = offset + done;
  }
  if (IoStatusBlock) {
    IoStatusBlock->Status = status;
    IoStatusBlock->Information = done;
  }
  return status;
}

}  // extern "C"
