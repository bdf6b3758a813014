/*
 * Sets up a machine in its own directory for a test, starts programs in it and checks its state
 * when the test ends. TestMachine fills the directory, creates the Machine and tears both down;
 * client() wraps a started program in a Client, which exchanges text lines with it. Sending a
 * command takes two steps, a line on the pipe and then a signalled event, and the answer comes
 * back as one line. The free functions supply paths, start programs outside a machine and reach
 * the test driver's log through its loaded image.
 */
#include "tests/machine/testkit/test_machine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/machine/programs.h"
#include <cstdlib>

namespace zel44::machine::testing {

std::filesystem::path test_driver_image() { return ZEL44_TEST_DRIVER; }
std::filesystem::path test_client_program() { return ZEL44_TEST_CLIENT; }
std::filesystem::path test_wave_program() { return ZEL44_TEST_WAVE; }
std::filesystem::path zel44_driver_image() { return ZEL44_DRIVER_IMAGE; }
std::filesystem::path bitstream_directory() { return ZEL44_RBT_DIR; }
std::filesystem::path zel44_tool() { return ZEL44_TOOL; }

// Starts a program without a TestMachine. The function's static objects are shared by all calls;
// log is constructed before programs_object, which uses it, and is therefore destroyed after it.
Program run_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment, bool merge_error) {
  // Destroyed at the end of the test program: what still runs is killed, and the
  // threads that watch them are joined.
  static ConsoleLog log;
  // The comma expression lets a static initializer run open() once, on the first call, and before
  // programs_object is constructed.
  static bool opened = (log.open("/dev/null", false), true);
  (void)opened;
  static Programs programs_object(log, "");
  Programs* programs = &programs_object;
  ProgramOptions o;
  o.pipes = true;
  o.merge_error = merge_error;
  o.environment = environment;
  std::string why;
  Program p = programs->start(program, arguments, o, &why);
  EXPECT_TRUE(p.valid()) << why;
  return p;
}

