// Message boxes and the shell's program start.
#include <unistd.h>

#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/utf.h"
#include "platform/machine/session.h"

namespace zel44::machine {

namespace error = protocol::error;

protocol::MessageBoxReply MessageBox(Session& s, protocol::MessageBoxRequest& r) {
  protocol::MessageBoxReply reply;
  if (r.presented != 0) {
    s.machine.desktop.presented(*s.process, *s.thread, r.text, r.caption, r.style, static_cast<int>(r.result));
    reply.result = r.result;
    return reply;
  }
  if (s.thread->terminated.load()) return reply;  // 0: the stand-in of TerminateThread
  if (s.machine.desktop.shown_by(static_cast<std::uint32_t>(s.process->pid)) >= s.process->limits.boxes_per_process) {
    reply.error = error::kNoSystemResources;
    return reply;
  }
  reply.result = static_cast<std::uint32_t>(s.machine.desktop.show(*s.process, *s.thread, r.text, r.caption, r.style));
  return reply;
}

namespace {

constexpr std::uint32_t kFileNotFound = 2, kAccessDenied = 5, kNoAssociation = 31, kStarted = 42;

// The program of a bare file name in the system directory, without regard to case.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& system, const std::string& name) {
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(system, e)) {
    if (protocol::equal_folded(entry.path().filename().string(), name)) return entry.path();
  }
  return std::nullopt;
}

}  // namespace

protocol::ShellExecuteReply ShellExecute(Session& s, protocol::ShellExecuteRequest& r) {
  protocol::ShellExecuteReply reply;
  if (!r.verb.empty() && !protocol::equal_folded(r.verb, "open")) {
    reply.result = kNoAssociation;
    return reply;
  }
  // A bare file name only, looked up in the machine's system directory only (never the
  // caller's current directory or PATH).
  const bool bare = !r.file.empty() && r.file.find_first_of("/\\:") == std::string::npos && r.file != "." &&
                    r.file != "..";
  const std::optional<std::filesystem::path> found = bare ? find_program(s.machine.dir.system(), r.file) : std::nullopt;
  std::error_code e;
  if (!found || !std::filesystem::is_regular_file(*found, e)) {
    s.machine.log.line("program start of \"" + escape_controls(r.file) + "\": not found in the system directory");
    reply.result = kFileNotFound;
    return reply;
  }
  if (::access(found->c_str(), X_OK) != 0) {
    s.machine.log.line("program start of \"" + escape_controls(r.file) + "\": not executable");
    reply.result = kAccessDenied;
    return reply;
  }
  std::string why;
  Program program = s.machine.programs->start(*found, split_command_line(r.parameters), ProgramOptions{}, &why);
  if (!program.valid()) {
    s.machine.log.line("program start of \"" + escape_controls(r.file) + "\" failed: " + why);
    reply.result = kAccessDenied;
    return reply;
  }
  s.machine.log.line("program start: " + found->filename().string() + " \"" + escape_controls(r.parameters) +
                     "\" as process " + std::to_string(program.pid()));
  reply.result = kStarted;
  reply.pid = static_cast<std::uint32_t>(program.pid());
  return reply;
}

}  // namespace zel44::machine
