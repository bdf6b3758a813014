#pragma once
// The service control manager. Services are the keys under
// "SYSTEM\CurrentControlSet\Services"; the kernel drivers among them are loaded with
// the kernel's driver loader and their entry called with the service key's path. Each
// call answers with a Win32 error (0 on success). Handles of the manager, of services
// and of the database lock live in the calling process's handle table, so that the
// end of a process closes them and releases its lock.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/console_log.h"
#include "platform/machine/control.h"
#include "platform/machine/process.h"
#include "platform/nt/driver_loader.h"
#include "platform/nt/kernel.h"

namespace zel44::machine {

struct ServiceStatusInfo {
  std::uint32_t type = 0;
  std::uint32_t state = 0;
  std::uint32_t controls_accepted = 0;
};

struct NewService {
  std::u16string name;
  std::u16string display_name;
  std::uint32_t access = 0;
  std::uint32_t type = 0;
  std::uint32_t start = 0;
  std::uint32_t error_control = 0;
  std::u16string image_path;
  std::u16string group;
};

class ServiceManager {
 public:
  static constexpr std::uint32_t kStopped = 1;
  static constexpr std::uint32_t kStopPending = 3;
  static constexpr std::uint32_t kRunning = 4;

  ServiceManager(nt::Kernel& kernel, ConsoleLog& log);
  ~ServiceManager();

  // At boot: the keys of services marked for deletion go; then every kernel driver with
  // start type boot, system or automatic is started (a failure is logged and the boot
  // goes on).
  void delete_marked();
  void start_boot_services();
  // At shutdown, once the processes are gone: every running service is stopped.
  void stop_all();

  std::uint32_t open_manager(Process& process, std::uint32_t access, void** handle);
  std::uint32_t open_service(Process& process, void* manager, const std::u16string& name, std::uint32_t access,
                             void** handle);
  std::uint32_t create_service(Process& process, void* manager, const NewService& service, void** handle);
  std::uint32_t query(Process& process, void* service, ServiceStatusInfo& status);
  std::uint32_t start(Process& process, void* service);
  std::uint32_t control(Process& process, void* service, std::uint32_t control, ServiceStatusInfo& status);
  std::uint32_t remove(Process& process, void* service);
  std::uint32_t lock(Process& process, void* manager, void** lock);
  std::uint32_t unlock(Process& process, void* lock);

  std::vector<ServiceInfo> list();

  struct Runtime;
  // Called by the handle objects.
  void handle_closed(const std::u16string& key);
  void lock_released(const void* lock);

 private:
  struct Job {
    std::function<void()> run;
  };
  std::uint32_t start_by_name(const std::u16string& name, std::uint32_t process_serial, bool at_boot);
  std::uint32_t stop_driver(Runtime& service, std::unique_lock<std::mutex>& lock, ServiceStatusInfo& status);
  void unload(const std::u16string& key);
  void delete_if_due(Runtime& service, std::unique_lock<std::mutex>& lock);
  Runtime& runtime(const std::u16string& name);  // mutex_ held
  bool locked_by_other(std::uint32_t process_serial) const;  // mutex_ held
  std::u16string key_path(const std::u16string& name) const;
  void post(std::function<void()> job);
  void worker();

  nt::Kernel& kernel_;
  ConsoleLog& log_;
  std::mutex mutex_;  // guards everything below
  std::map<std::u16string, std::unique_ptr<Runtime>> services_;  // by folded name
  const void* lock_holder_ = nullptr;
  std::uint32_t lock_process_ = 0;
  std::condition_variable jobs_cv_;
  std::deque<std::pair<std::function<void()>, std::uint64_t>> jobs_;  // each with its busy share
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace zel44::machine
