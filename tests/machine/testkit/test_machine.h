#pragma once
// A machine for tests, hosted in the test's own process: a fresh machine directory of
// its own (with the system directory's files and the registry values the test asks
// for, and by default the kernel model's test driver as the system-start service
// "NtTest"), the machine booted on it, and programs of the test started as its clients.
// The test process finds the machine too (ZEL44_MACHINE), so the test may also call
// <windows.h> itself. At its end the machine goes down and the directory is removed; a
// verifier breach the test did not expect fails it.
//
// Nothing here includes the kernel model or <windows.h>.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/control_local.h"
#include "platform/machine/machine.h"

namespace zel44::machine::testing {

// The kernel model's test driver, the scripted client, the built kernel driver and the
// generated bitstream files (build paths).
std::filesystem::path test_driver_image();
std::filesystem::path test_client_program();
// The streaming open over the raw protocol (tests/machine/client/wave_stream.cpp).
std::filesystem::path test_wave_program();
std::filesystem::path zel44_driver_image();
std::filesystem::path bitstream_directory();

// The log of the test driver the machine loaded (what reached it), and its clearing.
std::string test_driver_log(const MachineDirectory& directory);
void clear_test_driver_log(const MachineDirectory& directory);

// A short directory under /tmp (a Unix socket's path is short), removed by the owner.
std::filesystem::path fresh_directory(const std::string& tag);

// The machine runs the manual clock unless a test asks for the real one.
struct TestMachineOptions {
  TestMachineOptions() { machine.clock = ClockMode::Manual; }
  MachineOptions machine;
  bool test_driver = true;           // "NtTest" as a system-start service
  bool zel44 = false;                // Zel44.SYS and the bitstreams in the system directory
  std::optional<std::uint32_t> zel44_start = 1;  // the service "Zel44" with this start type; none: no key
  std::uint32_t test_driver_start = 1;
  std::vector<std::pair<std::filesystem::path, std::string>> files;  // (source, name in System32)
  struct Value {
    std::string key, name;
    RegistryValue value;
  };
  std::vector<Value> registry;
  bool start = true;  // boot in the constructor
};

// A scripted client (tests/machine/client): commands in, one answer line each.
class Client {
 public:
  Client(Control& control, Program program);
  // Sends the command and returns the client's answer.
  std::string command(const std::string& line);
  // The same in two halves, for a command that blocks in the client: sent now, its
  // answer read later (the test's own program thread idle meanwhile).
  void send(const std::string& line);
  std::string answer();
  // The same, expecting an answer starting with "ok": the rest of it.
  std::string ok(const std::string& line);
  pid_t pid() const { return program_.pid(); }
  Program& program() { return program_; }
  // Asks it to end and waits (real time, bounded) for its status.
  int exit(int code = 0);

 private:
  Control& control_;
  Program program_;
};

// Starts a program that is no child of a machine in this process (a machine that runs
// as a program itself, a client of such a machine), with pipes.
Program run_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {}, bool merge_error = false);
// The zel44 command.
std::filesystem::path zel44_tool();

// Waits (bounded, real time) until the machine runs `pid` no more.
bool process_gone(Control& control, pid_t pid);

class TestMachine {
 public:
  explicit TestMachine(TestMachineOptions options = {});
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  void start();
  Machine& machine() { return *machine_; }
  LocalControl& control() { return static_cast<LocalControl&>(machine_->control()); }
  const MachineDirectory& directory() const { return dir_; }

  // Starts the scripted client as a client of the machine; waits for it to be ready.
  Client client(const std::map<std::string, std::string>& environment = {});
  // Starts a program with pipes.
  Program run(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
              const std::map<std::string, std::string>& environment = {}, bool merge_error = false);

  // Breaches of the verifier the test expects (they do not fail it).
  void expect_breaches(std::uint64_t n) { expected_breaches_ = n; }

 private:
  TestMachineOptions options_;
  std::filesystem::path root_;
  MachineDirectory dir_;
  std::unique_ptr<Machine> machine_;
  std::uint64_t expected_breaches_ = 0;
};

}  // namespace zel44::machine::testing
