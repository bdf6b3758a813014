#pragma once
// The registry: keys and values under "\Registry\Machine" and
// "\Registry\User", names matched without regard to case, subkeys and values
// enumerated in the order they were made.
//
// Persistent keys and their values live in a hive, a SQLite database in WAL
// mode in which every change is one transaction: a machine killed at any
// moment finds every committed change at its next start. Volatile keys live in
// memory only and vanish with the kernel instance (a reboot); a volatile key
// may only have volatile subkeys. Without a hive path everything lives in
// memory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nt/status_codes.h"

namespace nt {

class RegistryHive;

class Registry {
 public:
  struct Key;
  using KeyRef = std::shared_ptr<Key>;

  explicit Registry(const std::filesystem::path& hive);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Paths are absolute ("\Registry\Machine\...") when `root` is null, else
  // relative to `root`.
  NTSTATUS open(const KeyRef& root, std::u16string_view path, KeyRef& out);
  // Creates the last component (its parent must exist) or opens it.
  NTSTATUS create(const KeyRef& root, std::u16string_view path, bool is_volatile, KeyRef& out,
                  bool* created = nullptr);
  // Creates every missing component of an absolute path.
  NTSTATUS create_path(std::u16string_view path, bool is_volatile);

  NTSTATUS set_value(const KeyRef& key, std::u16string_view name, ULONG type, const void* data, ULONG size);
  NTSTATUS query_value(const KeyRef& key, std::u16string_view name, ULONG& type, std::vector<std::uint8_t>& data);
  // STATUS_NO_MORE_ENTRIES past the last.
  NTSTATUS enum_value(const KeyRef& key, ULONG index, std::u16string& name, ULONG& type,
                      std::vector<std::uint8_t>& data);
  NTSTATUS enum_subkey(const KeyRef& key, ULONG index, std::u16string& name);
  NTSTATUS delete_value(const KeyRef& key, std::u16string_view name);
  // The key must have no subkeys. Handles to it stay valid but reach a deleted key.
  NTSTATUS delete_key(const KeyRef& key);

  bool is_volatile(const KeyRef& key);
  std::u16string path_of(const KeyRef& key);
  bool persistent() const { return hive_ != nullptr; }

 private:
  Key* find_child(Key& parent, std::u16string_view name);  // mutex_ held
  NTSTATUS walk(const KeyRef& root, std::u16string_view path, KeyRef& parent, std::u16string& last);
  void load();

  std::mutex mutex_;
  std::unique_ptr<RegistryHive> hive_;
  KeyRef root_;
};

}  // namespace nt
