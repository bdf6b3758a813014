/*
 * Keeps the machine's kernel driver services: their settings live in registry keys, their running
 * state in services_ under the case-folded name. Calls from programs arrive with handles, whose
 * type and rights are checked before the service is touched. A start loads the driver from the
 * key's settings; a stop unloads it at once or, while files of its devices are open, later on the
 * worker thread. Deletion first only marks a service, and its key goes once it is stopped and its
 * last handle closed, or in delete_marked. mutex_ guards services_, the database lock and the job
 * queue, and is released around loading, unloading and deleting keys.
 */
#include "platform/machine/services.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/status_map.h"
#include "platform/machine/protocol/utf.h"
#include "platform/machine/registry_access.h"
#include "platform/nt/registry.h"
#include "platform/nt/settling.h"
#include "platform/nt/system_files.h"

namespace zel44::machine {

namespace error = protocol::error;
using protocol::utf8_of;

namespace {

constexpr std::u16string_view kServicesKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";
constexpr std::uint32_t kKernelDriver = 1;

constexpr std::uint32_t kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericExecute = 0x20000000,
                        kGenericAll = 0x10000000;
constexpr std::uint32_t kManagerAll = 0xF003F, kServiceAll = 0xF01FF;
constexpr std::uint32_t kManagerConnect = 0x1, kManagerCreate = 0x2, kManagerLock = 0x8;
constexpr std::uint32_t kServiceQueryStatus = 0x4, kServiceStart = 0x10, kServiceStop = 0x20, kDelete = 0x10000;

// One generic bit of whatever kind grants the full set, and the bit itself stays in the result:
// 0x80000000 asked of a service becomes 0x800F01FF. Without a generic bit the access is left as
// asked.
std::uint32_t generic(std::uint32_t access, std::uint32_t all) {
  if ((access & (kGenericAll | kGenericRead | kGenericWrite | kGenericExecute)) != 0) access |= all;
  return access;
}

// Makes the keys of services_, so that spellings differing only in case meet in one entry.
std::u16string fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = protocol::fold_case(c);
  return out;
}

// The name as the service's key spells it.
std::u16string spelled_name(nt::Registry& registry, const nt::Registry::KeyRef& key, const std::u16string& fallback) {
  // The part after the last backslash: a path ending in "\Services\Beep" gives "Beep", whatever
  // case the caller used to open the key.
  const std::u16string path = registry.path_of(key);
  const std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? fallback : path.substr(slash + 1);
}

// Takes 1 to 256 UTF-16 units. The name is appended to the services key, so a backslash in it
// would reach a key further down.
bool valid_name(const std::u16string& name) {
  if (name.empty() || name.size() > 256) return false;
  return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == u'\\' || c == u'/' || c == 0; });
}

// Carries no state: its type is what manager_access looks for, and the granted rights are kept
// with the handle.
class ManagerHandle final : public nt::KernelObject {
 public:
  const char* type_name() const override { return "service manager"; }
};

// Stands for one count in Runtime::handles, which open_service and create_service raise before
// they construct it and the destructor gives back. The destructor locks mutex_, which is not
// recursive, so the last reference must not be dropped while mutex_ is held. The methods below
// keep to this by declaring their reference before the lock.
class ServiceHandle final : public nt::KernelObject {
 public:
  ServiceHandle(ServiceManager& m, std::u16string service_key) : manager(m), key(std::move(service_key)) {}
  ~ServiceHandle() override { manager.handle_closed(key); }
  const char* type_name() const override { return "service"; }
  ServiceManager& manager;
  // Already folded, as handle_closed and the other lookups use it in services_ directly.
  const std::u16string key;
};

// The database lock lasts as long as this object, so closing the handle by whatever route frees
// it. The destructor passes its own address, by which lock_released knows the holder.
class LockHandle final : public nt::KernelObject {
 public:
  explicit LockHandle(ServiceManager& m) : manager(m) {}
  ~LockHandle() override { manager.lock_released(this); }
  const char* type_name() const override { return "service database lock"; }
  ServiceManager& manager;
};

}  // namespace

