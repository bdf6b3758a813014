// The machine's socket: connections accepted only from peers of the machine's user,
// each served by a thread of its own: a process's own connection, a program thread's
// connection, or a control connection.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/machine/control_server.h"
#include "platform/machine/machine_impl.h"
#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/frame.h"
#include "platform/machine/session.h"
#include "platform/nt/settling.h"

namespace zel44::machine {

namespace error = protocol::error;

namespace {

// Largest frame accepted as a greeting, and also on a process's own connection, where nothing but
// its end is awaited. The requests in serve_thread are read without this bound.
constexpr std::uint32_t kHelloLimit = 64 * 1024;

// Best effort: a failed write is ignored, because the caller gives the connection up either way.
// The descriptor stays open, and closing it is the caller's part. The machine's version goes
// along, so a peer refused for its own version learns which one is spoken here.
void refuse(int fd, const std::string& reason) {
  protocol::Refused r;
  r.reason = reason;
  r.machine_version = protocol::kVersion;
  protocol::write_all(fd, protocol::frame_of(r));
}

}  // namespace

// Throws MachineError on failure, and starts the accepting thread only once the socket listens. A
// socket file left behind by an earlier run would make bind fail, so whatever lies at the path is
// unlinked first.
void Machine::Impl::listen() {
  const std::string path = dir.socket().string();
  sockaddr_un address{};
  // The terminating null has to fit too: with the 108 bytes of sun_path on Linux, a path of 107
  // bytes passes and one of 108 is turned down.
  if (path.size() >= sizeof address.sun_path) {
    throw MachineError("the machine's socket path " + path + " is " + std::to_string(path.size()) +
                       " bytes long; a Unix socket takes at most " + std::to_string(sizeof address.sun_path - 1) +
                       ": choose a shorter machine directory");
  }
  ::unlink(path.c_str());
  listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) throw MachineError(std::string("cannot make the machine's socket: ") + std::strerror(errno));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // bind creates the file with 0777 less the mask, and 0777 without 0177 is 0600, so the file
  // never exists with wider rights. The mask belongs to the whole process and is put back right
  // after bind.
  const mode_t old_mask = ::umask(0177);  // the socket: mode 0600
  const int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd, 64) != 0) {
    // Taken before close, which may overwrite errno.
    const std::string why = std::strerror(errno);
    ::close(listen_fd);
    listen_fd = -1;
    throw MachineError("cannot listen on " + path + ": " + why);
  }
  acceptor = std::thread([this] { accept_loop(); });
}

// Pairs with connection_ended. accept_loop counts for itself instead, since it must compare with
// the limit and count under one hold of the lock.
void Machine::Impl::connection_started() {
  std::lock_guard lock(connections_mutex);
  ++connections;
}

// Notified under the lock: the machine may be destroyed as soon as the count drops.
void Machine::Impl::connection_ended() {
  std::lock_guard lock(connections_mutex);
  --connections;
  connections_cv.notify_all();
}

// Runs on the acceptor thread until stopping is set or accept fails for a reason that retrying
// does not cover.
void Machine::Impl::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // Looked at after accept4 returns, as the thread is blocked there until then: setting the flag
    // alone does not wake it. A connection that arrives together with the stop is closed without a
    // reply.
    if (stopping.load()) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
      return;
    }
    // Only programs of the machine's own user; anyone else is refused before anything
    // of theirs is read.
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies these credentials, not the peer, so they can be judged before a single
    // byte is read.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != peer_uid) {
      log.line("refused a connection of user " + std::to_string(peer.uid) + " (process " + std::to_string(peer.pid) +
               "): the machine serves user " + std::to_string(peer_uid) + " only");
      refuse(fd, "this machine serves the programs of user " + std::to_string(peer_uid) + " only");
      ::close(fd);
      continue;
    }
    {
      // Comparing and counting are one step, and the place is taken before the thread starts, so a
      // burst of connections cannot pass the limit together.
      std::lock_guard lock(connections_mutex);
      if (connections >= options.limits.connections) {
        refuse(fd, "the machine serves no more connections");
        ::close(fd);
        continue;
      }
      ++connections;
    }
    // A peer that stops reading its replies gets its connection closed, not a
    // machine thread held for ever.
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Nobody joins this thread; the connection count stands for it. connection_ended therefore has
    // to be its last use of the machine, after the descriptor is closed. Closing here covers each
    // way out of serve.
    std::thread([this, fd, pid = peer.pid] {
      serve(fd, pid);
      ::close(fd);
      connection_ended();
    }).detach();
  }
}

