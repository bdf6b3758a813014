/*
 * Keeps a tree of registry keys and their values in one SQLite database, reached through a single
 * connection that the object owns. The constructor opens the file and creates both tables if they
 * are absent, throwing if either step fails. After that, load streams the stored rows to two
 * callbacks, and the other public operations each write one change straight through. Failures
 * after construction come back as false or 0, not as exceptions.
 */
#include "platform/nt/model/registry_hive.h"

#include <sqlite3.h>

#include <stdexcept>

namespace nt {
namespace {

// Prepared statements are finalised on every path.
struct Statement {
  sqlite3_stmt* s = nullptr;
  // Finalising a null statement does nothing, so a failed prepare needs no special case here.
  ~Statement() { sqlite3_finalize(s); }
};

void bind_text(sqlite3_stmt* s, int index, std::u16string_view text) {
  // SQLite wants a length in bytes, hence the doubling. SQLITE_TRANSIENT makes it copy the text,
  // so the view may die before the step.
  sqlite3_bind_text16(s, index, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
}

std::u16string column_text(sqlite3_stmt* s, int index) {
  // The text must be fetched before its size: this call may convert the column to UTF-16, and the
  // byte count has to describe the converted form.
  const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(s, index));
  const int bytes = sqlite3_column_bytes16(s, index);
  return p == nullptr ? std::u16string() : std::u16string(p, static_cast<std::size_t>(bytes / 2));
}

}  // namespace

RegistryHive::RegistryHive(const std::filesystem::path& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open can still hand back a connection that carries the error text. The message is
    // copied before the close, which would free it.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the registry hive " + path.string() + ": " + message);
  }
  // A statement that meets another connection's lock retries for up to 5000 ms before it fails.
  sqlite3_busy_timeout(db_, 5000);
  // WAL with NORMAL synchronisation: a committed transaction survives the
  // death of the process that wrote it.
  if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
      !exec("CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL)") ||
      !exec("CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, folded TEXT NOT NULL, name TEXT NOT NULL, "
            "type INTEGER NOT NULL, data BLOB, ord INTEGER NOT NULL, PRIMARY KEY(key, folded))")) {
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot prepare the registry hive " + path.string() + ": " + message);
  }
}

RegistryHive::~RegistryHive() { sqlite3_close(db_); }

bool RegistryHive::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

sqlite3_stmt* RegistryHive::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
  return s;
}

// Delivers the keys before the values, so a receiver can already know the key a value belongs to.
// Values arrive grouped by key and, within it, in ascending ord.
void RegistryHive::load(const std::function<void(const KeyRow&)>& key,
                        const std::function<void(const ValueRow&)>& value) {
  Statement keys{prepare("SELECT id, parent, name FROM keys ORDER BY id")};
  while (keys.s && sqlite3_step(keys.s) == SQLITE_ROW) {
    key(KeyRow{sqlite3_column_int64(keys.s, 0), sqlite3_column_int64(keys.s, 1), column_text(keys.s, 2)});
  }
  Statement values{prepare("SELECT key, name, type, data, ord FROM vals ORDER BY key, ord")};
  while (values.s && sqlite3_step(values.s) == SQLITE_ROW) {
    // The blob pointer lasts only until the next step, so the bytes are copied into a vector. A
    // zero-length blob reads as null and becomes an empty vector.
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(values.s, 3));
    const int bytes = sqlite3_column_bytes(values.s, 3);
    value(ValueRow{sqlite3_column_int64(values.s, 0), column_text(values.s, 1),
                   static_cast<ULONG>(sqlite3_column_int64(values.s, 2)),
                   blob ? std::vector<std::uint8_t>(blob, blob + bytes) : std::vector<std::uint8_t>{},
                   sqlite3_column_int64(values.s, 4)});
  }
}

// Returns the new row's id, or 0 on failure; SQLite numbers these rows from 1.
std::int64_t RegistryHive::insert_key(std::int64_t parent, std::u16string_view name) {
  Statement s{prepare("INSERT INTO keys(parent, name) VALUES(?, ?)")};
  if (!s.s) return 0;
  sqlite3_bind_int64(s.s, 1, parent);
  bind_text(s.s, 2, name);
  if (sqlite3_step(s.s) != SQLITE_DONE) return 0;
  return sqlite3_last_insert_rowid(db_);
}

// The folded name identifies the value, so a rewrite may change the spelling in name. An existing
// row keeps its ord: a value stored with 3 and rewritten with order 9 stays at 3.
bool RegistryHive::put_value(std::int64_t key, std::u16string_view name, std::u16string_view folded, ULONG type,
                             const std::vector<std::uint8_t>& data, std::int64_t order) {
  Statement s{prepare(
      "INSERT INTO vals(key, folded, name, type, data, ord) VALUES(?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(key, folded) DO UPDATE SET name = excluded.name, type = excluded.type, data = excluded.data")};
  if (!s.s) return false;
  sqlite3_bind_int64(s.s, 1, key);
  bind_text(s.s, 2, folded);
  bind_text(s.s, 3, name);
  sqlite3_bind_int64(s.s, 4, type);
  sqlite3_bind_blob(s.s, 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.s, 6, order);
  return sqlite3_step(s.s) == SQLITE_DONE;
}

// Deleting a value that is not there also returns true, since the statement still completes.
bool RegistryHive::delete_value(std::int64_t key, std::u16string_view folded) {
  Statement s{prepare("DELETE FROM vals WHERE key = ? AND folded = ?")};
  if (!s.s) return false;
  sqlite3_bind_int64(s.s, 1, key);
  bind_text(s.s, 2, folded);
  return sqlite3_step(s.s) == SQLITE_DONE;
}

// Removes the key's values and its own row in one transaction, so neither goes without the other.
// Rows naming this key as parent are left alone.
bool RegistryHive::delete_key(std::int64_t key) {
  if (!exec("BEGIN IMMEDIATE")) return false;
  Statement values{prepare("DELETE FROM vals WHERE key = ?")};
  Statement keys{prepare("DELETE FROM keys WHERE id = ?")};
  bool ok = values.s && keys.s;
  if (ok) {
    sqlite3_bind_int64(values.s, 1, key);
    sqlite3_bind_int64(keys.s, 1, key);
    ok = sqlite3_step(values.s) == SQLITE_DONE && sqlite3_step(keys.s) == SQLITE_DONE;
  }
  if (!ok) {
    exec("ROLLBACK");
    return false;
  }
  return exec("COMMIT");
}

}  // namespace nt
