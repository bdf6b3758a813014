#pragma once
// The driver loader: loads a driver image (a shared object) with dlopen, calls
// its exported DriverEntry with a fresh driver object and the service key
// path, and unloads it again through its unload routine.
//
// A driver whose entry fails is not loaded, and its unload routine is never
// called. A driver is not unloaded while any file object on its devices is
// open (STATUS_CANNOT_DELETE), nor without an unload routine
// (STATUS_INVALID_DEVICE_REQUEST). After a failed entry and after an unload the
// verifier checks what the driver left behind: devices, symbolic links to
// them, connected interrupts, queued DPCs and work items, handles and pool
// blocks that its own code made.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/nt/io.h"

namespace nt {

struct DriverRecord;

class DriverLoader {
 public:
  class Driver;

  DriverLoader();
  ~DriverLoader();
  DriverLoader(const DriverLoader&) = delete;
  DriverLoader& operator=(const DriverLoader&) = delete;

  // STATUS_DRIVER_UNABLE_TO_LOAD when the image cannot be loaded or exports no
  // DriverEntry (the reason is in last_error()); else the entry's status.
  NTSTATUS load(const std::filesystem::path& image, std::u16string_view service_key_path, Driver** out);
  NTSTATUS unload(Driver* driver);

  PDRIVER_OBJECT driver_object(Driver* driver);
  // New opens of the driver's devices are refused from now on; `closed` runs once the
  // last file object of its devices has closed (at once when none is open). The
  // driver stays loaded: its unload is the caller's, once it may.
  void stop_opens(Driver* driver, std::function<void()> closed);
  bool has_open_files(Driver* driver);
  // A symbol the image exports (a test driver's hooks), or null.
  void* symbol(Driver* driver, const char* name);
  std::string last_error() const;

 private:
  void check_left_behind(Driver& driver, const char* when);

  mutable std::mutex mutex_;
  std::map<Driver*, std::unique_ptr<Driver>> drivers_;
  std::string last_error_;
};

}  // namespace nt
