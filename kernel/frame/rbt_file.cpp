/*
 * Builds a full path in a temporary buffer, opens that file, and hands the handle to a helper that
 * measures it, allocates a block and fills it with one read. The path buffer lives only until the
 * open returns and the handle only until the helper returns, so a successful call leaves nothing
 * but the block, which passes to the caller.
 */
#include "kernel/frame/rbt_file.h"

#include "kernel/frame/frame_records.h"
#include "kernel/frame/frame_routines.h"
#include "shared/status.h"

namespace zel44::frame {

namespace {

constexpr char16_t kSystemDirectory[] = u"\\SystemRoot\\system32\\";
// The directory's 21 units and the terminator.
constexpr USHORT kSystemDirectoryBytes = sizeof kSystemDirectory;

// Opened file's size and contents; the caller closes the handle.
std::int32_t read_open_file(HANDLE file, std::uint8_t** block, std::uint32_t* size) {
  IO_STATUS_BLOCK io{};
  FILE_STANDARD_INFORMATION info{};
  if (!NT_SUCCESS(ZwQueryInformationFile(file, &io, &info, sizeof info, FileStandardInformation))) {
    return ERR_RBT_READ;
  }
  *size = info.EndOfFile.u.LowPart;
  // An empty file is refused before the allocation. *size is already written by now and stays
  // written on later failures, so only the result tells whether *block and *size belong together.
  if (*size == 0) {
    return ERR_RBT_READ;
  }
  auto* data = static_cast<std::uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, *size, kDriverPoolTag));
  if (data == nullptr) {
    return ERR_NO_MEMORY;
  }
  LARGE_INTEGER from{};
  // The handle was opened for synchronous I/O, so the read has finished on return and `io` holds
  // its final count; no event is needed.
  const NTSTATUS read = ZwReadFile(file, nullptr, nullptr, nullptr, &io, data, *size, &from, nullptr);
  // The pool block is not zeroed, so a short read would leave stray bytes at its end.
  if (!NT_SUCCESS(read) || io.Information != *size) {
    ExFreePool(data);
    return ERR_RBT_READ;
  }
  *block = data;
  return STATUS_OK;
}

}  // namespace

std::int32_t ReadFileSys32(PCUNICODE_STRING name, std::uint8_t** block, std::uint32_t* size) {
  // Both parts are counted in bytes: a name with a maximum of 24 bytes gives 24 + 44 = 68,
  // terminator included.
  const SIZE_T path_bytes = static_cast<SIZE_T>(name->MaximumLength) + kSystemDirectoryBytes;
  UNICODE_STRING path{};
  path.Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, path_bytes, kDriverPoolTag));
  if (path.Buffer == nullptr) {
    return ERR_NO_MEMORY;
  }
  path.MaximumLength = static_cast<USHORT>(path_bytes);
  if (!NT_SUCCESS(RtlAppendUnicodeToString(&path, kSystemDirectory)) ||
      !NT_SUCCESS(RtlAppendUnicodeStringToString(&path, name))) {
    // A name longer than its own maximum: no path to open.
    ExFreePool(path.Buffer);
    return ERR_RBT_NOT_FOUND;
  }

  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE file = nullptr;
  IO_STATUS_BLOCK io{};
  const NTSTATUS opened = ZwCreateFile(&file, FILE_READ_DATA | SYNCHRONIZE, &attributes, &io, nullptr,
                                       FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN,
                                       FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  ExFreePool(path.Buffer);
  if (!NT_SUCCESS(opened)) {
    return ERR_RBT_NOT_FOUND;
  }
  const std::int32_t result = read_open_file(file, block, size);
  ZwClose(file);
  return result;
}

std::int32_t ReadRbtFile(PCUNICODE_STRING name, std::uint8_t** block, std::uint32_t* size) {
  return ReadFileSys32(name, block, size);
}

}  // namespace zel44::frame
