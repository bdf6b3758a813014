#pragma once
// The machine's message-box desktop: every box a program shows, logged with machine
// time, process, program, thread, style, caption and text (UTF-8, exact) in the desktop
// log and on the console. A box the machine shows blocks its thread until it is
// answered (at once with IDOK, or through the control interface); a process that ends
// and the stand-in of TerminateThread take a thread's box off the desktop.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/machine/console_log.h"
#include "platform/machine/control.h"
#include "platform/machine/process.h"

namespace zel44::machine {

class Desktop {
 public:
  Desktop(ConsoleLog& log, std::function<std::int64_t()> now);
  void open_log(const std::filesystem::path& file);
  void set_mode(BoxMode mode);
  BoxMode mode() const;

  // Shows the box for the thread and waits for its answer (a wait of the kernel, which
  // the thread's abort mark ends). The answer, or 0 when the box was withdrawn.
  int show(Process& process, ThreadRecord& thread, const std::string& text, const std::string& caption,
           std::uint32_t style);
  // A box the process's own presenter showed and answered.
  void presented(Process& process, ThreadRecord& thread, const std::string& text, const std::string& caption,
                 std::uint32_t style, int result);
  bool answer(std::uint64_t id, int result);
  std::vector<Box> boxes() const;
  std::size_t shown_by(std::uint32_t pid) const;
  // The process has ended: its boxes leave the desktop.
  void remove_process(std::uint32_t pid);

 private:
  struct Entry {
    Box box;
    Process* process = nullptr;  // while shown
    void* event = nullptr;       // the waiting thread's event handle in the process
  };
  Entry& add(Process& process, ThreadRecord& thread, const std::string& text, const std::string& caption,
             std::uint32_t style, Box::State state);
  void write(const Box& box, const char* what);

  ConsoleLog& log_;
  std::function<std::int64_t()> now_;
  mutable std::mutex mutex_;  // guards everything below
  BoxMode mode_ = BoxMode::AnswerAtOnce;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::uint64_t next_id_ = 1;
  std::FILE* file_ = nullptr;
};

}  // namespace zel44::machine