// What is known of a service beyond its key. Entries are made on demand, and a service without one
// counts as stopped, unmarked and without handles.
struct ServiceManager::Runtime {
  std::u16string name;  // as the key names it
  std::uint32_t state = kStopped;
  // True while start_by_name works without mutex_. The state is still kStopped then, so this flag
  // is what keeps out a second start and a deletion.
  bool starting = false;
  // Set from a successful load until a successful unload, so also while a stop is pending.
  nt::DriverLoader::Driver* driver = nullptr;
  // Set by remove and not taken back; the mark goes with the entry. It also bars new starts.
  bool marked = false;
  std::uint32_t handles = 0;
};

// The thread uses mutex_, jobs_cv_ and the queue at once, so worker_ has to be declared after them
// in the class.
ServiceManager::ServiceManager(nt::Kernel& kernel, ConsoleLog& log)
    : kernel_(kernel), log_(log), worker_([this] { worker(); }) {}

ServiceManager::~ServiceManager() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that the worker cannot miss it between testing its condition and
    // going to sleep.
    stop_ = true;
  }
  jobs_cv_.notify_all();
  worker_.join();
}

std::u16string ServiceManager::key_path(const std::u16string& name) const {
  return std::u16string(kServicesKey) + u"\\" + name;
}

// The caller holds mutex_. The first caller's spelling stays: after "Beep", a call with "BEEP"
// returns the same entry, still named "Beep". The entry is held by pointer, so the reference
// survives changes to the map until this entry is erased.
ServiceManager::Runtime& ServiceManager::runtime(const std::u16string& name) {
  std::unique_ptr<Runtime>& r = services_[fold(name)];
  if (!r) {
    r = std::make_unique<Runtime>();
    r->name = name;
  }
  return *r;
}

// The caller holds mutex_. The process that holds the database lock is not held up by it.
bool ServiceManager::locked_by_other(std::uint32_t process_serial) const {
  return lock_holder_ != nullptr && lock_process_ != process_serial;
}

// Locks mutex_ itself, so it must be called without it. The share is taken before the job is
// queued, which leaves no moment when work is waiting but not counted.
void ServiceManager::post(std::function<void()> job) {
  const std::uint64_t share = nt::add_busy_share();  // the job runs, and the manual clock must wait for it
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(std::move(job), share);
  }
  jobs_cv_.notify_all();
}

void ServiceManager::worker() {
  nt::take_part_in_settling(true);
  std::unique_lock lock(mutex_);
  for (;;) {
    jobs_cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    // The wait ends with an empty queue only when stop_ is set. Jobs still queued at the stop are
    // run first.
    if (jobs_.empty()) return;
    auto [job, share] = std::move(jobs_.front());
    jobs_.pop_front();
    // Jobs run without the lock because they take it themselves, as unload does.
    lock.unlock();
    job();
    nt::remove_busy_share(share);
    lock.lock();
  }
}

// ------------------------------------------------------------------- boot

void ServiceManager::delete_marked() {
  nt::Registry& registry = kernel_.registry();
  nt::Registry::KeyRef services;
  if (!NT_SUCCESS(registry.open(nullptr, kServicesKey, services))) return;
  // Names are collected first and deleted afterwards. Deleting during the enumeration would shift
  // the indexes: with entry 2 gone, the former entry 3 becomes 2 and is passed over.
  std::vector<std::u16string> doomed;
  std::u16string name;
  for (ULONG i = 0; NT_SUCCESS(registry.enum_subkey(services, i, name)); ++i) {
    nt::Registry::KeyRef key;
    if (!NT_SUCCESS(registry.open(services, name, key))) continue;
    // A key without the value counts as unmarked. Only the registry is asked here, not services_.
    if (registry_dword(registry, key, u"DeleteFlag").value_or(0) != 0) doomed.push_back(name);
  }
  for (const std::u16string& n : doomed) {
    delete_registry_tree(registry, key_path(n));
    log_.line("service " + utf8_of(n) + " was marked for deletion: its key is gone");
  }
}

