// What the virtual PC costs a program: a synchronous device request to the kernel
// driver and an event handed between two programs, each against bare Unix-socket
// ping-pong between processes with the same messages, measured in the same run. The
// machine (one card, the kernel driver running, the real clock) runs as `zel44 machine`
// in a child process; this program is its client.
//
// The executable started by hand starts the machine, runs itself as the benchmarks'
// program (the machine's client, which ends with the machine), then stops the machine.
// It is also the helpers the benchmarks start: `--event-echo` (waits for one event,
// sets the other), `--socket-echo FD REQUEST REPLY` and `--socket-relay IN OUT SIZE`
// (the baselines' far ends).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine_directory.h"
#include "platform/machine/protocol/frame.h"
#include "platform/machine/protocol/messages.h"
#include "shared/ioctl_codes.h"
#include "tests/machine/testkit/test_machine.h"

extern char** environ;

namespace {

namespace protocol = zel44::protocol;
namespace testing = zel44::machine::testing;

constexpr const char* kRunner = "ZEL44_BENCH_RUNNER";  // set for the benchmarks' own run
constexpr const char* kEventA = "Zel44BenchA";
constexpr const char* kEventB = "Zel44BenchB";

std::string g_self;  // this executable

// ------------------------------------------------------------------ helpers

bool read_exactly(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_exactly(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Starts a program; its standard output goes to `output` (empty: this one's).
pid_t spawn(const std::vector<std::string>& arguments, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  std::vector<std::string> args = arguments;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty())
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The frames of one synchronous IOCTL_SYS_GET_VERSION, as the program and the machine send them.
std::size_t request_bytes() {
  protocol::DeviceIoControlRequest r;
  r.handle = 0x0000000100000100ull;
  r.code = zel44::IOCTL_SYS_GET_VERSION;
  r.output_length = 4;
  return protocol::frame_of(r).size();
}

std::size_t reply_bytes() {
  protocol::DeviceIoControlReply r;
  r.output.resize(4);
  r.information = 4;
  return protocol::frame_of(r, protocol::reply_kind(protocol::Kind::DeviceIoControl)).size();
}

std::size_t set_event_bytes() { return protocol::frame_of(protocol::SetEventRequest{1}).size(); }

// ------------------------------------------------------------------ the machine

class BenchMachine {
 public:
  BenchMachine() {
    root_ = std::filesystem::path("/tmp") / ("zel44-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    zel44::machine::MachineDirectory dir(root_);
    dir.create();
    dir.install(testing::zel44_driver_image(), "drivers/Zel44.SYS");
    dir.install(testing::bitstream_directory() / "Zel44dp.rbt", "Zel44dp.rbt");
    dir.install(testing::bitstream_directory() / "Zel44dr.rbt", "Zel44dr.rbt");
    dir.add_service("Zel44", "\\SystemRoot\\System32\\drivers\\Zel44.SYS", 1);
    const std::string log = (root_ / "machine.out").string();
    pid_ = spawn({testing::zel44_tool().string(), "machine", "--root", root_.string(), "--cards", "1"}, log);
    ::setenv(zel44::machine::kMachineEnvironment, root_.c_str(), 1);
    for (int i = 0; i < 30000 && !ready(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BenchMachine() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code e;
    std::filesystem::remove_all(root_, e);
  }
  bool up() const { return up_; }

 private:
  bool ready(const std::string& log) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    up_ = s.str().find("log-on:") != std::string::npos;
    return up_;
  }
  std::filesystem::path root_;
  pid_t pid_ = -1;
  bool up_ = false;
};

// ----------------------------------------------------------------- benchmarks

// Baseline: a request of the program's size out, a reply of the machine's size back,
// between two processes over a Unix socket.
void BM_Baseline_SocketPingPong(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  const std::size_t request = request_bytes(), reply = reply_bytes();
  const pid_t echo =
      spawn({g_self, "--socket-echo", std::to_string(fds[1]), std::to_string(request), std::to_string(reply)});
  ::close(fds[1]);
  std::vector<char> out(request, 'r'), in(reply);
  for (auto _ : state) {
    if (!write_exactly(fds[0], out.data(), out.size()) || !read_exactly(fds[0], in.data(), in.size())) {
      state.SkipWithError("the echo ended");
      break;
    }
  }
  ::close(fds[0]);
  stop(echo);
}
BENCHMARK(BM_Baseline_SocketPingPong)->UseRealTime();

// A program's synchronous IOCTL_SYS_GET_VERSION on the driver's control device.
void BM_DeviceIoControlRoundTrip(benchmark::State& state) {
  HANDLE h = CreateFileA("\\\\.\\Zel44Sys000", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no control device");
    return;
  }
  DWORD version = 0, returned = 0;
  for (auto _ : state) {
    if (!DeviceIoControl(h, zel44::IOCTL_SYS_GET_VERSION, nullptr, 0, &version, sizeof version, &returned, nullptr)) {
      state.SkipWithError("the request failed");
      break;
    }
    benchmark::DoNotOptimize(version);
  }
  CloseHandle(h);
}
BENCHMARK(BM_DeviceIoControlRoundTrip)->UseRealTime();

// Baseline: the same ping-pong relayed through a third process, so every round crosses
// two sockets, as an event set by one program crosses to the machine and on to the other.
void BM_Baseline_SocketPingPongRelayed(benchmark::State& state) {
  int near[2], far[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, near);
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, far);
  const std::size_t size = set_event_bytes();
  const pid_t relay =
      spawn({g_self, "--socket-relay", std::to_string(near[1]), std::to_string(far[0]), std::to_string(size)});
  const pid_t echo =
      spawn({g_self, "--socket-echo", std::to_string(far[1]), std::to_string(size), std::to_string(size)});
  ::close(near[1]);
  ::close(far[0]);
  ::close(far[1]);
  std::vector<char> message(size, 'e');
  for (auto _ : state) {
    if (!write_exactly(near[0], message.data(), size) || !read_exactly(near[0], message.data(), size)) {
      state.SkipWithError("the relay ended");
      break;
    }
  }
  ::close(near[0]);
  stop(relay);
  stop(echo);
}
BENCHMARK(BM_Baseline_SocketPingPongRelayed)->UseRealTime();

// Two programs paced by two named auto-reset events: this one sets A and waits for B;
// the other waits for A and sets B.
void BM_EventSetToWake(benchmark::State& state) {
  HANDLE a = CreateEventA(nullptr, FALSE, FALSE, kEventA);
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, kEventB);
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "Zel44BenchReady");
  const pid_t other = spawn({g_self, "--event-echo"});
  if (a == nullptr || b == nullptr || WaitForSingleObject(ready, 30'000) != WAIT_OBJECT_0) {
    state.SkipWithError("the other program did not start");
    stop(other);
    return;
  }
  for (auto _ : state) {
    SetEvent(a);
    if (WaitForSingleObject(b, 30'000) != WAIT_OBJECT_0) {
      state.SkipWithError("the other program did not answer");
      break;
    }
  }
  stop(other);
  for (HANDLE h : {a, b, ready}) CloseHandle(h);
}
BENCHMARK(BM_EventSetToWake)->UseRealTime();

// ----------------------------------------------------------------- the helpers

int event_echo() {
  HANDLE a = CreateEventA(nullptr, FALSE, FALSE, kEventA);
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, kEventB);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, "Zel44BenchReady");
  if (a == nullptr || b == nullptr || ready == nullptr) return 1;
  SetEvent(ready);
  for (;;) {
    if (WaitForSingleObject(a, INFINITE) != WAIT_OBJECT_0) return 1;
    SetEvent(b);
  }
}

int socket_echo(int fd, std::size_t request, std::size_t reply) {
  std::vector<char> in(request), out(reply, 'a');
  while (read_exactly(fd, in.data(), in.size())) {
    if (!write_exactly(fd, out.data(), out.size())) break;
  }
  return 0;
}

int socket_relay(int near, int far, std::size_t size) {
  std::vector<char> message(size);
  while (read_exactly(near, message.data(), size) && write_exactly(far, message.data(), size) &&
         read_exactly(far, message.data(), size) && write_exactly(near, message.data(), size)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc > 1) {
    const std::string mode = argv[1];
    if (mode == "--event-echo") return event_echo();
    if (mode == "--socket-echo" && argc == 5) {
      return socket_echo(std::atoi(argv[2]), std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
    }
    if (mode == "--socket-relay" && argc == 5) {
      return socket_relay(std::atoi(argv[2]), std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10));
    }
  }
  if (std::getenv(kRunner) != nullptr) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  BenchMachine machine;
  if (!machine.up()) {
    std::fprintf(stderr, "bench_machine: the machine did not come up\n");
    return 1;
  }
  ::setenv(kRunner, "1", 1);
  std::vector<std::string> arguments{g_self};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const pid_t runner = spawn(arguments, "");
  int status = 0;
  if (runner < 0 || ::waitpid(runner, &status, 0) != runner) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
