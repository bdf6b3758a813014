#pragma once
// The machine's console log: standard output (when echoing) and the log file, one
// line per event (the boot, each service start with its result, each process
// connecting and ending, each program start and its output, each message box), each
// with the machine time it happened at. Control characters are escaped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zel44::machine {

// "\r" "\n" "\t" "\\" and \xNN for other control characters; UTF-8 stays as it is.
std::string escape_controls(std::string_view text);

class ConsoleLog {
 public:
  ConsoleLog() = default;
  void open(const std::filesystem::path& file, bool echo);
  void set_clock(std::function<std::int64_t()> now);
  void line(std::string_view text);
  std::string text() const;  // what the file holds

 private:
  mutable std::mutex mutex_;
  std::filesystem::path file_;
  std::FILE* out_ = nullptr;
  bool echo_ = true;
  std::function<std::int64_t()> now_;
};

}  // namespace zel44::machine