// Reads one greeting and hands the connection to the method for its kind, which returns when the
// connection is finished. A peer that sends no readable frame gets no answer.
void Machine::Impl::serve(int fd, pid_t pid) {
  protocol::Frame frame;
  if (protocol::read_frame(fd, frame, kHelloLimit) != protocol::ReadResult::Ok) return;
  // Checked before the kind and the payload, whose meaning depends on the version.
  if (frame.header.version != protocol::kVersion) {
    refuse(fd, "this machine speaks protocol version " + std::to_string(protocol::kVersion) + ", the program " +
                   std::to_string(frame.header.version));
    log.line("refused process " + std::to_string(pid) + ": protocol version " + std::to_string(frame.header.version));
    return;
  }
  switch (static_cast<protocol::Kind>(frame.header.kind)) {
    case protocol::Kind::HelloProcess: {
      protocol::HelloProcess hello;
      if (!protocol::decode_fields(frame.payload, hello)) return refuse(fd, "malformed greeting");
      return serve_process(fd, pid, hello);
    }
    case protocol::Kind::HelloThread: {
      protocol::HelloThread hello;
      if (!protocol::decode_fields(frame.payload, hello)) return refuse(fd, "malformed greeting");
      return serve_thread(fd, pid, hello);
    }
    case protocol::Kind::HelloControl: {
      protocol::HelloControl hello;
      if (!protocol::decode_fields(frame.payload, hello)) return refuse(fd, "malformed greeting");
      return serve_control(fd, pid, hello);
    }
    default: return refuse(fd, "the first frame must be a greeting");
  }
}

void Machine::Impl::serve_process(int fd, pid_t pid, const protocol::HelloProcess& hello) {
  std::shared_ptr<Process> process;
  {
    // An exclusive holder of boot_mutex leads to a refusal here, not to a wait. The shared hold
    // lasts until the process is in the map, so no exclusive holder can come between the check of
    // up and the insertion.
    std::shared_lock boot(boot_mutex, std::try_to_lock);
    if (!boot.owns_lock() || !up.load() || going_down.load()) return refuse(fd, "the machine is going down");
    std::lock_guard lock(processes_mutex);
    if (processes.size() >= options.limits.processes) return refuse(fd, "the machine serves no more processes");
    process = std::make_shared<Process>(next_serial++, pid, hello.program.empty() ? "?" : hello.program,
                                        options.limits);
    // Set before the process enters the map, so whoever finds it there finds its descriptor too.
    process->fd = fd;
    processes[process->serial] = process;
  }
  {
    // Counted apart from connections, and only past the refusals; the decrement at the end of this
    // method balances it.
    std::lock_guard lock(connections_mutex);
    ++program_connections;
  }
  protocol::Welcome welcome;
  // The process's thread connections must present this token, and find_process looks them up by it
  // together with the peer's pid.
  welcome.token.assign(process->token.begin(), process->token.end());
  welcome.process_id = process->serial;
  welcome.machine_dir = dir.root().string();
  welcome.windows_dir = dir.windows().string();
  welcome.system_dir = dir.system().string();
  welcome.clock = static_cast<std::uint32_t>(options.clock == ClockMode::Manual ? protocol::ClockKind::Manual
                                                                                 : protocol::ClockKind::Real);
  welcome.boot_monotonic_ns = static_cast<std::uint64_t>(boot_monotonic);
  log.line("process " + std::to_string(pid) + " (" + process->program + ") connected");
  if (protocol::write_all(fd, protocol::frame_of(welcome))) {
    // Nothing more comes on this connection: its end is the end of the process.
    protocol::Frame frame;
    // Frames that do arrive are read and dropped; the first result other than Ok ends the wait.
    while (protocol::read_frame(fd, frame, kHelloLimit) == protocol::ReadResult::Ok) {
    }
  }
  // Reached as well when the welcome could not be sent, so a registered process is ended on both
  // paths.
  end_process(process);
  std::lock_guard lock(connections_mutex);
  --program_connections;
  connections_cv.notify_all();
}