void ServiceManager::start_boot_services() {
  nt::Registry& registry = kernel_.registry();
  nt::Registry::KeyRef services;
  if (!NT_SUCCESS(registry.open(nullptr, kServicesKey, services))) return;
  struct Candidate {
    std::uint32_t start;
    std::u16string name;
  };
  std::vector<Candidate> candidates;
  std::u16string name;
  for (ULONG i = 0; NT_SUCCESS(registry.enum_subkey(services, i, name)); ++i) {
    nt::Registry::KeyRef key;
    if (!NT_SUCCESS(registry.open(services, name, key))) continue;
    const auto type = registry_dword(registry, key, u"Type");
    const auto start = registry_dword(registry, key, u"Start");
    // Start values 0, 1 and 2 qualify, 3 does not. A key lacking Type or Start is left out, as an
    // empty optional equals no number.
    if (type == kKernelDriver && start && *start <= 2) candidates.push_back({*start, name});
  }
  // Lower start values go first, and equal ones keep the registry's order: A with 2, B with 0 and
  // C with 2 start as B, A, C.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
  // The result is dropped, so one service that fails does not keep the rest from starting. The
  // serial 0 has no effect, since a boot start skips the test of the database lock.
  for (const Candidate& c : candidates) start_by_name(c.name, 0, true);
}

void ServiceManager::stop_all() {
  // Keys are gathered first because stop_driver releases mutex_ and may erase entries, which would
  // break a walk over the map.
  std::vector<std::u16string> running;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, r] : services_) {
      if (r->driver != nullptr) running.push_back(key);
    }
  }
  for (const std::u16string& key : running) {
    std::unique_lock lock(mutex_);
    Runtime& r = *services_[key];
    // Looked at again, as the lock was free since the keys were gathered and the driver may be
    // gone by now.
    if (r.driver == nullptr) continue;
    // A service with open files is left as it is, not put into a pending stop.
    if (kernel_.drivers().has_open_files(r.driver)) {
      log_.line("service " + utf8_of(r.name) + " cannot be stopped: files of its devices are still open");
      continue;
    }
    ServiceStatusInfo status;
    stop_driver(r, lock, status);
  }
}

// ---------------------------------------------------------------- start, stop

std::uint32_t ServiceManager::start_by_name(const std::u16string& name, std::uint32_t process_serial, bool at_boot) {
  // Works in three steps: claim the service under mutex_ by setting starting, read the key and
  // load the driver without it, then publish the outcome under it again.
  nt::Registry& registry = kernel_.registry();
  std::u16string image;
  {
    std::unique_lock lock(mutex_);
    Runtime& r = runtime(name);
    if (r.marked) return error::kServiceMarkedForDelete;
    // Also true while a stop is pending, so a service cannot be started again before its old
    // driver is unloaded.
    if (r.state != kStopped || r.starting) return error::kServiceAlreadyRunning;
    if (!at_boot && locked_by_other(process_serial)) return error::kServiceDatabaseLocked;
    r.starting = true;
  }
  // Each failure after the claim has to leave through here: with starting left set, the service
  // could be neither started nor deleted again. It locks mutex_, so it must be called without it.
  auto fail = [&](std::uint32_t code, const std::string& why) {
    std::lock_guard lock(mutex_);
    runtime(name).starting = false;
    log_.line("service " + utf8_of(name) + " not started: " + why);
    return code;
  };
  nt::Registry::KeyRef key;
  if (!NT_SUCCESS(registry.open(nullptr, key_path(name), key))) return fail(error::kServiceDoesNotExist, "no key");
  if (registry_dword(registry, key, u"Type").value_or(0) != kKernelDriver) {
    return fail(error::kNotSupported, "it is no kernel driver");
  }
  const std::optional<std::u16string> path = registry_string(registry, key, u"ImagePath");
  if (!path || path->empty()) return fail(error::kFileNotFound, "no image path");
  // The image lies under the Windows directory: "\SystemRoot\..." or relative to it.
  std::u16string nt_path = *path;
  constexpr std::u16string_view kRoot = u"\\SystemRoot\\";
  // The prefix matches in any case and needs something after it: a bare "\SystemRoot\" does not
  // count as rooted and is turned down below for its leading backslash.
  const bool rooted = nt_path.size() > kRoot.size() && protocol::equal_folded(std::u16string_view(nt_path).substr(0, kRoot.size()), kRoot);
  if (!rooted) {
    if (!nt_path.empty() && (nt_path.front() == u'\\' || nt_path.front() == u'/' || nt_path.find(u':') != std::u16string::npos)) {
      return fail(error::kFileNotFound, "the image path " + utf8_of(nt_path) + " lies outside the Windows directory");
    }
    nt_path = std::u16string(u"\\SystemRoot\\") + nt_path;
  }
  const std::optional<std::filesystem::path> file = kernel_.files().resolve(nt_path);
  if (!file) return fail(error::kFileNotFound, "its image " + utf8_of(*path) + " is missing");
  nt::DriverLoader::Driver* driver = nullptr;
  const NTSTATUS status =
      kernel_.drivers().load(*file, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + name, &driver);
  if (!NT_SUCCESS(status)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    const std::uint32_t code = protocol::win32_error_of(static_cast<std::uint32_t>(status));
    // A status that maps to 0 must not be passed on, since the caller would read it as success.
    return fail(code == 0 ? error::kInvalidFunction : code,
                "its entry failed with " + std::string(hex) + " (" + kernel_.drivers().last_error() + ")");
  }
  // Clearing starting and setting kRunning under one hold leaves no moment in which the service
  // looks free to start.
  std::lock_guard lock(mutex_);
  Runtime& r = runtime(name);
  r.starting = false;
  r.driver = driver;
  r.state = kRunning;
  log_.line("service " + utf8_of(name) + " started");
  return error::kSuccess;
}

