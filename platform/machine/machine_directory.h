#pragma once
// The machine directory: the registry hive, the Windows directory (what "\SystemRoot"
// stands for, with Zel44mix.ini), its System32 (the system directory, with drivers\),
// the socket and the logs. A program finds its machine by ZEL44_MACHINE, else by the
// default directory.
#include <filesystem>
#include <string>

#include "platform/machine/control.h"

namespace zel44::machine {

// $XDG_STATE_HOME/zel44/machine, or ~/.local/state/zel44/machine.
std::filesystem::path default_machine_directory();

// The environment variable a program finds its machine by.
inline constexpr const char* kMachineEnvironment = "ZEL44_MACHINE";

class MachineDirectory {
 public:
  explicit MachineDirectory(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path windows() const { return root_ / "Windows"; }
  std::filesystem::path system() const { return windows() / "System32"; }
  std::filesystem::path drivers() const { return system() / "drivers"; }
  std::filesystem::path socket() const { return root_ / "machine.sock"; }
  std::filesystem::path hive() const { return root_ / "registry.hive"; }
  std::filesystem::path lock() const { return root_ / "machine.lock"; }
  std::filesystem::path logs() const { return root_ / "logs"; }
  std::filesystem::path console_log() const { return logs() / "console.log"; }
  std::filesystem::path desktop_log() const { return logs() / "desktop.log"; }

  // Creates what is missing, the root with mode 0700.
  void create() const;

  // Test and installer support, for a machine that is not running: copies a file into
  // the system directory ("Zel44dp.rbt", "drivers/Zel44.SYS"), writes a registry
  // value into the hive, and writes a kernel driver's service key (Type 1, the given
  // Start, ErrorControl 1, the ImagePath, Group "Base").
  void install(const std::filesystem::path& file, const std::string& relative_name) const;
  void set_value(const std::string& key, const std::string& name, const RegistryValue& value) const;
  void add_service(const std::string& name, const std::string& image_path, std::uint32_t start = 1) const;

 private:
  std::filesystem::path root_;
};

}  // namespace zel44::machine
