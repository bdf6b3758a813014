#pragma once
// The driver modules of a process and their life cycle.
//
// A module is one file of the system directory, loaded with dlopen once however many
// drivers32 values or OpenDriver calls name it, in whatever letter case. Its first load
// sends DRV_LOAD (0 drops it again, without DRV_FREE) and DRV_ENABLE, once per process;
// a wave driver (named by a drivers32 "wave" value) is then asked its device counts
// once. Users: the wave devices (one user until the process ends) and every open
// driver handle; when the last one goes, DRV_DISABLE, DRV_FREE and dlclose. An orderly
// end of the process (return from main, exit) sends DRV_DISABLE and DRV_FREE to every
// module still loaded; a killed process sends nothing.
//
// Locks: the loader lock (re-entrant, process-wide) around every load and unload, the
// drivers32 scan, OpenDriver and CloseDriver; each module's own lock (re-entrant)
// around DRV_ENABLE, DRV_DISABLE, DRV_INSTALL, DRV_REMOVE, the wave opens and closes
// and GETNUMDEVS, the messages that change a driver's tables. Order: loader, then
// module. The other messages take neither.
#include <mmddk.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/winmm/thread_blocking.h"

namespace winmm {

struct DriverModule {
  std::string path;
  dev_t file_device = 0;  // the file's identity: one module per file
  ino_t file_inode = 0;
  void* library = nullptr;
  DRIVERPROC driver_proc = nullptr;
  WAVEMESSAGEPROC wod_message = nullptr;
  WAVEMESSAGEPROC wid_message = nullptr;
  // The handle that DRV_LOAD went with; DRV_ENABLE, DRV_DISABLE and DRV_FREE go with it.
  HDRVR load_handle = nullptr;
  DWORD_PTR dev_node = 0;  // non-zero, one per module: WAVEOPENDESC's dnDevNode
  UINT outputs = 0;        // asked once at load (wave drivers only)
  UINT inputs = 0;
  IdleRecursiveMutex lock;  // the module's lock (see above)
  int users = 0;            // under the loader lock
  bool freed = false;       // DRV_FREE sent; under the loader lock
};

// The wave devices of the process, numbered driver after driver in load order.
struct WaveDevice {
  std::shared_ptr<DriverModule> module;
  UINT local_id;
};
struct WaveDeviceTable {
  std::vector<WaveDevice> outputs;
  std::vector<WaveDevice> inputs;
};

class DriverModules {
 public:
  static DriverModules& instance();

  // Loads the wave drivers of the drivers32 values "wave", "wave1" ... "wave9" (in that
  // order, names without case), once per process; later calls return at once. A value
  // naming a missing file or a module without DriverProc is skipped, and logged.
  void load_wave_drivers();
  // The wave devices; empty before the wave drivers are loaded and after the end.
  const WaveDeviceTable& devices() const;

  // The module of the file at path, loading it (with DRV_LOAD and DRV_ENABLE, sent
  // with load_handle) when it is not loaded yet; null when it cannot be. The caller
  // holds the loader lock and adds itself as a user (add_user) or, when it does not
  // (its DRV_OPEN failed), calls drop_if_unused.
  std::shared_ptr<DriverModule> acquire(const std::string& path, HDRVR load_handle);
  void add_user(DriverModule& module);
  // Takes a user away; the last one's going unloads the module.
  void release_user(DriverModule& module);
  void drop_if_unused(DriverModule& module);

  IdleRecursiveMutex& loader_lock() { return loader_; }
  // True once the process's orderly end has sent its DRV_FREE messages.
  bool ended() const;

  // The orderly end (registered with atexit after every new load, so that it runs
  // before the static objects of the modules and of the connection go).
  void end_of_process();

 private:
  DriverModules() = default;
  std::shared_ptr<DriverModule> find_loaded(dev_t device, ino_t inode) const;
  std::shared_ptr<DriverModule> load(const std::string& path, HDRVR load_handle);
  void unload(DriverModule& module);

  IdleRecursiveMutex loader_;
  std::vector<std::shared_ptr<DriverModule>> modules_;  // load order; under loader_
  WaveDeviceTable devices_;                             // written once, before ready_
  DWORD_PTR next_dev_node_ = 1;
  bool scanning_ = false;
  std::atomic<bool> ready_{false};
  std::atomic<bool> ended_{false};
};

// For tests: the threads waiting for the lock of the module of wave output `device`.
int WaveOutputModuleLockWaiters(UINT device);

}  // namespace winmm