// Entered and left with the lock held, but released in between. The entry may be erased meanwhile,
// so the caller must not use r afterwards. It returns success whether the driver is gone or the
// stop is still pending; status.state tells which.
std::uint32_t ServiceManager::stop_driver(Runtime& r, std::unique_lock<std::mutex>& lock, ServiceStatusInfo& status) {
  nt::DriverLoader::Driver* driver = r.driver;
  r.state = kStopPending;
  // Copied while r is sure to exist; past the unlock only the key is used to find the entry.
  const std::u16string key = fold(r.name);
  const std::u16string name = r.name;
  // Unloaded at once when no file of its devices is open; else once the last one closes.
  auto now = std::make_shared<std::atomic<bool>>(false);
  // Tells the callback whether stop_opens is still running. If it is, the callback just sets the
  // other flag and the unload follows on this thread; if it comes later, the unload is posted to
  // the worker. Both flags are shared because the callback can outlive this call.
  auto inside = std::make_shared<std::atomic<bool>>(true);
  // The callback may call post, and unload locks too, so mutex_ has to be free from here on.
  lock.unlock();
  kernel_.drivers().stop_opens(driver, [this, key, now, inside] {
    if (*inside) {
      *now = true;
    } else {
      post([this, key] { unload(key); });
    }
  });
  *inside = false;
  if (*now) {
    unload(key);
  } else {
    log_.line("service " + utf8_of(name) + " stop pending: files of its devices are open");
  }
  lock.lock();
  status.type = kKernelDriver;
  // Looked up afresh: unload erases a marked service without handles, and a missing entry means
  // stopped. The state can also be kRunning again, when the unload failed.
  auto it = services_.find(key);
  status.state = it == services_.end() ? kStopped : it->second->state;
  status.controls_accepted = status.state == kRunning ? 1 : 0;
  return error::kSuccess;
}

// Called without mutex_, from stop_driver or as a worker job. With no entry or no driver there is
// nothing left to do.
void ServiceManager::unload(const std::u16string& key) {
  nt::DriverLoader::Driver* driver = nullptr;
  std::u16string name;
  {
    std::lock_guard lock(mutex_);
    auto it = services_.find(key);
    if (it == services_.end() || it->second->driver == nullptr) return;
    driver = it->second->driver;
    name = it->second->name;
  }
  const NTSTATUS status = kernel_.drivers().unload(driver);
  std::unique_lock lock(mutex_);
  Runtime& r = *services_[key];
  if (!NT_SUCCESS(status)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    log_.line("service " + utf8_of(name) + " could not be unloaded: " + hex);
    // The driver pointer is kept as well, so the service counts as running and can be stopped
    // again.
    r.state = kRunning;
    return;
  }
  r.driver = nullptr;
  r.state = kStopped;
  log_.line("service " + utf8_of(name) + " stopped");
  // Comes last, because r may not exist after it.
  delete_if_due(r, lock);
}

