#include "platform/machine/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/machine/machine_directory.h"
#include "platform/nt/settling.h"

extern char** environ;

namespace zel44::machine {

Program::State::~State() {
  if (input >= 0) ::close(input);
  if (output >= 0) ::close(output);
}

pid_t Program::pid() const { return state_ ? state_->pid : -1; }

bool Program::write_line(const std::string& line) {
  if (!state_ || state_->input < 0) return false;
  const std::string l = line + "\n";
  std::size_t done = 0;
  while (done < l.size()) {
    const ssize_t n = ::write(state_->input, l.data() + done, l.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> Program::read_line() {
  if (!state_ || state_->output < 0) return std::nullopt;
  for (;;) {
    const std::size_t end = state_->pending.find('\n');
    if (end != std::string::npos) {
      std::string line = state_->pending.substr(0, end);
      state_->pending.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = ::read(state_->output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (state_->pending.empty()) return std::nullopt;
      std::string line = std::move(state_->pending);
      state_->pending.clear();
      return line;
    }
    state_->pending.append(buffer, static_cast<std::size_t>(n));
  }
}

void Program::close_input() {
  if (state_ && state_->input >= 0) {
    ::close(state_->input);
    state_->input = -1;
  }
}

std::optional<int> Program::wait(std::chrono::milliseconds limit) {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  if (!state_->ended_cv.wait_for(lock, limit, [&] { return state_->ended; })) return std::nullopt;
  return state_->status;
}

bool Program::ended() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

void Program::kill(int signal) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->ended) ::kill(state_->pid, signal);
}

std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

Programs::Programs(ConsoleLog& log, std::filesystem::path machine_dir)
    : log_(log), machine_dir_(std::move(machine_dir)) {}

Programs::~Programs() {
  std::vector<std::thread> watchers;
  {
    std::lock_guard lock(mutex_);
    watchers.swap(watchers_);
  }
  for (auto& [pid, state] : programs_) {
    std::lock_guard lock(state->mutex);
    if (!state->ended) ::kill(pid, SIGKILL);
  }
  for (std::thread& t : watchers) t.join();
}

Program Programs::start(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                        const ProgramOptions& options, std::string* error) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return {};
  }
  if (options.pipes && ::pipe2(in, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipes) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!options.pipes || options.merge_error) posix_spawn_file_actions_adddup2(&actions, out[1], 2);

  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env[kMachineEnvironment] = machine_dir_.string();
  for (const auto& [k, v] : options.environment) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{executable.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  auto state = std::make_shared<Program::State>();
  state->name = executable.filename().string();
  // Counted busy from now until it first calls the machine or ends: it runs, and the
  // manual clock must not move under it.
  const std::uint64_t share = nt::add_busy_share();
  pid_t pid = -1;
  // Under the lock until the share is filed: the program may connect (and give the
  // share back, connected()) before posix_spawn has returned here.
  std::unique_lock lock(mutex_);
  const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (options.pipes) ::close(in[0]);
  if (rc != 0) {
    lock.unlock();
    nt::remove_busy_share(share);
    ::close(out[0]);
    if (options.pipes) ::close(in[1]);
    if (error) *error = std::strerror(rc);
    return {};
  }
  state->pid = pid;
  int log_fd = -1;
  if (options.pipes) {
    state->input = in[1];
    state->output = out[0];
  } else {
    log_fd = out[0];
  }
  programs_[pid] = state;
  start_shares_[pid] = share;
  watchers_.emplace_back([this, state, log_fd] { watch(state, log_fd); });
  return Program(state);
}

void Programs::release_start_share(pid_t pid) {
  std::uint64_t share = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = start_shares_.find(pid);
    if (it != start_shares_.end()) {
      share = it->second;
      start_shares_.erase(it);
    }
  }
  nt::remove_busy_share(share);
}

void Programs::connected(pid_t pid) { release_start_share(pid); }

// Forwards the program's output to the console log until it closes, then reaps it.
void Programs::watch(std::shared_ptr<Program::State> state, int log_fd) {
  if (log_fd >= 0) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(log_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        log_.line("[" + std::to_string(state->pid) + " " + state->name + "] " + escape_controls(pending.substr(0, end)));
        pending.erase(0, end + 1);
      }
    }
    if (!pending.empty()) log_.line("[" + std::to_string(state->pid) + " " + state->name + "] " + escape_controls(pending));
    ::close(log_fd);
  }
  int status = 0;
  while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
  release_start_share(state->pid);
  log_.line("program " + std::to_string(state->pid) + " (" + state->name + ") ended with status " +
            std::to_string(result));
  {
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->status = result;
  }
  state->ended_cv.notify_all();
}

std::vector<Program> Programs::running() const {
  std::lock_guard lock(mutex_);
  std::vector<Program> out;
  for (const auto& [pid, state] : programs_) out.emplace_back(state);
  return out;
}

}  // namespace zel44::machine
