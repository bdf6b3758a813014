/*
 * Keeps the kernel's named objects in three tables, devices, links and events, keyed by
 * case-folded leaf name and guarded by one mutex. A full path first goes through split, which
 * picks the directory and the leaf; the table calls take the leaf alone. The Io calls at the end
 * take that route into the kernel's namespace. Device entries are borrowed pointers and event
 * entries weak references, so a name keeps neither alive. The event objects wrap a KEVENT that
 * lives inside them.
 */
#include "platform/nt/object_namespace.h"

#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"

namespace nt {

NamedEvent::NamedEvent(std::u16string name, EVENT_TYPE type, bool signalled) : name_(std::move(name)), event_{} {
  KeInitializeEvent(&event_, type, signalled ? TRUE : FALSE);
}

AnonymousEvent::AnonymousEvent(EVENT_TYPE type, bool signalled) : event_{} {
  KeInitializeEvent(&event_, type, signalled ? TRUE : FALSE);
}

// A notification event stays signalled once set, so a wait that begins after the thread has ended
// is satisfied too.
ThreadObject::ThreadObject() : event_{} { KeInitializeEvent(&event_, NotificationEvent, FALSE); }

// After end(3), a later end(5) returns early: the code stays 3 and the event is not set again.
void ThreadObject::end(ULONG exit_code) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    exit_code_ = exit_code;
  }
  // Set after the exit code is stored and the mutex released, so a woken waiter reads the final
  // code without contending for the lock.
  KeSetEvent(&event_, 0, FALSE);
}

bool ThreadObject::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

// A thread may itself end with 0x103, which looks the same as still running; ended() tells the two
// apart.
ULONG ThreadObject::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool ObjectNamespace::split(std::u16string_view path, Directory& directory, std::u16string& leaf) {
  struct Prefix {
    std::u16string_view text;
    Directory directory;
  };
  static constexpr Prefix kPrefixes[] = {
      {u"\\Device\\", Directory::Device},
      {u"\\DosDevices\\", Directory::DosDevices},
      {u"\\??\\", Directory::DosDevices},
      {u"\\\\.\\", Directory::DosDevices},
      {u"\\BaseNamedObjects\\", Directory::BaseNamedObjects},
  };
  for (const Prefix& p : kPrefixes) {
    // The strict comparison demands at least one character after the prefix, so a leaf is never
    // empty.
    if (path.size() > p.text.size() && model::equal_folded(path.substr(0, p.text.size()), p.text)) {
      const std::u16string_view rest = path.substr(p.text.size());
      if (rest.find(u'\\') != std::u16string_view::npos) return false;
      directory = p.directory;
      leaf = std::u16string(rest);
      return true;
    }
  }
  return false;
}

NTSTATUS ObjectNamespace::insert_device(std::u16string_view leaf, PDEVICE_OBJECT device) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing entry untouched: with "Foo" present, inserting "FOO" collides
  // and "Foo" keeps its spelling and device.
  auto [it, inserted] = devices_.try_emplace(model::fold(leaf));
  if (!inserted) return STATUS_OBJECT_NAME_COLLISION;
  it->second.name = std::u16string(leaf);
  it->second.device = device;
  return STATUS_SUCCESS;
}

void ObjectNamespace::remove_device(std::u16string_view leaf) {
  std::lock_guard lock(mutex_);
  devices_.erase(model::fold(leaf));
}

PDEVICE_OBJECT ObjectNamespace::device(std::u16string_view leaf) {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(model::fold(leaf));
  return it == devices_.end() ? nullptr : it->second.device;
}

// The target is stored unchecked and only parsed by resolve_device, so a link may be made before
// its device exists.
NTSTATUS ObjectNamespace::insert_link(std::u16string_view leaf, std::u16string target) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = links_.try_emplace(model::fold(leaf));
  if (!inserted) return STATUS_OBJECT_NAME_COLLISION;
  it->second.name = std::u16string(leaf);
  it->second.target = std::move(target);
  return STATUS_SUCCESS;
}

