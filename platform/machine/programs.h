#pragma once
// The machine's program start: children of the machine with the machine's environment
// (so they connect to it), their output in the console log, each counted busy from its
// start until it first calls the machine or ends.
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/console_log.h"
#include "platform/machine/program.h"

namespace zel44::machine {

struct Program::State {
  pid_t pid = -1;
  std::string name;
  int input = -1;   // our end of its standard input (pipes)
  int output = -1;  // our end of its standard output (pipes)
  std::string pending;  // read but not yet returned
  mutable std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
  int status = 0;
  ~State();
};

class Programs {
 public:
  Programs(ConsoleLog& log, std::filesystem::path machine_dir);
  ~Programs();  // waits for the output readers of ended programs

  // Starts the program; an invalid Program with `error` set when it cannot be started.
  Program start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                const ProgramOptions& options, std::string* error = nullptr);
  // The program has called the machine: it no longer needs the busy share of its start.
  void connected(pid_t pid);
  std::vector<Program> running() const;

 private:
  void watch(std::shared_ptr<Program::State> state, int log_fd);
  void release_start_share(pid_t pid);

  ConsoleLog& log_;
  std::filesystem::path machine_dir_;
  mutable std::mutex mutex_;  // guards everything below
  std::map<pid_t, std::shared_ptr<Program::State>> programs_;
  std::map<pid_t, std::uint64_t> start_shares_;  // programs still counted busy from their start, with their shares
  std::vector<std::thread> watchers_;
};

// The command line of a program start split into arguments: at blanks, a part in
// double quotes kept whole.
std::vector<std::string> split_command_line(const std::string& line);

}  // namespace zel44::machine
