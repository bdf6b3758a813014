#pragma once
// The virtual PC: the kernel model with the simulated cards on its PCI bus, the
// registry hive, the service control manager, the message-box desktop and the
// program start, serving every program that connects over the machine's socket.
// `zel44 machine` runs one; a test may host one in its own process (one per process,
// as the kernel model is). Nothing here includes the kernel model or the
// program-side headers.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine/control.h"
#include "platform/machine/limits.h"
#include "platform/machine/machine_directory.h"
#include "platform/machine/program.h"

namespace zel44::machine {

// A machine that cannot boot: another machine runs on the directory, the socket path is
// too long, the directory cannot be made. The message says what and where.
class MachineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MachineOptions {
  std::filesystem::path root;  // empty: default_machine_directory()
  int cards = 1;               // 0 to 4
  ClockMode clock = ClockMode::Real;
  bool loopback = false;            // each card's outputs looped back to its inputs of the same number
  std::filesystem::path capture;    // every output of every card written to a WAV file here
  bool logon = true;                // start the programs of the Run key after every boot
  BoxMode boxes = BoxMode::AnswerAtOnce;
  bool echo_console = true;         // the console log also on standard output
  std::optional<uid_t> peer_uid;    // the user whose programs may connect (default: this process's)
  Limits limits;
  // How long programs get to end when the machine goes down (real time), before what
  // they still hold is run down as for killed processes.
  std::chrono::milliseconds grace{5000};
};

class Machine {
 public:
  explicit Machine(MachineOptions options);
  ~Machine();  // shuts down when still up
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Takes the directory, boots and starts serving; then the log-on. Throws MachineError.
  void start();
  // Every program told to end and run down, every service stopped, the hive closed.
  void shutdown();
  bool running() const;

  Control& control();
  const MachineDirectory& directory() const;

  // Starts a program as a client of this machine (the machine's environment, the
  // machine directory in ZEL44_MACHINE), counted as busy until it first calls the
  // machine or ends. Test support; the shell's program start goes through the same.
  Program start_program(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                        const ProgramOptions& options = {});

  // The console log so far (the log file's text).
  std::string console_text() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel44::machine
