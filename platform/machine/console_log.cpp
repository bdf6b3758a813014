/*
 * Renders control characters visible and appends stamped lines to a log file, optionally echoing
 * them to standard output. One mutex guards the file handle, echo flag and clock, so lines from
 * several threads do not interleave.
 */
#include "platform/machine/console_log.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zel44::machine {

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes would compare below 0x20; as unsigned, 0xC3 is 195 and
    // passes through unchanged.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
          out += buffer;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

void ConsoleLog::open(const std::filesystem::path& file, bool echo) {
  std::lock_guard lock(mutex_);
  if (out_ != nullptr) std::fclose(out_);
  file_ = file;
  // Append mode keeps earlier content. If opening fails, out_ is null and line() skips the file.
  out_ = std::fopen(file.c_str(), "a");
  echo_ = echo;
}

void ConsoleLog::set_clock(std::function<std::int64_t()> now) {
  std::lock_guard lock(mutex_);
  now_ = std::move(now);
}

void ConsoleLog::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  char stamp[32] = "";
  if (now_) {
    // Runs under mutex_, so the clock must not call back into this log.
    const std::int64_t t = now_();
    std::snprintf(stamp, sizeof stamp, "[%10.3f] ", static_cast<double>(t) / 1e9);
  }
  const std::string l = std::string(stamp) + std::string(text) + "\n";
  if (echo_) {
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
  }
  if (out_ != nullptr) {
    std::fwrite(l.data(), 1, l.size(), out_);
    // Flushed so that text(), which reads through its own stream, sees the line.
    std::fflush(out_);
  }
}

std::string ConsoleLog::text() const {
  std::lock_guard lock(mutex_);
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zel44::machine
