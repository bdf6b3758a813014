#pragma once
// The object namespace: "\Device" (device objects), "\DosDevices" (symbolic
// links to devices; also reached as "\??" and, from user mode, "\\.\"), and
// "\BaseNamedObjects" (named events, shared by kernel and user mode). Names
// match without regard to case and keep the case they were made with.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/nt/handles.h"
#include "platform/nt/io.h"

namespace nt {

// A named event: the kernel object behind every handle to it, kernel or user.
class NamedEvent final : public KernelObject {
 public:
  NamedEvent(std::u16string name, EVENT_TYPE type, bool signalled);
  const char* type_name() const override { return "event"; }
  const std::u16string& name() const { return name_; }
  PKEVENT event() { return &event_; }

 private:
  std::u16string name_;
  KEVENT event_;
};

// An unnamed event of a user process.
class AnonymousEvent final : public KernelObject {
 public:
  AnonymousEvent(EVENT_TYPE type, bool signalled);
  const char* type_name() const override { return "event"; }
  PKEVENT event() { return &event_; }

 private:
  KEVENT event_;
};

// A thread of a user process: signalled (a notification event) when the thread
// ends, with its exit code.
class ThreadObject final : public KernelObject {
 public:
  static constexpr ULONG kStillActive = 0x103;

  ThreadObject();
  const char* type_name() const override { return "thread"; }
  PKEVENT event() { return &event_; }
  // Signals the object; the first end's exit code stays.
  void end(ULONG exit_code);
  bool ended() const;
  // kStillActive while the thread runs.
  ULONG exit_code() const;

 private:
  KEVENT event_;
  mutable std::mutex mutex_;  // guards ended_ and exit_code_
  bool ended_ = false;
  ULONG exit_code_ = kStillActive;
};

class ObjectNamespace {
 public:
  enum class Directory { Device, DosDevices, BaseNamedObjects };

  // "\Device\X", "\DosDevices\X", "\??\X", "\\.\X", "\BaseNamedObjects\X".
  static bool split(std::u16string_view path, Directory& directory, std::u16string& leaf);

  NTSTATUS insert_device(std::u16string_view leaf, PDEVICE_OBJECT device);
  void remove_device(std::u16string_view leaf);
  PDEVICE_OBJECT device(std::u16string_view leaf);

  NTSTATUS insert_link(std::u16string_view leaf, std::u16string target);
  NTSTATUS remove_link(std::u16string_view leaf);
  std::optional<std::u16string> link_target(std::u16string_view leaf);
  std::vector<std::u16string> links();

  // Opens the named event, or creates it with the given type and state.
  // `created` tells which happened.
  std::shared_ptr<NamedEvent> open_or_create_event(std::u16string_view leaf, EVENT_TYPE type, bool signalled,
                                                   bool* created);
  std::shared_ptr<NamedEvent> event(std::u16string_view leaf);

  // A device by a name of either directory, following one symbolic link.
  PDEVICE_OBJECT resolve_device(std::u16string_view path);

 private:
  struct Named {
    std::u16string name;  // as made
    PDEVICE_OBJECT device = nullptr;
    std::u16string target;
    std::weak_ptr<NamedEvent> event;
  };
  using Table = std::map<std::u16string, Named>;  // by folded name

  std::mutex mutex_;
  Table devices_;
  Table links_;
  Table events_;
};

}  // namespace nt
