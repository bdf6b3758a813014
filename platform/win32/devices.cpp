// Handles and devices: CloseHandle, CreateFile, DeviceIoControl and the outcome of
// overlapped requests.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/machine/protocol/status_map.h"
#include "platform/win32/client_util.h"
#include "platform/win32/faults.h"
#include "platform/win32/machine_link.h"

namespace protocol = zel44::protocol;

namespace win32 {

DWORD error_of_status(std::uint32_t status) { return protocol::win32_error_of(status); }

// Each page of the range is read and written back through a pipe: the system reports a
// page the process cannot read or write with EFAULT, without a signal.
bool writable(void* buffer, std::size_t length) {
  static std::mutex mutex;
  static int pipe_fds[2] = {-1, -1};
  std::lock_guard lock(mutex);
  if (pipe_fds[0] < 0 && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return true;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* p = static_cast<std::uint8_t*>(buffer);
  auto probe = [&](std::uint8_t* at) {
    if (::write(pipe_fds[1], at, 1) != 1) return false;
    return ::read(pipe_fds[0], at, 1) == 1;
  };
  if (length == 0) return true;
  std::uint8_t* at = p;
  std::uint8_t* const end = p + length;
  while (at < end) {
    if (!probe(at)) {
      // A failed write back leaves the byte in the pipe: drain it.
      std::uint8_t sink;
      const int flags = ::fcntl(pipe_fds[0], F_GETFL);
      ::fcntl(pipe_fds[0], F_SETFL, flags | O_NONBLOCK);
      while (::read(pipe_fds[0], &sink, 1) == 1) {
      }
      ::fcntl(pipe_fds[0], F_SETFL, flags);
      return false;
    }
    const auto next_page = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(at) / page + 1) * page);
    at = next_page;
  }
  return probe(end - 1);
}

}  // namespace win32

using namespace win32;

extern "C" BOOL CloseHandle(HANDLE hObject) {
  if (hObject == nullptr || hObject == INVALID_HANDLE_VALUE || hObject == GetCurrentThread()) {
    return fail_with(ERROR_INVALID_HANDLE, FALSE);
  }
  protocol::CloseHandleRequest request;
  request.handle = value_of(hObject);
  protocol::Reply reply;
  if (!link::call(request, reply)) return FALSE;
  if (reply.error != 0) return fail_with(reply.error, FALSE);
  return TRUE;
}

namespace {

HANDLE create_file(const std::u16string& name, const std::string& as_given, DWORD access, DWORD share,
                   DWORD disposition, DWORD flags) {
  DWORD error = 0;
  if (faults::fail("CreateFile", as_given, &error)) return fail_with(error, INVALID_HANDLE_VALUE);
  protocol::CreateFileRequest request;
  request.name = name;
  request.access = access;
  request.share = share;
  request.disposition = disposition;
  request.flags = flags;
  protocol::HandleReply reply;
  if (!link::call(request, reply)) return INVALID_HANDLE_VALUE;
  if (reply.error != 0) return fail_with(reply.error, INVALID_HANDLE_VALUE);
  SetLastError(0);
  return handle_of(reply.handle);
}

}  // namespace

extern "C" HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                              DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (lpFileName == nullptr) return fail_with(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  return create_file(utf16(lpFileName), lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                     dwFlagsAndAttributes);
}

extern "C" HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                              DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (lpFileName == nullptr) return fail_with(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  return create_file(u16(lpFileName), utf8(lpFileName), dwDesiredAccess, dwShareMode, dwCreationDisposition,
                     dwFlagsAndAttributes);
}

namespace {

void write_answer(const faults::IoctlAnswer& a, void* out, DWORD length) {
  if (out == nullptr || a.offset > length) return;
  const std::size_t n = std::min<std::size_t>(a.bytes.size(), length - a.offset);
  std::memcpy(static_cast<std::uint8_t*>(out) + a.offset, a.bytes.data(), n);
}

}  // namespace