// Called with the lock held and returns with it held, having released it if it deletes. It acts
// only when the service is marked, stopped, without handles and not starting; unload and
// handle_closed call it, as each may fulfil the last condition. The caller must not touch r
// afterwards.
void ServiceManager::delete_if_due(Runtime& r, std::unique_lock<std::mutex>& lock) {
  if (!r.marked || r.state != kStopped || r.handles != 0 || r.starting) return;
  // Copied first, as the erase destroys r along with its name.
  const std::u16string name = r.name;
  services_.erase(fold(name));
  lock.unlock();
  delete_registry_tree(kernel_.registry(), key_path(name));
  log_.line("service " + utf8_of(name) + " deleted");
  lock.lock();
}

// -------------------------------------------------------------- the calls

std::uint32_t ServiceManager::open_manager(Process& process, std::uint32_t access, void** handle) {
  // The number of handles is tested before anything is made, so a refusal leaves nothing to undo.
  if (process.client.handle_count() >= process.limits.handles_per_process) return error::kNoSystemResources;
  *handle = process.client.insert(std::make_shared<ManagerHandle>(), generic(access, kManagerAll));
  return error::kSuccess;
}

namespace {

// Sets result only when it returns false. A handle of another type counts as invalid, and all the
// needed bits must have been granted.
bool manager_access(Process& process, void* handle, std::uint32_t needed, std::uint32_t& result) {
  std::uint32_t access = 0;
  if (!process.client.object_as<ManagerHandle>(handle, &access)) {
    result = error::kInvalidHandle;
    return false;
  }
  if ((access & needed) != needed) {
    result = error::kAccessDenied;
    return false;
  }
  return true;
}

// Returns null with the reason in result. The returned reference keeps the object, and with it one
// handle count, alive for the whole call, even if another thread closes the handle meanwhile. With
// needed 0, each valid service handle passes.
std::shared_ptr<ServiceHandle> service_of(Process& process, void* handle, std::uint32_t needed,
                                          std::uint32_t& result) {
  std::uint32_t access = 0;
  std::shared_ptr<ServiceHandle> s = process.client.object_as<ServiceHandle>(handle, &access);
  if (!s) {
    result = error::kInvalidHandle;
    return nullptr;
  }
  if ((access & needed) != needed) {
    result = error::kAccessDenied;
    return nullptr;
  }
  return s;
}

}  // namespace

std::uint32_t ServiceManager::open_service(Process& process, void* manager, const std::u16string& name,
                                           std::uint32_t access, void** handle) {
  std::uint32_t result = 0;
  if (!manager_access(process, manager, kManagerConnect, result)) return result;
  if (!valid_name(name)) return error::kInvalidName;
  nt::Registry::KeyRef key;
  if (!NT_SUCCESS(kernel_.registry().open(nullptr, key_path(name), key))) return error::kServiceDoesNotExist;
  if (process.client.handle_count() >= process.limits.handles_per_process) return error::kNoSystemResources;
  // The key's own spelling of the name.
  const std::u16string spelled = spelled_name(kernel_.registry(), key, name);
  {
    std::lock_guard lock(mutex_);
    // Raised before the ServiceHandle exists, because its destructor will lower it. A new entry
    // takes the spelling of the key, not the caller's.
    ++runtime(spelled).handles;
  }
  *handle = process.client.insert(std::make_shared<ServiceHandle>(*this, fold(spelled)), generic(access, kServiceAll));
  return error::kSuccess;
}

