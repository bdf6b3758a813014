// Handles and devices: CloseHandle, CreateFile, DeviceIoControl, CancelIo and the
// waits for an overlapped request.
#include <algorithm>

#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/status_map.h"
#include "platform/machine/session.h"
#include "platform/nt/io.h"

namespace zel44::machine {

namespace error = protocol::error;

namespace {

constexpr std::uint32_t kGenericRead = 0x80000000, kGenericWrite = 0x40000000;
constexpr std::uint32_t kShareRead = 1, kShareWrite = 2, kShareDelete = 4;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kFlagOverlapped = 0x40000000, kAttributeNormal = 0x80;

HANDLE handle_of(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }
std::uint64_t value_of(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }

bool is_error(std::uint32_t status) { return (status >> 30) == 3; }

bool room_for_a_handle(const Process& p) { return p.client.handle_count() < p.limits.handles_per_process; }

}  // namespace

protocol::Reply CloseHandle(Session& s, protocol::CloseHandleRequest& r) {
  protocol::Reply reply;
  const HANDLE h = handle_of(r.handle);
  if (h == nullptr || !s.process->client.object(h)) {
    reply.error = error::kInvalidHandle;
    return reply;
  }
  {
    std::lock_guard lock(s.process->mutex);
    s.process->overlapped_files.erase(h);
  }
  if (!NT_SUCCESS(s.process->client.close(h))) reply.error = error::kInvalidHandle;
  return reply;
}

protocol::HandleReply CreateFile(Session& s, protocol::CreateFileRequest& r) {
  protocol::HandleReply reply;
  constexpr std::u16string_view kPrefix = u"\\\\.\\";
  const std::u16string_view name(r.name);
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) {
    reply.error = error::kPathNotFound;  // only the devices of the kernel's namespace
    return reply;
  }
  const std::u16string_view leaf = name.substr(kPrefix.size());
  if (std::any_of(leaf.begin(), leaf.end(), [](char16_t c) { return c == u'\\' || c == u'/' || c == 0; })) {
    reply.error = error::kInvalidName;
    return reply;
  }
  if ((r.access & ~(kGenericRead | kGenericWrite)) != 0 || (r.share & ~(kShareRead | kShareWrite | kShareDelete)) != 0 ||
      r.disposition != kOpenExisting || (r.flags & ~(kFlagOverlapped | kAttributeNormal)) != 0) {
    reply.error = error::kInvalidParameter;
    return reply;
  }
  if (!room_for_a_handle(*s.process)) {
    reply.error = error::kNoSystemResources;
    return reply;
  }
  HANDLE h = nullptr;
  const NTSTATUS status = s.process->client.open(name, &h, s.thread->kthread);
  if (!NT_SUCCESS(status)) {
    reply.error = protocol::win32_error_of(static_cast<std::uint32_t>(status));
    return reply;
  }
  {
    std::lock_guard lock(s.process->mutex);
    s.process->overlapped_files[h] = (r.flags & kFlagOverlapped) != 0;
  }
  reply.handle = value_of(h);
  return reply;
}

protocol::DeviceIoControlReply DeviceIoControl(Session& s, protocol::DeviceIoControlRequest& r) {
  protocol::DeviceIoControlReply reply;
  Process& p = *s.process;
  const HANDLE file = handle_of(r.handle);
  if (p.client.file_object(file) == nullptr) {
    reply.error = error::kInvalidHandle;
    return reply;
  }
  // The drivers use buffered transfer and direct output only.
  const std::uint32_t method = r.code & 3;
  if (method != METHOD_BUFFERED && method != METHOD_OUT_DIRECT) {
    reply.error = error::kNotSupported;
    return reply;
  }
  const bool direct = method == METHOD_OUT_DIRECT;
  if (r.output_length > protocol::kMaxIoBuffer || (direct && r.output.size() != r.output_length) ||
      (!direct && !r.output.empty())) {
    reply.error = error::kInvalidParameter;
    return reply;
  }
  const HANDLE event = handle_of(r.event);
  if (event != nullptr && p.client.event_object(event) == nullptr) {
    reply.error = error::kInvalidHandle;
    return reply;
  }
  bool overlapped_file = false;
  {
    std::lock_guard lock(p.mutex);
    auto it = p.overlapped_files.find(file);
    overlapped_file = it != p.overlapped_files.end() && it->second;
  }
  const bool may_pend = r.request != 0 && overlapped_file;

  auto io = std::make_unique<PendingIo>();
  io->id = r.request;
  io->direct = direct;
  io->shadow = direct ? std::move(r.output) : std::vector<std::uint8_t>(r.output_length);
  if (direct) io->pushed = io->shadow;
  if (may_pend) {
    std::lock_guard lock(p.mutex);
    if (p.pending.size() >= p.limits.pending_requests_per_process) {
      reply.error = error::kNoSystemResources;
      return reply;
    }
    if (p.pending_bytes + io->shadow.size() > p.limits.pending_bytes_per_process) {
      reply.error = error::kNotEnoughMemory;
      return reply;
    }
    for (const auto& other : p.pending) {
      if (other->id == r.request) {
        reply.error = error::kInvalidParameter;  // the program names each pending request once
        return reply;
      }
    }
  }

  std::shared_ptr<nt::IoRequest> request = p.client.device_io_control_overlapped(
      file, r.code, r.input.data(), static_cast<ULONG>(r.input.size()), io->shadow.empty() ? nullptr : io->shadow.data(),
      r.output_length, event, s.thread->kthread);
  if (!request) {
    reply.error = error::kInvalidHandle;
    return reply;
  }
  // Synchronous (no OVERLAPPED, or a handle not opened for overlapped use): the call
  // returns once the request has completed.
  if (!may_pend && !request->done()) request->wait();
  if (request->done()) {
    reply.status = static_cast<std::uint32_t>(request->status());
    reply.information = request->information();
    if (direct) {
      diff_direct(0, io->shadow, io->pushed, reply.direct);
    } else if (!is_error(reply.status)) {
      const std::size_t n = std::min<std::size_t>(reply.information, io->shadow.size());
      reply.output.assign(io->shadow.begin(), io->shadow.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return reply;
  }
  // It pends: the machine keeps its buffers until the kernel has completed it; the
  // completion, and what the kernel writes meanwhile, reach the program in batches.
  io->request = std::move(request);
  reply.pending = 1;
  std::lock_guard lock(p.mutex);
  p.pending_bytes += io->shadow.size();
  p.pending.push_back(std::move(io));
  return reply;
}

protocol::Reply CancelIo(Session& s, protocol::CancelIoRequest& r) {
  protocol::Reply reply;
  const HANDLE file = handle_of(r.handle);
  if (s.process->client.file_object(file) == nullptr) {
    reply.error = error::kInvalidHandle;
    return reply;
  }
  s.process->client.cancel_io(file, s.thread->kthread);
  return reply;
}

protocol::Reply WaitForRequest(Session& s, protocol::WaitForRequestRequest& r) {
  protocol::Reply reply;
  std::shared_ptr<nt::IoRequest> request;
  {
    std::lock_guard lock(s.process->mutex);
    for (const auto& p : s.process->pending) {
      if (p->id == r.request) request = p->request;
    }
  }
  // One that is not pending any more has completed, and its completion is in a batch.
  if (request && !request->done()) request->wait();
  return reply;
}

protocol::Reply Poll(Session&, protocol::PollRequest&) { return {}; }

}  // namespace zel44::machine