void Machine::Impl::serve_thread(int fd, pid_t pid, const protocol::HelloThread& hello) {
  std::shared_ptr<Process> process = find_process(pid, hello.token);
  if (!process) return refuse(fd, "no such process");
  std::shared_ptr<ThreadRecord> thread;
  {
    std::lock_guard lock(process->mutex);
    if (process->ending.load()) return refuse(fd, "the process ends");
    // A nonzero id claims a record that already exists and has no connection yet; zero asks for a
    // new record. Both run under the process's lock, so two connections cannot claim the same
    // record.
    if (hello.thread_id != 0) {
      auto it = process->threads.find(hello.thread_id);
      if (it == process->threads.end() || it->second->connected) return refuse(fd, "no such thread");
      thread = it->second;
    } else {
      if (process->threads.size() >= options.limits.threads_per_process) {
        return refuse(fd, "the process has as many threads as it may");
      }
      thread = std::make_shared<ThreadRecord>();
      thread->id = next_thread_id();
      // The main thread is handed out once. If the map is empty again later, main_thread_used
      // still sends the next connection to create_thread.
      thread->kthread = process->threads.empty() && !process->main_thread_used ? process->client.main_thread()
                                                                              : process->client.create_thread();
      process->main_thread_used = true;
      process->threads[thread->id] = thread;
      thread->share = nt::add_busy_share();  // the thread runs
    }
    thread->connected = true;
    thread->os_thread = hello.os_thread;
    thread->fd = fd;
  }
  programs->connected(pid);
  {
    std::lock_guard lock(connections_mutex);
    ++program_connections;
  }
  protocol::Welcome welcome;
  welcome.process_id = process->serial;
  welcome.thread_id = thread->id;
  welcome.clock = static_cast<std::uint32_t>(options.clock == ClockMode::Manual ? protocol::ClockKind::Manual
                                                                                 : protocol::ClockKind::Real);
  welcome.boot_monotonic_ns = static_cast<std::uint64_t>(boot_monotonic);
  {
    std::lock_guard lock(process->mutex);
    nt::take_part_in_settling(!thread->idle);
  }
  Session session{*this, process, thread, fd};
  if (protocol::write_all(fd, protocol::frame_of(welcome))) {
    for (;;) {
      protocol::Frame frame;
      if (protocol::read_frame(fd, frame) != protocol::ReadResult::Ok) break;
      // The version is checked on each request, not just on the greeting.
      if (frame.header.version != protocol::kVersion) break;
      if (!dispatch_request(session, frame.header.kind, frame.payload)) break;
      if (session.ended) break;
    }
  }
  // Each way out of the loop, and a failed welcome, comes through this cleanup.
  end_thread(*process, *thread, 0);
  nt::take_part_in_settling(false);
  std::uint64_t share = 0;
  {
    std::lock_guard lock(process->mutex);
    // Swapped for zero under the lock, so that the same share cannot be found in the record and
    // given back a second time.
    share = std::exchange(thread->share, 0);
  }
  nt::remove_busy_share(share);  // the thread's share, which it holds while it runs
  std::lock_guard lock(connections_mutex);
  --program_connections;
  connections_cv.notify_all();
}

}  // namespace zel44::machine
