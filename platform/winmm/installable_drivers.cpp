// OpenDriver, SendDriverMessage, CloseDriver and DefDriverProc: the installable-driver
// handles of a process.
#include <mmddk.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/winmm/driver_files.h"
#include "platform/winmm/driver_modules.h"
#include "platform/winmm/handle_gate.h"
#include "platform/winmm/handle_values.h"

namespace winmm {

namespace {

struct DriverHandle {
  DWORD_PTR value = 0;
  std::shared_ptr<DriverModule> module;
  DWORD_PTR driver_id = 0;  // DRV_OPEN's answer
  HandleGate gate;
};

class DriverHandles {
 public:
  void add(const std::shared_ptr<DriverHandle>& handle) {
    std::lock_guard lock(mutex_);
    handles_.emplace(handle->value, handle);
  }
  std::shared_ptr<DriverHandle> find(HDRVR value) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(reinterpret_cast<DWORD_PTR>(value));
    return it == handles_.end() ? nullptr : it->second;
  }
  void remove(DWORD_PTR value) {
    std::lock_guard lock(mutex_);
    handles_.erase(value);
  }

 private:
  std::mutex mutex_;  // protects handles_
  std::unordered_map<DWORD_PTR, std::shared_ptr<DriverHandle>> handles_;
};

DriverHandles& driver_handles() {
  static DriverHandles* handles = new DriverHandles();
  return *handles;
}

// The messages that change a driver's tables run under its module's lock.
bool takes_module_lock(UINT msg) {
  return msg == DRV_ENABLE || msg == DRV_DISABLE || msg == DRV_INSTALL || msg == DRV_REMOVE;
}

}  // namespace

}  // namespace winmm

extern "C" HDRVR OpenDriver(LPCWSTR lpDriverName, LPCWSTR lpSectionName, LPARAM lParam2) {
  using namespace winmm;
  DriverModules& modules = DriverModules::instance();
  modules.load_wave_drivers();
  const std::string name = to_utf8(lpDriverName);
  if (name.empty()) return nullptr;
  std::string file = name;
  if (lpSectionName == nullptr || same_name(to_utf8(lpSectionName), "drivers32")) {
    if (auto value = drivers32_value(name)) file = *value;
  }
  const auto path = find_system_file(file);
  if (!path) return nullptr;

  std::lock_guard loader(modules.loader_lock());
  auto handle = std::make_shared<DriverHandle>();
  handle->value = new_handle_value();
  const auto hdrvr = reinterpret_cast<HDRVR>(handle->value);
  handle->module = modules.acquire(*path, hdrvr);
  if (handle->module == nullptr) return nullptr;
  // The handle is valid while the driver answers DRV_OPEN: it may send itself messages.
  driver_handles().add(handle);
  const LRESULT id = handle->module->driver_proc(0, hdrvr, DRV_OPEN, 0, lParam2);
  if (id == 0) {
    driver_handles().remove(handle->value);
    modules.drop_if_unused(*handle->module);
    return nullptr;
  }
  handle->driver_id = static_cast<DWORD_PTR>(id);
  modules.add_user(*handle->module);
  return hdrvr;
}

extern "C" LRESULT SendDriverMessage(HDRVR hDriver, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  using namespace winmm;
  const auto handle = driver_handles().find(hDriver);
  if (handle == nullptr) return 0;
  GateCall call(handle->gate);
  if (!call || DriverModules::instance().ended()) return 0;
  DriverModule& module = *handle->module;
  if (takes_module_lock(msg)) {
    std::lock_guard lock(module.lock);
    return module.driver_proc(handle->driver_id, hDriver, msg, lParam1, lParam2);
  }
  return module.driver_proc(handle->driver_id, hDriver, msg, lParam1, lParam2);
}

extern "C" LRESULT CloseDriver(HDRVR hDriver, LPARAM lParam1, LPARAM lParam2) {
  using namespace winmm;
  const auto handle = driver_handles().find(hDriver);
  if (handle == nullptr) return 0;
  if (handle->gate.begin_close() != HandleGate::CloseStart::kStarted) return 0;
  DriverModules& modules = DriverModules::instance();
  LRESULT result = 0;
  {
    std::lock_guard loader(modules.loader_lock());
    if (!modules.ended()) {
      result = handle->module->driver_proc(handle->driver_id, hDriver, DRV_CLOSE, lParam1, lParam2);
    }
    driver_handles().remove(handle->value);
    if (!modules.ended()) modules.release_user(*handle->module);
  }
  handle->gate.end_close(true);
  return result;
}

extern "C" LRESULT DefDriverProc(DWORD_PTR /*dwDriverIdentifier*/, HDRVR /*hdrvr*/, UINT /*uMsg*/, LPARAM /*lParam1*/,
                                 LPARAM /*lParam2*/) {
  return 0;
}
