#include "platform/win32/machine_link.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win32/include/winbase.h"

namespace win32::link {

namespace {

constexpr const char* kEnvironment = "ZEL44_MACHINE";

std::string default_directory() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::string(xdg) + "/zel44/machine";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/state/zel44/machine";
  }
  return "/tmp/zel44/machine";
}

std::uint32_t os_thread() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// The name of the program's file (the process name the kernel keeps is cut to 15 bytes).
std::string program_name() {
  std::error_code e;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", e);
  if (!e && !exe.filename().empty()) return exe.filename().string();
  char buffer[256] = {};
  FILE* f = std::fopen("/proc/self/comm", "r");
  if (f != nullptr) {
    if (std::fgets(buffer, sizeof buffer, f) == nullptr) buffer[0] = 0;
    std::fclose(f);
  }
  std::string name = buffer;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Opens a connection to the machine's socket and greets it; the machine's answer in
// `welcome`. -1 when there is no machine (or it refuses, with the reason).
int connect_to(const std::string& dir, const std::vector<std::uint8_t>& hello, protocol::Welcome& welcome,
               std::string& why) {
  const std::string path = dir + "/machine.sock";
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    why = "its socket path is too long";
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  protocol::Frame frame;
  if (!protocol::write_all(fd, hello) || protocol::read_frame(fd, frame) != protocol::ReadResult::Ok) {
    why = "the machine closed the connection";
    ::close(fd);
    return -1;
  }
  if (frame.header.version != protocol::kVersion) {
    why = "the machine speaks protocol version " + std::to_string(frame.header.version) + ", this program " +
          std::to_string(protocol::kVersion);
    ::close(fd);
    return -1;
  }
  if (frame.header.kind == static_cast<std::uint16_t>(protocol::Kind::Refused)) {
    protocol::Refused refused;
    protocol::decode_fields(frame.payload, refused);
    why = "the machine refused: " + refused.reason;
    ::close(fd);
    return -1;
  }
  if (frame.header.kind != static_cast<std::uint16_t>(protocol::Kind::Welcome) ||
      !protocol::decode_fields(frame.payload, welcome)) {
    why = "the machine's greeting is malformed";
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Link {
  std::mutex mutex;  // connecting; the fields below
  bool connected = false;
  pid_t pid = 0;
  bool told = false;  // told on standard error that there is no machine
  std::string dir;
  int fd = -1;
  std::vector<std::uint8_t> token;
  ProcessInfo info;
  std::atomic<bool> going_down{false};
  std::atomic<std::uint64_t> generation{1};  // a new connection of the process, a new generation

  std::mutex updates_mutex;  // the pending requests, applied_seq
  std::condition_variable updates_cv;
  std::uint64_t applied_seq = 0;
  std::map<std::uint64_t, PendingRequest> requests;
  std::uint64_t next_request = 1;
};

// Never destroyed: threads and exit handlers may use it until the process ends.
Link& the_link() {
  static Link* link = new Link;
  return *link;
}

[[noreturn]] void lost(const char* what) {
  Link& l = the_link();
  if (l.going_down.load()) _exit(0);
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr, "zel44: %s (machine %s); the program ends\n", what, l.dir.c_str());
    std::fflush(stderr);
  }
  _exit(3);
}

// Reads the process's own connection: the machine going down ends the process (status
// 0, after its exit handlers); a connection lost otherwise ends it at once.
void forget_connection(int fd) {
  Link& l = the_link();
  std::lock_guard lock(l.mutex);
  if (l.fd != fd) return;
  ::close(l.fd);
  l.fd = -1;
  l.connected = false;
  l.generation.fetch_add(1);
  std::lock_guard updates(l.updates_mutex);
  l.requests.clear();
  l.applied_seq = 0;
}

void listen_for_machine(int fd) {
  for (;;) {
    protocol::Frame frame;
    if (protocol::read_frame(fd, frame, 64 * 1024) != protocol::ReadResult::Ok) lost("the connection to the machine was lost");
    if (frame.header.kind == static_cast<std::uint16_t>(protocol::Kind::GoingDown)) {
      protocol::GoingDown notice;
      if (protocol::decode_fields(frame.payload, notice) && notice.host != 0) {
        // This process hosts the machine: it lives on and connects afresh later.
        forget_connection(fd);
        return;
      }
      the_link().going_down.store(true);
      std::fprintf(stderr, "zel44: the machine goes down; the program ends\n");
      std::fflush(stderr);
      std::exit(0);
    }
  }
}

// The connection of one thread.
struct ThreadLink {
  int fd = -1;
  pid_t pid = 0;
  std::uint64_t generation = 0;
  std::uint32_t id = 0;
  std::uint32_t registered = 0;  // the identifier CreateThread got for it
  bool terminated = false;
};

pthread_key_t g_key;
std::once_flag g_key_once;

void apply_updates(const protocol::Batch& batch);

// Tells the machine the thread ends; the reply's updates are the process's like any other.
void send_thread_end(int fd, std::uint32_t exit_code) {
  protocol::ThreadEndRequest end;
  end.exit_code = exit_code;
  protocol::Frame frame;
  if (protocol::write_all(fd, protocol::frame_of(end)) && protocol::read_frame(fd, frame) == protocol::ReadResult::Ok) {
    protocol::Reply reply;
    if (protocol::decode_fields(frame.payload, reply)) apply_updates(reply.batch);
  }
  ::close(fd);
}

void thread_exits(void* p) {
  auto* t = static_cast<ThreadLink*>(p);
  if (t->fd >= 0 && t->pid == ::getpid() && t->generation == the_link().generation.load()) {
    send_thread_end(t->fd, 0);
  } else if (t->fd >= 0) {
    ::close(t->fd);
  }
  delete t;
}

ThreadLink& this_thread_link() {
  std::call_once(g_key_once, [] { pthread_key_create(&g_key, thread_exits); });
  auto* t = static_cast<ThreadLink*>(pthread_getspecific(g_key));
  if (t == nullptr) {
    t = new ThreadLink;
    t->pid = ::getpid();
    pthread_setspecific(g_key, t);
  }
  if (t->pid != ::getpid()) {  // a child made by fork: the parent's connection is not its own
    if (t->fd >= 0) ::close(t->fd);
    *t = ThreadLink{};
    t->pid = ::getpid();
  }
  return *t;
}

bool connect_process(bool quiet) {
  Link& l = the_link();
  std::lock_guard lock(l.mutex);
  if (l.connected && l.pid == ::getpid()) return true;
  if (l.pid != ::getpid()) {
    if (l.fd >= 0) ::close(l.fd);
    l.connected = false;
    l.fd = -1;
    l.told = false;
    l.pid = ::getpid();
  }
  const char* env = std::getenv(kEnvironment);
  l.dir = env != nullptr && *env != '\0' ? env : default_directory();
  protocol::HelloProcess hello;
  hello.os_thread = os_thread();
  hello.program = program_name();
  protocol::Welcome welcome;
  std::string why;
  const int fd = connect_to(l.dir, protocol::frame_of(hello), welcome, why);
  if (fd < 0) {
    if (!quiet && !l.told) {
      std::fprintf(stderr, "zel44: no machine at %s (%s)\n", l.dir.c_str(), why.c_str());
      l.told = true;
    }
    return false;
  }
  l.fd = fd;
  l.token = welcome.token;
  l.info.machine_dir = welcome.machine_dir;
  l.info.windows_dir = welcome.windows_dir;
  l.info.system_dir = welcome.system_dir;
  l.info.manual_clock = welcome.clock == static_cast<std::uint32_t>(protocol::ClockKind::Manual);
  l.info.boot_monotonic = static_cast<std::int64_t>(welcome.boot_monotonic_ns);
  l.info.process_id = welcome.process_id;
  l.connected = true;
  std::thread([fd] { listen_for_machine(fd); }).detach();
  return true;
}

// The calling thread's connection, made on its first call.
ThreadLink* thread_connection(bool quiet) {
  ThreadLink& t = this_thread_link();
  if (t.fd >= 0 && t.generation == the_link().generation.load()) return &t;
  if (t.fd >= 0) {  // a connection of a machine that went down under this (hosting) process
    ::close(t.fd);
    t.fd = -1;
    t.id = 0;
    t.terminated = false;
  }
  if (!connect_process(quiet)) return nullptr;
  Link& l = the_link();
  protocol::HelloThread hello;
  {
    std::lock_guard lock(l.mutex);
    hello.token = l.token;
  }
  hello.os_thread = os_thread();
  hello.thread_id = t.registered;
  protocol::Welcome welcome;
  std::string why;
  const int fd = connect_to(l.dir, protocol::frame_of(hello), welcome, why);
  if (fd < 0) {
    std::fprintf(stderr, "zel44: the machine at %s refused a thread of this program (%s)\n", l.dir.c_str(), why.c_str());
    return nullptr;
  }
  t.fd = fd;
  t.id = welcome.thread_id;
  t.generation = l.generation.load();
  return &t;
}

}  // namespace