std::uint32_t ServiceManager::create_service(Process& process, void* manager, const NewService& s, void** handle) {
  std::uint32_t result = 0;
  if (!manager_access(process, manager, kManagerCreate, result)) return result;
  if (!valid_name(s.name)) return error::kInvalidName;
  if (s.image_path.empty()) return error::kInvalidParameter;
  if (process.client.handle_count() >= process.limits.handles_per_process) return error::kNoSystemResources;
  nt::Registry& registry = kernel_.registry();
  {
    // Held from the checks to the last value written, so two programs creating the same name
    // cannot both find it free.
    std::lock_guard lock(mutex_);
    if (locked_by_other(process.serial)) return error::kServiceDatabaseLocked;
    auto it = services_.find(fold(s.name));
    // Tested before the key, which a marked service still has: the other order would answer that
    // the service exists.
    if (it != services_.end() && it->second->marked) return error::kServiceMarkedForDelete;
    nt::Registry::KeyRef existing;
    if (NT_SUCCESS(registry.open(nullptr, key_path(s.name), existing))) return error::kServiceExists;
    // Relative to "\Registry\Machine", as write_registry_value expects, whereas kServicesKey is
    // the absolute path.
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + utf8_of(s.name);
    RegistryValue image = RegistryValue::String(utf8_of(s.image_path));
    image.type = 2;  // REG_EXPAND_SZ
    // Stops at the first value that cannot be written, and no entry or handle is made then. An
    // empty display name is replaced by the service's name.
    const bool written = write_registry_value(registry, key, "Type", RegistryValue::Dword(s.type)) &&
                         write_registry_value(registry, key, "Start", RegistryValue::Dword(s.start)) &&
                         write_registry_value(registry, key, "ErrorControl", RegistryValue::Dword(s.error_control)) &&
                         write_registry_value(registry, key, "ImagePath", image) &&
                         write_registry_value(registry, key, "Group", RegistryValue::String(utf8_of(s.group))) &&
                         write_registry_value(registry, key, "DisplayName",
                                              RegistryValue::String(utf8_of(s.display_name.empty() ? s.name : s.display_name)));
    if (!written) return error::kNotEnoughMemory;
    Runtime& r = runtime(s.name);
    r.state = kStopped;
    ++r.handles;
  }
  log_.line("service " + utf8_of(s.name) + " created");
  *handle = process.client.insert(std::make_shared<ServiceHandle>(*this, fold(s.name)), generic(s.access, kServiceAll));
  return error::kSuccess;
}

std::uint32_t ServiceManager::query(Process& process, void* service, ServiceStatusInfo& status) {
  std::uint32_t result = 0;
  auto s = service_of(process, service, kServiceQueryStatus, result);
  if (!s) return result;
  std::lock_guard lock(mutex_);
  auto it = services_.find(s->key);
  if (it == services_.end()) return error::kServiceDoesNotExist;
  nt::Registry::KeyRef key;
  std::uint32_t type = 0;
  // The type is read from the key on each query and reported as 0 when the key or the value cannot
  // be read.
  if (NT_SUCCESS(kernel_.registry().open(nullptr, key_path(it->second->name), key))) {
    type = registry_dword(kernel_.registry(), key, u"Type").value_or(0);
  }
  status.type = type;
  status.state = it->second->state;
  status.controls_accepted = it->second->state == kRunning ? 1 : 0;
  return error::kSuccess;
}

std::uint32_t ServiceManager::start(Process& process, void* service) {
  std::uint32_t result = 0;
  auto s = service_of(process, service, kServiceStart, result);
  if (!s) return result;
  std::u16string name;
  {
    std::lock_guard lock(mutex_);
    auto it = services_.find(s->key);
    if (it == services_.end()) return error::kServiceDoesNotExist;
    // Copied out, because start_by_name locks mutex_ itself and must be called after this block
    // has released it.
    name = it->second->name;
  }
  return start_by_name(name, process.serial, false);
}

std::uint32_t ServiceManager::control(Process& process, void* service, std::uint32_t control,
                                      ServiceStatusInfo& status) {
  constexpr std::uint32_t kControlStop = 1;
  std::uint32_t result = 0;
  // Only a stop needs a right of its own; other codes pass with any service handle and are refused
  // further down.
  auto s = service_of(process, service, control == kControlStop ? kServiceStop : 0, result);
  if (!s) return result;
  std::unique_lock lock(mutex_);
  auto it = services_.find(s->key);
  if (it == services_.end()) return error::kServiceDoesNotExist;
  Runtime& r = *it->second;
  // Filled in before the refusals, so that the caller learns the current state along with the
  // error.
  status.type = kKernelDriver;
  status.state = r.state;
  if (control != kControlStop) return error::kInvalidServiceControl;
  if (r.state == kStopped) return error::kServiceNotActive;
  if (r.state == kStopPending || r.starting) return 1061;  // ERROR_SERVICE_CANNOT_ACCEPT_CTRL
  return stop_driver(r, lock, status);
}

