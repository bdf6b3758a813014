/*
 * Chooses where a machine lives, makes its directory tree and fills it before a boot. install()
 * and set_value() call create() first, so they also work on a directory that does not exist yet,
 * and add_service() is built from set_value().
 */
#include "platform/machine/machine_directory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/machine/registry_access.h"
#include "platform/nt/registry.h"

namespace zel44::machine {

std::filesystem::path default_machine_directory() {
  // An empty variable counts as unset, here and for HOME. /tmp is used only when neither gives a
  // path.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "zel44" / "machine";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "state" / "zel44" / "machine";
  }
  return std::filesystem::path("/tmp") / "zel44" / "machine";
}

MachineDirectory::MachineDirectory(std::filesystem::path root) : root_(std::move(root)) {}

void MachineDirectory::create() const {
  std::error_code error;
  // Only a root made here gets mode 0700; one that exists keeps its mode.
  if (!std::filesystem::exists(root_)) {
    std::filesystem::create_directories(root_, error);
    if (error) throw std::runtime_error("cannot make the machine directory " + root_.string() + ": " + error.message());
    ::chmod(root_.c_str(), 0700);
  }
  // Directories already there are no error, so create() can be repeated.
  for (const std::filesystem::path& dir : {windows(), system(), drivers(), logs()}) {
    std::filesystem::create_directories(dir, error);
    if (error) throw std::runtime_error("cannot make " + dir.string() + ": " + error.message());
  }
}

void MachineDirectory::install(const std::filesystem::path& file, const std::string& relative_name) const {
  create();
  const std::filesystem::path target = system() / relative_name;
  // relative_name may contain directories, such as drivers/.
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing);
  // Carries over the execute permission, which the log-on checks before it starts a program.
  std::filesystem::permissions(target, std::filesystem::status(file).permissions());
}

void MachineDirectory::set_value(const std::string& key, const std::string& name, const RegistryValue& value) const {
  create();
  // Opened for this one write and closed on return.
  nt::Registry registry(hive());
  if (!write_registry_value(registry, key, name, value)) {
    throw std::runtime_error("cannot write " + key + "\\" + name + " into " + hive().string());
  }
}

void MachineDirectory::add_service(const std::string& name, const std::string& image_path, std::uint32_t start) const {
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + name;
  // Each value is written by itself, so a failure midway throws and leaves the earlier ones in the
  // hive.
  set_value(key, "Type", RegistryValue::Dword(1));
  set_value(key, "Start", RegistryValue::Dword(start));
  set_value(key, "ErrorControl", RegistryValue::Dword(1));
  set_value(key, "ImagePath", RegistryValue::String(image_path));
  set_value(key, "Group", RegistryValue::String("Base"));
}

}  // namespace zel44::machine
