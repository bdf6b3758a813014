#include "platform/machine/desktop.h"

#include <cstdio>

namespace zel44::machine {

namespace {
constexpr int kIdOk = 1;
}

Desktop::Desktop(ConsoleLog& log, std::function<std::int64_t()> now) : log_(log), now_(std::move(now)) {}

void Desktop::open_log(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(file.c_str(), "a");
}

void Desktop::set_mode(BoxMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

BoxMode Desktop::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

void Desktop::write(const Box& b, const char* what) {
  char head[256];
  std::snprintf(head, sizeof head, "box %llu %s: process %u (%s) thread %u style 0x%08X", static_cast<unsigned long long>(b.id),
                what, b.pid, b.program.c_str(), b.thread, b.style);
  const std::string line = std::string(head) + " caption \"" + escape_controls(b.caption) + "\" text \"" +
                           escape_controls(b.text) + "\"";
  log_.line(line);
  if (file_ != nullptr) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld ", static_cast<long long>(b.time));
    const std::string l = std::string(stamp) + line + "\n";
    std::fwrite(l.data(), 1, l.size(), file_);
    std::fflush(file_);
  }
}

Desktop::Entry& Desktop::add(Process& process, ThreadRecord& thread, const std::string& text,
                             const std::string& caption, std::uint32_t style, Box::State state) {
  auto e = std::make_unique<Entry>();
  e->box.id = next_id_++;
  e->box.time = now_ ? now_() : 0;
  e->box.pid = static_cast<std::uint32_t>(process.pid);
  e->box.program = process.program;
  e->box.thread = thread.id;
  e->box.style = style;
  e->box.caption = caption;
  e->box.text = text;
  e->box.state = state;
  entries_.push_back(std::move(e));
  return *entries_.back();
}

int Desktop::show(Process& process, ThreadRecord& thread, const std::string& text, const std::string& caption,
                  std::uint32_t style) {
  HANDLE event = nullptr;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (mode_ == BoxMode::AnswerAtOnce) {
      Entry& e = add(process, thread, text, caption, style, Box::State::Answered);
      e.box.result = kIdOk;
      write(e.box, "shown and answered OK");
      return kIdOk;
    }
    if (!NT_SUCCESS(process.client.create_event(u"", false, false, &event))) return 0;
    Entry& e = add(process, thread, text, caption, style, Box::State::Shown);
    e.process = &process;
    e.event = event;
    id = e.box.id;
    write(e.box, "shown");
  }
  std::size_t index = 0;
  const HANDLE handles[] = {event};
  const NTSTATUS status = process.client.wait_any(handles, std::nullopt, &index, &thread.abort);
  int result = 0;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
      if (e->box.id != id) continue;
      if (status == STATUS_SUCCESS && e->box.state == Box::State::Answered) {
        result = e->box.result;
      } else if (e->box.state == Box::State::Shown) {
        e->box.state = Box::State::Removed;
        write(e->box, "withdrawn");
      }
      e->process = nullptr;
      e->event = nullptr;
    }
  }
  process.client.close(event);
  return result;
}

void Desktop::presented(Process& process, ThreadRecord& thread, const std::string& text, const std::string& caption,
                        std::uint32_t style, int result) {
  std::lock_guard lock(mutex_);
  Entry& e = add(process, thread, text, caption, style, Box::State::Presented);
  e.box.result = result;
  write(e.box, "shown by the process");
}

bool Desktop::answer(std::uint64_t id, int result) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    if (e->box.id != id || e->box.state != Box::State::Shown || e->process == nullptr) continue;
    e->box.state = Box::State::Answered;
    e->box.result = result;
    char what[32];
    std::snprintf(what, sizeof what, "answered %d", result);
    write(e->box, what);
    e->process->client.set_event(e->event);
    return true;
  }
  return false;
}

std::vector<Box> Desktop::boxes() const {
  std::lock_guard lock(mutex_);
  std::vector<Box> out;
  for (const auto& e : entries_) out.push_back(e->box);
  return out;
}

std::size_t Desktop::shown_by(std::uint32_t pid) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& e : entries_) {
    if (e->box.pid == pid && e->box.state == Box::State::Shown) ++n;
  }
  return n;
}

void Desktop::remove_process(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    if (e->box.pid != pid || e->box.state != Box::State::Shown) continue;
    e->box.state = Box::State::Removed;
    write(e->box, "removed with its process");
  }
}

}  // namespace zel44::machine