// Polls the machine's process list until the pid is absent. The limit is 4000 rounds with 5 ms of
// sleep, so at least 20 seconds pass before it gives up and returns false.
bool process_gone(Control& control, pid_t pid) {
  for (int i = 0; i < 4000; ++i) {
    bool found = false;
    for (const ProcessInfo& p : control.processes()) found = found || p.pid == static_cast<std::uint32_t>(pid);
    if (!found) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

namespace {

void* loaded_test_driver(const MachineDirectory& directory) {
  // RTLD_NOLOAD gives a handle only if the image is already loaded in this process, and null
  // otherwise. A handle obtained this way adds a reference, so each caller must release it with
  // dlclose().
  return ::dlopen((directory.drivers() / "NtTest.SYS").c_str(), RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

std::string test_driver_log(const MachineDirectory& directory) {
  void* image = loaded_test_driver(directory);
  if (image == nullptr) return "(not loaded)";
  auto copy = reinterpret_cast<void (*)(char*, std::size_t)>(::dlsym(image, "TestDriverCopyLog"));
  std::string text = "(no log)";
  if (copy != nullptr) {
    char buffer[8192];
    copy(buffer, sizeof buffer);
    // Copies the text out of the local buffer. When the image lacks the copy function, the
    // placeholder set above is returned instead.
    text = buffer;
  }
  ::dlclose(image);
  return text;
}

void clear_test_driver_log(const MachineDirectory& directory) {
  void* image = loaded_test_driver(directory);
  if (image == nullptr) return;
  if (auto clear = reinterpret_cast<void (*)()>(::dlsym(image, "TestDriverClearLog"))) clear();
  ::dlclose(image);
}

// The process id separates test programs that run side by side, and the counter separates calls
// within one. Leftovers under the same name are removed, but the directory itself is not created
// here.
std::filesystem::path fresh_directory(const std::string& tag) {
  static std::atomic<int> counter{0};
  std::filesystem::path p = std::filesystem::path("/tmp") /
                            ("zel44-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(p);
  return p;
}

Client::Client(Control& control, Program program) : control_(control), program_(std::move(program)) {}

std::string Client::command(const std::string& line) {
  send(line);
  return answer();
}

// The line must be written before the event is signalled: a client woken first could look for a
// command that is not there yet. A missing event is reported as a test failure.
void Client::send(const std::string& line) {
  program_.write_line(line);
  // The client waits on its command event in the machine; it reads the line once set.
  const std::string event = "zel44-test-cmd-" + std::to_string(program_.pid());
  if (!control_.signal_event(event)) ADD_FAILURE() << "the client " << program_.pid() << " has no command event";
}

std::string Client::answer() {
  std::optional<std::string> line;
  // A test that is a program of the machine itself waits here outside the machine.
  if (auto* local = dynamic_cast<LocalControl*>(&control_)) {
    local->while_idle([&] { line = program_.read_line(); });
  } else {
    line = program_.read_line();
  }
  // If no line could be read, the caller still gets a text that does not begin with "ok".
  return line.value_or("fail no-answer");
}

// Sends a command that is expected to succeed and returns what follows "ok" and one separator: "ok
// 42" gives "42", and a bare "ok" gives an empty string.
std::string Client::ok(const std::string& line) {
  const std::string answer = command(line);
  EXPECT_EQ(answer.rfind("ok", 0), 0u) << line << " answered " << answer;
  return answer.size() > 3 ? answer.substr(3) : std::string();
}

int Client::exit(int code) {
  program_.write_line("exit " + std::to_string(code));
  control_.signal_event("zel44-test-cmd-" + std::to_string(program_.pid()));
  // Returns the program's exit code, or -1000 when wait() has none to give.
  return program_.wait().value_or(-1000);
}

// Prepares everything on disk before the Machine is created: driver images, then their service
// entries, then the extra files and registry values. The environment variable is set for the whole
// test program and overwrites the value of an earlier TestMachine; the destructor does not restore
// it.
TestMachine::TestMachine(TestMachineOptions options)
    : options_(std::move(options)),
      root_(options_.machine.root.empty() ? fresh_directory("m") : options_.machine.root),
      dir_(root_) {
  options_.machine.root = root_;
  options_.machine.echo_console = false;
  dir_.create();
  if (options_.test_driver) {
    dir_.install(test_driver_image(), "drivers/NtTest.SYS");
    dir_.add_service("NtTest", "\\SystemRoot\\System32\\drivers\\NtTest.SYS", options_.test_driver_start);
  }
  if (options_.zel44) {
    dir_.install(zel44_driver_image(), "drivers/Zel44.SYS");
    dir_.install(bitstream_directory() / "Zel44dp.rbt", "Zel44dp.rbt");
    dir_.install(bitstream_directory() / "Zel44dr.rbt", "Zel44dr.rbt");
    // Without a start value the image and the bitstreams are installed but no service is
    // registered, which leaves that to the test.
    if (options_.zel44_start) {
      dir_.add_service("Zel44", "\\SystemRoot\\System32\\drivers\\Zel44.SYS", *options_.zel44_start);
    }
  }
  for (const auto& [source, name] : options_.files) dir_.install(source, name);
  for (const auto& v : options_.registry) dir_.set_value(v.key, v.name, v.value);
  ::setenv(kMachineEnvironment, root_.c_str(), 1);
  machine_ = std::make_unique<Machine>(options_.machine);
  if (options_.start) start();
}

void TestMachine::start() { machine_->start(); }

// Reads the breach count while the machine is still running, since it comes through control(); a
// machine that is not running counts as 0. The console text is taken after shutdown, to include
// its last output, and before the object is destroyed.
TestMachine::~TestMachine() {
  const std::uint64_t breaches = machine_->running() ? control().kernel_counts().breaches : 0;
  machine_->shutdown();
  EXPECT_EQ(breaches, expected_breaches_) << "verifier breaches; the console log:\n" << machine_->console_text();
  machine_.reset();
  std::error_code e;
  // Removes the root directory even if the caller named it in the options. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, e);
}

// Reads the client's first line before returning, so this line is not mistaken for the answer to
// the first command. Anything but "ready" fails the test, yet a Client is still returned.
Client TestMachine::client(const std::map<std::string, std::string>& environment) {
  ProgramOptions o;
  o.pipes = true;
  o.environment = environment;
  Program p = machine_->start_program(test_client_program(), {}, o);
  const std::optional<std::string> ready = p.read_line();
  EXPECT_EQ(ready.value_or("nothing"), "ready");
  return Client(machine_->control(), std::move(p));
}

// Unlike client(), this returns at once and reads nothing, so all of the program's output is left
// to the caller.
Program TestMachine::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, bool merge_error) {
  ProgramOptions o;
  o.pipes = true;
  o.merge_error = merge_error;
  o.environment = environment;
  return machine_->start_program(program, arguments, o);
}

}  // namespace zel44::machine::testing