extern "C" BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                LPOVERLAPPED lpOverlapped) {
  DWORD error = 0;
  const std::optional<faults::IoctlAnswer> answer = faults::ioctl_answer(dwIoControlCode);
  if (answer && !answer->over_real) {
    write_answer(*answer, lpOutBuffer, nOutBufferSize);
    if (lpBytesReturned != nullptr) {
      *lpBytesReturned = static_cast<DWORD>(std::min<std::size_t>(answer->offset + answer->bytes.size(), nOutBufferSize));
    }
    SetLastError(0);
    return TRUE;
  }
  if (faults::fail("DeviceIoControl", std::to_string(dwIoControlCode), &error)) return fail_with(error, FALSE);
  const bool direct = (dwIoControlCode & 3) == METHOD_OUT_DIRECT;
  if (lpOutBuffer == nullptr) nOutBufferSize = 0;
  if (lpInBuffer == nullptr) nInBufferSize = 0;
  // As on NT: a direct-output buffer the process cannot write fails before anything is sent.
  if (direct && nOutBufferSize > 0 && !writable(lpOutBuffer, nOutBufferSize)) return fail_with(ERROR_NOACCESS, FALSE);
  protocol::DeviceIoControlRequest request;
  request.handle = value_of(hDevice);
  request.code = dwIoControlCode;
  if (nInBufferSize > 0) {
    const auto* in = static_cast<const std::uint8_t*>(lpInBuffer);
    request.input.assign(in, in + nInBufferSize);
  }
  request.output_length = nOutBufferSize;
  auto* out = static_cast<std::uint8_t*>(lpOutBuffer);
  if (direct && nOutBufferSize > 0) request.output.assign(out, out + nOutBufferSize);
  if (lpOverlapped != nullptr) {
    lpOverlapped->Internal = STATUS_PENDING;
    lpOverlapped->InternalHigh = 0;
    request.event = value_of(lpOverlapped->hEvent);
    request.request = link::register_request(link::PendingRequest{lpOverlapped, out, nOutBufferSize, direct});
  }
  protocol::DeviceIoControlReply reply;
  if (!link::call(request, reply)) {
    if (request.request != 0) link::forget_request(request.request);
    return FALSE;
  }
  if (reply.error != 0) {
    if (request.request != 0) link::forget_request(request.request);
    if (lpOverlapped != nullptr) lpOverlapped->Internal = 0;
    return fail_with(reply.error, FALSE);
  }
  if (reply.pending != 0) {
    if (answer) write_answer(*answer, lpOutBuffer, nOutBufferSize);
    return fail_with(ERROR_IO_PENDING, FALSE);
  }
  if (request.request != 0) link::forget_request(request.request);
  if (direct) {
    for (const protocol::Update& u : reply.direct) {
      if (u.offset <= nOutBufferSize && u.data.size() <= nOutBufferSize - u.offset) {
        std::memcpy(out + u.offset, u.data.data(), u.data.size());
      }
    }
  } else if (!reply.output.empty() && reply.output.size() <= nOutBufferSize) {
    std::memcpy(out, reply.output.data(), reply.output.size());
  }
  if (lpOverlapped != nullptr) {
    lpOverlapped->InternalHigh = static_cast<ULONG_PTR>(reply.information);
    lpOverlapped->Internal = reply.status;
  }
  if (lpBytesReturned != nullptr) *lpBytesReturned = static_cast<DWORD>(reply.information);
  if (answer) write_answer(*answer, lpOutBuffer, nOutBufferSize);
  // Success statuses (informational ones too) give TRUE; warnings and errors FALSE.
  if ((reply.status >> 30) >= 2) return fail_with(error_of_status(reply.status), FALSE);
  SetLastError(0);
  return TRUE;
}

extern "C" BOOL Zel44OverlappedDone(const OVERLAPPED* lpOverlapped) {
  if (lpOverlapped == nullptr) return FALSE;
  if (lpOverlapped->Internal == STATUS_PENDING && link::connected(true)) {
    protocol::PollRequest request;
    protocol::Reply reply;
    link::call(request, reply);
  }
  return lpOverlapped->Internal != STATUS_PENDING ? TRUE : FALSE;
}

extern "C" BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                    BOOL bWait) {
  if (lpOverlapped == nullptr) return fail_with(ERROR_INVALID_PARAMETER, FALSE);
  if (!Zel44OverlappedDone(lpOverlapped)) {
    if (!bWait) return fail_with(ERROR_IO_INCOMPLETE, FALSE);
    while (lpOverlapped->Internal == STATUS_PENDING) {
      if (lpOverlapped->hEvent != nullptr) {
        if (WaitForSingleObject(lpOverlapped->hEvent, INFINITE) == WAIT_FAILED) return FALSE;
        Zel44OverlappedDone(lpOverlapped);
        continue;
      }
      const std::vector<std::uint64_t> ids = link::requests_of(lpOverlapped);
      if (ids.empty()) break;
      protocol::WaitForRequestRequest request;
      request.request = ids.back();
      protocol::Reply reply;
      if (!link::call(request, reply)) return FALSE;
    }
  }
  if (lpNumberOfBytesTransferred != nullptr) *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  const auto status = static_cast<std::uint32_t>(lpOverlapped->Internal);
  if ((status >> 30) >= 2) return fail_with(error_of_status(status), FALSE);
  return TRUE;
}

extern "C" BOOL CancelIo(HANDLE hFile) {
  protocol::CancelIoRequest request;
  request.handle = value_of(hFile);
  protocol::Reply reply;
  if (!link::call(request, reply)) return FALSE;
  if (reply.error != 0) return fail_with(reply.error, FALSE);
  return TRUE;
}
