// Events, waits and threads.
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/status_map.h"
#include "platform/machine/session.h"
#include "platform/nt/settling.h"

namespace zel44::machine {

namespace error = protocol::error;

namespace {

HANDLE handle_of(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }
std::uint64_t value_of(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }

bool valid_event_name(const std::u16string& name) {
  return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == 0 || c == u'\\'; });
}

constexpr std::uint32_t kGenericAll = 0x10000000, kGenericRead = 0x80000000, kGenericWrite = 0x40000000,
                        kEventModifyState = 0x2, kSynchronize = 0x00100000, kEventAll = 0x1F0003;

std::uint32_t event_access(std::uint32_t access) {
  if ((access & kGenericAll) != 0) access |= kEventAll;
  if ((access & kGenericRead) != 0) access |= kSynchronize;
  if ((access & kGenericWrite) != 0) access |= kEventModifyState;
  return access;
}

std::uint32_t event_error(NTSTATUS status) {
  if (status == STATUS_ACCESS_DENIED) return error::kAccessDenied;
  return NT_SUCCESS(status) ? error::kSuccess : error::kInvalidHandle;
}

}  // namespace

protocol::HandleReply CreateEvent(Session& s, protocol::CreateEventRequest& r) {
  protocol::HandleReply reply;
  if (!valid_event_name(r.name)) {
    reply.error = error::kInvalidName;
    return reply;
  }
  if (s.process->client.handle_count() >= s.process->limits.handles_per_process) {
    reply.error = error::kNoSystemResources;
    return reply;
  }
  HANDLE h = nullptr;
  bool existed = false;
  s.process->client.create_event(r.name, r.manual_reset != 0, r.initial_state != 0, &h, &existed);
  reply.handle = value_of(h);
  reply.detail = existed ? 1 : 0;
  return reply;
}

protocol::HandleReply OpenEvent(Session& s, protocol::OpenEventRequest& r) {
  protocol::HandleReply reply;
  if (r.name.empty() || !valid_event_name(r.name)) {
    reply.error = r.name.empty() ? error::kInvalidParameter : error::kInvalidName;
    return reply;
  }
  if (s.process->client.handle_count() >= s.process->limits.handles_per_process) {
    reply.error = error::kNoSystemResources;
    return reply;
  }
  HANDLE h = nullptr;
  if (!NT_SUCCESS(s.process->client.open_event(r.name, event_access(r.access), &h))) {
    reply.error = error::kFileNotFound;
    return reply;
  }
  reply.handle = value_of(h);
  return reply;
}

protocol::Reply SetEvent(Session& s, protocol::SetEventRequest& r) {
  protocol::Reply reply;
  reply.error = event_error(s.process->client.set_event(handle_of(r.handle)));
  return reply;
}

protocol::Reply ResetEvent(Session& s, protocol::ResetEventRequest& r) {
  protocol::Reply reply;
  reply.error = event_error(s.process->client.reset_event(handle_of(r.handle)));
  return reply;
}

protocol::WaitReply Wait(Session& s, protocol::WaitRequest& r) {
  protocol::WaitReply reply;
  reply.result = error::kWaitFailed;
  ThreadRecord& t = *s.thread;
  if (t.terminated.load()) {
    reply.error = error::kOperationAborted;
    return reply;
  }
  std::optional<nt::Nanoseconds> deadline;
  if (r.timeout != protocol::kInfinite) {
    const std::int64_t now = s.machine.now();
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if ((r.flags & protocol::WaitRequest::kAbsolute) != 0) {
      deadline = static_cast<nt::Nanoseconds>(std::min(r.timeout, limit));
    } else {
      deadline = static_cast<nt::Nanoseconds>(std::min(r.timeout, limit - static_cast<std::uint64_t>(now))) + now;
    }
  }
  const bool passive = (r.flags & protocol::WaitRequest::kPassive) != 0;
  std::vector<HANDLE> handles;
  for (std::uint64_t h : r.handles) handles.push_back(handle_of(h));
  {
    std::lock_guard lock(s.process->mutex);
    t.in_wait = true;
    t.timed_wait = deadline.has_value();
    t.passive_wait = passive;
    t.deadline = deadline.value_or(0);
  }
  std::size_t index = 0;
  const NTSTATUS status = s.process->client.wait_any(handles, deadline, &index, &t.abort, !passive);
  {
    std::lock_guard lock(s.process->mutex);
    t.in_wait = false;
    t.timed_wait = false;
  }
  switch (status) {
    case STATUS_SUCCESS: reply.result = error::kWaitObject0 + static_cast<std::uint32_t>(index); break;
    case STATUS_TIMEOUT: reply.result = error::kWaitTimeout; break;
    case STATUS_CANCELLED: reply.error = error::kOperationAborted; break;
    case STATUS_ACCESS_DENIED: reply.error = error::kAccessDenied; break;
    default: reply.error = error::kInvalidHandle; break;
  }
  return reply;
}