// Only marks. The handle used for this call is itself counted, so the deletion comes at the
// earliest when that handle closes, through handle_closed.
std::uint32_t ServiceManager::remove(Process& process, void* service) {
  std::uint32_t result = 0;
  auto s = service_of(process, service, kDelete, result);
  if (!s) return result;
  std::u16string name;
  {
    std::lock_guard lock(mutex_);
    auto it = services_.find(s->key);
    if (it == services_.end()) return error::kServiceDoesNotExist;
    if (it->second->marked) return error::kServiceMarkedForDelete;
    if (locked_by_other(process.serial)) return error::kServiceDatabaseLocked;
    it->second->marked = true;
    name = it->second->name;
  }
  // Kept in the key, so that a machine that goes down first deletes it at its next boot.
  write_registry_value(kernel_.registry(), "SYSTEM\\CurrentControlSet\\Services\\" + utf8_of(name), "DeleteFlag",
                       RegistryValue::Dword(1));
  log_.line("service " + utf8_of(name) + " marked for deletion");
  return error::kSuccess;
}

std::uint32_t ServiceManager::lock(Process& process, void* manager, void** handle) {
  std::uint32_t result = 0;
  if (!manager_access(process, manager, kManagerLock, result)) return result;
  if (process.client.handle_count() >= process.limits.handles_per_process) return error::kNoSystemResources;
  // Made before the holder is known. When the lock is taken already, this object is destroyed
  // after mutex_ is released and changes nothing, as it is not the holder.
  auto object = std::make_shared<LockHandle>(*this);
  {
    std::lock_guard lock(mutex_);
    // A second request from the same process is refused too; the serial only lets that process go
    // on creating, starting and removing services.
    if (lock_holder_ != nullptr) return error::kServiceDatabaseLocked;
    lock_holder_ = object.get();
    lock_process_ = process.serial;
  }
  *handle = process.client.insert(object);
  return error::kSuccess;
}

std::uint32_t ServiceManager::unlock(Process& process, void* handle) {
  if (!process.client.object_as<LockHandle>(handle)) return 158;  // ERROR_NOT_LOCKED
  // Closing the handle is the whole release: the object's destructor calls lock_released.
  process.client.close(handle);
  return error::kSuccess;
}

void ServiceManager::lock_released(const void* lock) {
  std::lock_guard guard(mutex_);
  // A LockHandle that never became the holder is destroyed as well and must not free someone
  // else's lock.
  if (lock_holder_ == lock) {
    lock_holder_ = nullptr;
    lock_process_ = 0;
  }
}

void ServiceManager::handle_closed(const std::u16string& key) {
  std::unique_lock lock(mutex_);
  auto it = services_.find(key);
  if (it == services_.end()) return;
  // The count is unsigned, and lowering it from 0 would wrap round and block the deletion for
  // good.
  if (it->second->handles > 0) --it->second->handles;
  delete_if_due(*it->second, lock);
}

std::vector<ServiceInfo> ServiceManager::list() {
  std::vector<ServiceInfo> out;
  nt::Registry& registry = kernel_.registry();
  nt::Registry::KeyRef services;
  // Without the services key the list is empty.
  if (!NT_SUCCESS(registry.open(nullptr, kServicesKey, services))) return out;
  std::u16string name;
  for (ULONG i = 0; NT_SUCCESS(registry.enum_subkey(services, i, name)); ++i) {
    ServiceInfo info;
    info.name = utf8_of(name);
    // Locked for one service at a time, so the entries may show slightly different moments.
    // Services are listed by their keys; one without an entry in services_ is reported as stopped,
    // unmarked and with 0 handles.
    std::lock_guard lock(mutex_);
    auto it = services_.find(fold(name));
    info.state = it == services_.end() ? kStopped : it->second->state;
    info.marked_for_delete = it != services_.end() && it->second->marked;
    info.open_handles = it == services_.end() ? 0 : it->second->handles;
    out.push_back(info);
  }
  return out;
}

}  // namespace zel44::machine
