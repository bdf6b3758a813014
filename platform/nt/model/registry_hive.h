#pragma once
// The registry's persistent store: a SQLite database, WAL journal, one
// transaction per change. Names are kept as given; each value also keeps its
// folded name, which makes it unique within its key.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/nt/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nt {

class RegistryHive {
 public:
  explicit RegistryHive(const std::filesystem::path& path);  // throws when the file cannot be opened
  ~RegistryHive();
  RegistryHive(const RegistryHive&) = delete;
  RegistryHive& operator=(const RegistryHive&) = delete;

  struct KeyRow {
    std::int64_t id;
    std::int64_t parent;
    std::u16string name;
  };
  struct ValueRow {
    std::int64_t key;
    std::u16string name;
    ULONG type;
    std::vector<std::uint8_t> data;
    std::int64_t order;
  };
  // Keys come parents first; values in their order within each key.
  void load(const std::function<void(const KeyRow&)>& key, const std::function<void(const ValueRow&)>& value);

  // 0 on failure.
  std::int64_t insert_key(std::int64_t parent, std::u16string_view name);
  bool put_value(std::int64_t key, std::u16string_view name, std::u16string_view folded, ULONG type,
                 const std::vector<std::uint8_t>& data, std::int64_t order);
  bool delete_value(std::int64_t key, std::u16string_view folded);
  bool delete_key(std::int64_t key);

 private:
  bool exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);

  sqlite3* db_ = nullptr;
};

}  // namespace nt
