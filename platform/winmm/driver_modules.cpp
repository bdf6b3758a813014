#include "platform/winmm/driver_modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/winmm/driver_files.h"
#include "platform/winmm/handle_values.h"

namespace winmm {

namespace {

// The drivers32 values of the wave drivers, in the order they are loaded.
constexpr const char* kWaveValueNames[] = {"wave",  "wave1", "wave2", "wave3", "wave4",
                                           "wave5", "wave6", "wave7", "wave8", "wave9"};

void log_skip(const char* value, const std::string& file, const char* why) {
  std::fprintf(stderr, "winmm: drivers32 value \"%s\" = \"%s\" skipped: %s\n", value, file.c_str(), why);
}

template <typename Function>
Function find_entry(void* library, const char* name) {
  void* entry = dlsym(library, name);
  return reinterpret_cast<Function>(entry);
}

void orderly_end() { DriverModules::instance().end_of_process(); }

}  // namespace

DriverModules& DriverModules::instance() {
  // Never destroyed: the orderly end runs from atexit and the modules' own threads may
  // still call back into it while the process goes down.
  static DriverModules* modules = new DriverModules();
  return *modules;
}

const WaveDeviceTable& DriverModules::devices() const {
  static const WaveDeviceTable kNone;
  if (!ready_.load(std::memory_order_acquire) || ended_.load(std::memory_order_acquire)) return kNone;
  return devices_;
}

bool DriverModules::ended() const { return ended_.load(std::memory_order_acquire); }

void DriverModules::load_wave_drivers() {
  if (ready_.load(std::memory_order_acquire)) return;
  std::lock_guard loader(loader_);
  // A driver that calls back into the multimedia system while it loads finds no wave
  // devices yet.
  if (ready_.load(std::memory_order_relaxed) || scanning_ || ended()) return;
  scanning_ = true;
  // The files already tried by an earlier value, loaded or refused: each is tried once.
  std::vector<std::pair<dev_t, ino_t>> tried;
  for (const char* value : kWaveValueNames) {
    const auto file = drivers32_value(value);
    if (!file || file->empty()) continue;
    const auto path = find_system_file(*file);
    if (!path) {
      log_skip(value, *file, "no such file in the system directory");
      continue;
    }
    struct stat info {};
    if (stat(path->c_str(), &info) != 0) {
      log_skip(value, *file, "the file cannot be read");
      continue;
    }
    const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
    if (std::find(tried.begin(), tried.end(), identity) != tried.end()) {
      // Another value names this module again: it is loaded and its devices counted once.
      std::fprintf(stderr, "winmm: drivers32 value \"%s\" = \"%s\" names the same driver as an earlier value\n", value,
                   file->c_str());
      continue;
    }
    tried.push_back(identity);
    const auto load_handle = reinterpret_cast<HDRVR>(new_handle_value());
    auto module = load(*path, load_handle);
    if (module == nullptr) {
      log_skip(value, *file, "not loaded");
      continue;
    }
    {
      std::lock_guard lock(module->lock);
      if (module->wod_message != nullptr) module->outputs = module->wod_message(0, WODM_GETNUMDEVS, 0, 0, 0);
      if (module->wid_message != nullptr) module->inputs = module->wid_message(0, WIDM_GETNUMDEVS, 0, 0, 0);
    }
    module->users = 1;  // the wave devices, until the process ends
    for (UINT i = 0; i < module->outputs; ++i) devices_.outputs.push_back({module, i});
    for (UINT i = 0; i < module->inputs; ++i) devices_.inputs.push_back({module, i});
  }
  scanning_ = false;
  ready_.store(true, std::memory_order_release);
}

std::shared_ptr<DriverModule> DriverModules::find_loaded(dev_t device, ino_t inode) const {
  for (const auto& module : modules_) {
    if (module->file_device == device && module->file_inode == inode && !module->freed) return module;
  }
  return nullptr;
}

std::shared_ptr<DriverModule> DriverModules::acquire(const std::string& path, HDRVR load_handle) {
  std::lock_guard loader(loader_);
  if (ended()) return nullptr;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return nullptr;
  if (auto module = find_loaded(info.st_dev, info.st_ino)) return module;
  return load(path, load_handle);
}

std::shared_ptr<DriverModule> DriverModules::load(const std::string& path, HDRVR load_handle) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return nullptr;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "winmm: driver \"%s\" cannot be loaded: %s\n", path.c_str(), why != nullptr ? why : "");
    return nullptr;
  }
  auto module = std::make_shared<DriverModule>();
  module->path = path;
  module->file_device = info.st_dev;
  module->file_inode = info.st_ino;
  module->library = library;
  module->driver_proc = find_entry<DRIVERPROC>(library, "DriverProc");
  module->wod_message = find_entry<WAVEMESSAGEPROC>(library, "wodMessage");
  module->wid_message = find_entry<WAVEMESSAGEPROC>(library, "widMessage");
  module->load_handle = load_handle;
  if (module->driver_proc == nullptr) {
    std::fprintf(stderr, "winmm: driver \"%s\" exports no DriverProc\n", path.c_str());
    dlclose(library);
    return nullptr;
  }
  {
    std::lock_guard lock(module->lock);
    if (module->driver_proc(0, load_handle, DRV_LOAD, 0, 0) == 0) {
      std::fprintf(stderr, "winmm: driver \"%s\" refused DRV_LOAD\n", path.c_str());
      dlclose(library);
      return nullptr;
    }
    // The answer (0, 1 or 2: a restart is needed) is the installer's business.
    module->driver_proc(0, load_handle, DRV_ENABLE, 0, 0);
  }
  module->dev_node = next_dev_node_++;
  modules_.push_back(module);
  // After the module's own static objects exist, so the orderly end runs before they
  // are destroyed; and after the connection to the machine exists (the registry was
  // read), so it runs while the connection is still there.
  std::atexit(orderly_end);
  return module;
}

void DriverModules::add_user(DriverModule& module) {
  std::lock_guard loader(loader_);
  ++module.users;
}

void DriverModules::release_user(DriverModule& module) {
  std::lock_guard loader(loader_);
  if (--module.users == 0) unload(module);
}

void DriverModules::drop_if_unused(DriverModule& module) {
  std::lock_guard loader(loader_);
  if (module.users == 0) unload(module);
}

void DriverModules::unload(DriverModule& module) {
  if (module.freed) return;
  {
    std::lock_guard lock(module.lock);
    module.driver_proc(0, module.load_handle, DRV_DISABLE, 0, 0);
    module.driver_proc(0, module.load_handle, DRV_FREE, 0, 0);
  }
  module.freed = true;
  dlclose(module.library);
  module.library = nullptr;
  std::erase_if(modules_, [&](const auto& m) { return m.get() == &module; });
}

void DriverModules::end_of_process() {
  std::lock_guard loader(loader_);
  if (ended()) return;
  ended_.store(true, std::memory_order_release);
  // The modules stay mapped: the process is ending, and their own static objects are
  // destroyed after this.
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    DriverModule& module = **it;
    std::lock_guard lock(module.lock);
    module.driver_proc(0, module.load_handle, DRV_DISABLE, 0, 0);
    module.driver_proc(0, module.load_handle, DRV_FREE, 0, 0);
    module.freed = true;
  }
}

int WaveOutputModuleLockWaiters(UINT device) {
  const auto& outputs = DriverModules::instance().devices().outputs;
  return device < outputs.size() ? outputs[device].module->lock.waiters() : 0;
}

}  // namespace winmm