bool connected(bool quiet) { return connect_process(quiet); }

const ProcessInfo& info() { return the_link().info; }

std::string machine_directory() {
  Link& l = the_link();
  std::lock_guard lock(l.mutex);
  if (!l.dir.empty()) return l.dir;
  const char* env = std::getenv(kEnvironment);
  return env != nullptr && *env != '\0' ? env : default_directory();
}

std::uint32_t thread_id() {
  ThreadLink* t = thread_connection(true);
  return t != nullptr ? t->id : 0;
}

void set_registered_thread(std::uint32_t id) { this_thread_link().registered = id; }

void end_thread(std::uint32_t exit_code) {
  ThreadLink& t = this_thread_link();
  if (t.fd < 0) return;
  send_thread_end(t.fd, exit_code);
  t.fd = -1;
}

bool thread_terminated() { return this_thread_link().terminated; }
void mark_thread_terminated() { this_thread_link().terminated = true; }

void protocol_error(const char* what) { lost(what); }

bool exchange(protocol::Kind kind, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& reply) {
  ThreadLink* t = thread_connection(false);
  if (t == nullptr) {
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return false;
  }
  if (!protocol::write_all(t->fd, frame)) lost("the connection to the machine was lost");
  protocol::Frame answer;
  if (protocol::read_frame(t->fd, answer) != protocol::ReadResult::Ok) lost("the connection to the machine was lost");
  if (answer.header.version != protocol::kVersion || answer.header.kind != static_cast<std::uint16_t>(protocol::reply_kind(kind))) {
    lost("the machine answered with another kind of frame");
  }
  reply = std::move(answer.payload);
  return true;
}