protocol::ThreadCreateReply ThreadCreate(Session& s, protocol::ThreadCreateRequest&) {
  protocol::ThreadCreateReply reply;
  Process& p = *s.process;
  std::lock_guard lock(p.mutex);
  if (p.threads.size() >= p.limits.threads_per_process ||
      p.client.handle_count() >= p.limits.handles_per_process) {
    reply.error = error::kNoSystemResources;
    return reply;
  }
  auto t = std::make_shared<ThreadRecord>();
  t->id = s.machine.next_thread_id();
  t->kthread = p.client.create_thread();
  HANDLE h = nullptr;
  p.client.open_thread(t->kthread, &h);
  p.threads[t->id] = t;
  t->share = nt::add_busy_share();  // the new thread runs as soon as it starts
  reply.handle = value_of(h);
  reply.thread_id = t->id;
  return reply;
}

protocol::Reply ThreadAbandon(Session& s, protocol::ThreadAbandonRequest& r) {
  protocol::Reply reply;
  std::shared_ptr<ThreadRecord> t;
  {
    std::lock_guard lock(s.process->mutex);
    auto it = s.process->threads.find(r.thread_id);
    if (it == s.process->threads.end() || it->second->connected) {
      reply.error = error::kInvalidThreadId;
      return reply;
    }
    t = it->second;
  }
  s.machine.end_thread(*s.process, *t, 0);
  std::uint64_t share = 0;
  {
    std::lock_guard lock(s.process->mutex);
    share = std::exchange(t->share, 0);
  }
  nt::remove_busy_share(share);
  return reply;
}

protocol::Reply ThreadEnd(Session& s, protocol::ThreadEndRequest& r) {
  s.machine.end_thread(*s.process, *s.thread, r.exit_code);
  s.ended = true;
  return {};
}

namespace {

std::shared_ptr<ThreadRecord> thread_of_handle(Session& s, std::uint64_t handle, std::uint32_t& exit_code) {
  if (handle == 0) {
    exit_code = error::kStillActive;
    return s.thread;
  }
  nt::KernelClient::ThreadId kthread = 0;
  std::shared_ptr<nt::ThreadObject> object = s.process->client.thread_object(handle_of(handle), &kthread);
  if (!object) return nullptr;
  exit_code = object->exit_code();
  std::lock_guard lock(s.process->mutex);
  for (const auto& [id, t] : s.process->threads) {
    if (t->kthread == kthread) return t;
  }
  // The thread has ended: a record that stands for it.
  auto gone = std::make_shared<ThreadRecord>();
  gone->kthread = kthread;
  gone->ended = true;
  return gone;
}

}  // namespace

protocol::ThreadQueryReply ThreadQuery(Session& s, protocol::ThreadQueryRequest& r) {
  protocol::ThreadQueryReply reply;
  std::shared_ptr<ThreadRecord> t = thread_of_handle(s, r.handle, reply.exit_code);
  if (!t) {
    reply.error = error::kInvalidHandle;
    return reply;
  }
  reply.thread_id = t->id;
  return reply;
}

protocol::Reply TerminateThread(Session& s, protocol::TerminateThreadRequest& r) {
  protocol::Reply reply;
  std::uint32_t exit_code = 0;
  std::shared_ptr<ThreadRecord> t = thread_of_handle(s, r.handle, exit_code);
  if (!t) {
    reply.error = error::kInvalidHandle;
    return reply;
  }
  if (t->ended) return reply;
  // Kills nothing: its waits end, its box leaves the desktop, and it runs to its own end.
  t->terminate_code.store(r.exit_code);
  t->terminated.store(true);
  t->abort.abort();
  s.machine.log.line("process " + std::to_string(s.process->pid) + " (" + s.process->program + ") thread " +
                     std::to_string(t->id) + ": terminated (its waits end; it runs to its own end)");
  return reply;
}

// An idle thread holds no share and takes no part in settling (its waits give nothing
// up); marked busy again, it takes a share before it runs.
protocol::Reply SetIdle(Session& s, protocol::SetIdleRequest& r) {
  std::uint64_t give_up = 0;
  {
    std::lock_guard lock(s.process->mutex);
    const bool idle = r.idle != 0;
    if (s.thread->idle == idle) return {};
    s.thread->idle = idle;
    if (idle) {
      give_up = std::exchange(s.thread->share, 0);
    } else {
      s.thread->share = nt::add_busy_share();
    }
    nt::take_part_in_settling(!idle);
  }
  nt::remove_busy_share(give_up);
  return {};
}

protocol::MachineTimeReply MachineTime(Session& s, protocol::MachineTimeRequest&) {
  protocol::MachineTimeReply reply;
  reply.now = static_cast<std::uint64_t>(s.machine.now());
  return reply;
}

}  // namespace zel44::machine
