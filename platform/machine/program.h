#pragma once
// A program the machine started (a child process of the machine).
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel44::machine {

struct ProgramOptions {
  // Pipes to the caller for the program's standard input and output; without them its
  // output goes to the machine's console log and its input is empty.
  bool pipes = false;
  // With pipes: its standard error into the same pipe as its output.
  bool merge_error = false;
  // More environment variables (on top of the machine's environment).
  std::map<std::string, std::string> environment;
};

class Program {
 public:
  struct State;
  Program() = default;
  explicit Program(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  pid_t pid() const;
  // Writes a line to the program's standard input (pipes only).
  bool write_line(const std::string& line);
  // The next line of its standard output (pipes only), without the line end; nullopt at
  // the end of its output.
  std::optional<std::string> read_line();
  void close_input();
  // Waits for the end (real time): the exit status, or -signal when killed; nullopt when
  // it has not ended within the time.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
  bool ended() const;
  void kill(int signal);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zel44::machine