NTSTATUS ObjectNamespace::remove_link(std::u16string_view leaf) {
  std::lock_guard lock(mutex_);
  return links_.erase(model::fold(leaf)) != 0 ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

std::optional<std::u16string> ObjectNamespace::link_target(std::u16string_view leaf) {
  std::lock_guard lock(mutex_);
  auto it = links_.find(model::fold(leaf));
  if (it == links_.end()) return std::nullopt;
  // Returned by value, so the caller's text survives a remove_link that follows the unlock.
  return it->second.target;
}

std::vector<std::u16string> ObjectNamespace::links() {
  std::lock_guard lock(mutex_);
  std::vector<std::u16string> out;
  for (const auto& [key, named] : links_) out.push_back(named.name);
  return out;
}

// Search and creation share one lock, so two callers racing for a name get the same event. For a
// live event, type and signalled are ignored.
std::shared_ptr<NamedEvent> ObjectNamespace::open_or_create_event(std::u16string_view leaf, EVENT_TYPE type,
                                                                  bool signalled, bool* created) {
  std::lock_guard lock(mutex_);
  // Adds a blank entry when the name is new; an entry whose event has expired is found here and
  // refilled below.
  Named& named = events_[model::fold(leaf)];
  if (std::shared_ptr<NamedEvent> existing = named.event.lock()) {
    if (created) *created = false;
    return existing;
  }
  auto event = std::make_shared<NamedEvent>(std::u16string(leaf), type, signalled);
  named.name = std::u16string(leaf);
  named.event = event;
  if (created) *created = true;
  return event;
}

std::shared_ptr<NamedEvent> ObjectNamespace::event(std::u16string_view leaf) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(model::fold(leaf));
  if (it == events_.end()) return nullptr;
  std::shared_ptr<NamedEvent> event = it->second.event.lock();
  if (!event) events_.erase(it);  // the last handle is gone: so is the name
  return event;
}

// Must not hold mutex_ itself: link_target and device each lock it, and it is not recursive.
PDEVICE_OBJECT ObjectNamespace::resolve_device(std::u16string_view path) {
  Directory directory{};
  std::u16string leaf;
  if (!split(path, directory, leaf)) return nullptr;
  if (directory == Directory::Device) return device(leaf);
  if (directory != Directory::DosDevices) return nullptr;
  const std::optional<std::u16string> target = link_target(leaf);
  // Overwrites directory and leaf with the target's parts: a link X to "\Device\Y" ends in
  // device("Y"). A link to another link gives null.
  if (!target || !split(*target, directory, leaf) || directory != Directory::Device) return nullptr;
  return device(leaf);
}

}  // namespace nt

namespace {


PKEVENT create_named_event(PUNICODE_STRING name, PHANDLE handle, EVENT_TYPE type, const void* caller) {
  using nt::ObjectNamespace;
  ObjectNamespace::Directory directory{};
  std::u16string leaf;
  if (name == nullptr || handle == nullptr || !ObjectNamespace::split(nt::model::view(name), directory, leaf) ||
      directory != ObjectNamespace::Directory::BaseNamedObjects) {
    return nullptr;
  }
  nt::Kernel::State& k = nt::model::kernel();
  // A new event starts signalled: what the platform documents for these calls.
  std::shared_ptr<nt::NamedEvent> event = k.names->open_or_create_event(leaf, type, true, nullptr);
  *handle = k.handles->insert(event, caller);
  // The local reference ends here and the namespace holds a weak one, so this pointer is good only
  // while another owner, such as the handle, keeps the event.
  return event->event();
}

// The leaf of a "\DosDevices\..." link name.
bool dos_leaf(PUNICODE_STRING name, std::u16string& leaf) {
  nt::ObjectNamespace::Directory directory{};
  return nt::ObjectNamespace::split(nt::model::view(name), directory, leaf) &&
         directory == nt::ObjectNamespace::Directory::DosDevices;
}

}  // namespace

extern "C" {

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
  nt::model::require_passive("IoCreateSymbolicLink");
  std::u16string leaf;
  if (!dos_leaf(SymbolicLinkName, leaf)) return STATUS_OBJECT_NAME_INVALID;
  return nt::model::kernel().names->insert_link(leaf, std::u16string(nt::model::view(DeviceName)));
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
  nt::model::require_passive("IoDeleteSymbolicLink");
  std::u16string leaf;
  if (!dos_leaf(SymbolicLinkName, leaf)) return STATUS_OBJECT_NAME_INVALID;
  return nt::model::kernel().names->remove_link(leaf);
}

PKEVENT IoCreateSynchronizationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle) {
  nt::model::require_passive("IoCreateSynchronizationEvent");
  // The return address is taken here, not in the helper, so that it names the code that called
  // this function.
  return create_named_event(EventName, EventHandle, SynchronizationEvent, __builtin_return_address(0));
}

PKEVENT IoCreateNotificationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle) {
  nt::model::require_passive("IoCreateNotificationEvent");
  return create_named_event(EventName, EventHandle, NotificationEvent, __builtin_return_address(0));
}

}  // extern "C"