void apply(const protocol::Batch& batch) { apply_updates(batch); }

namespace {

void apply_updates(const protocol::Batch& batch) {
  Link& l = the_link();
  std::unique_lock lock(l.updates_mutex);
  if (batch.seq != 0) {
    // Batches are applied in their order, whichever thread received each.
    l.updates_cv.wait(lock, [&] { return l.applied_seq + 1 >= batch.seq; });
    for (const protocol::Update& u : batch.updates) {
      auto it = l.requests.find(u.request);
      if (it == l.requests.end()) continue;
      PendingRequest& r = it->second;
      if (u.type == protocol::Update::DirectBytes || (u.type == protocol::Update::Completion && !u.data.empty())) {
        const std::size_t offset = u.type == protocol::Update::DirectBytes ? u.offset : 0;
        if (offset <= r.length && u.data.size() <= r.length - offset && r.output != nullptr) {
          std::memcpy(r.output + offset, u.data.data(), u.data.size());
        }
      }
      if (u.type == protocol::Update::Completion) {
        auto* ov = static_cast<OVERLAPPED*>(r.overlapped);
        if (ov != nullptr) {
          ov->InternalHigh = static_cast<ULONG_PTR>(u.information);
          ov->Internal = static_cast<ULONG_PTR>(u.status);
        }
        l.requests.erase(it);
      }
    }
    if (batch.seq > l.applied_seq) l.applied_seq = batch.seq;
    l.updates_cv.notify_all();
  }
  l.updates_cv.wait(lock, [&] { return l.applied_seq >= batch.required; });
}

}  // namespace

std::uint64_t register_request(const PendingRequest& request) {
  Link& l = the_link();
  std::lock_guard lock(l.updates_mutex);
  const std::uint64_t id = l.next_request++;
  l.requests[id] = request;
  return id;
}

void forget_request(std::uint64_t id) {
  Link& l = the_link();
  std::lock_guard lock(l.updates_mutex);
  l.requests.erase(id);
}

std::vector<std::uint64_t> requests_of(const void* overlapped) {
  Link& l = the_link();
  std::lock_guard lock(l.updates_mutex);
  std::vector<std::uint64_t> out;
  for (const auto& [id, r] : l.requests) {
    if (r.overlapped == overlapped) out.push_back(id);
  }
  return out;
}

}  // namespace win32::link
