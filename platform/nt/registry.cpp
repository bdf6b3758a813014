/*
 * Keeps the registry as a tree of keys in memory and, when a hive is given, writes changes to
 * persistent keys through to it. The constructor loads the stored rows and then makes sure Machine
 * and User exist. Opening and creating share one path walk, which finds the parent of the last
 * component; the value and enumeration calls then work on the key reference it led to. Changes go
 * to the hive first and to memory only if that succeeded, so the two agree after a failure. Public
 * operations take the mutex, which is not recursive, so they must not call one another while
 * holding it.
 */
#include "platform/nt/registry.h"

#include <algorithm>
#include <map>

#include "platform/nt/model/registry_hive.h"
#include "platform/nt/model/strings.h"

namespace nt {

// A node of the tree. Subkeys are owned through shared references while the parent is a bare
// pointer, which avoids an ownership cycle. The pointer stays good while the key is attached,
// because a key with subkeys cannot be deleted.
struct Registry::Key {
  struct Value {
    std::u16string name;
    ULONG type;
    std::vector<std::uint8_t> data;
    // Assigned once when the value is first made and stored with it; overwriting the value keeps
    // it.
    std::int64_t order;
  };

  std::u16string name;
  Key* parent = nullptr;
  bool is_volatile = false;
  bool deleted = false;
  std::int64_t id = 0;  // hive row; 0 for volatile keys and without a hive
  std::vector<KeyRef> subkeys;
  std::vector<Value> values;
  // One more than the highest order in use so far: after loading orders 1, 2 and 5 it is 6.
  std::int64_t next_order = 1;

  // The pointer goes into the values vector, so it is good only until a value is added or removed,
  // and only under the registry's mutex.
  Value* value(std::u16string_view value_name) {
    for (Value& v : values) {
      if (model::equal_folded(v.name, value_name)) return &v;
    }
    return nullptr;
  }
};

namespace {

constexpr std::u16string_view kRoot = u"\\Registry";

// Splits at backslashes and drops empty parts, so "\Machine\\System\" gives Machine and System.
// The parts are views into path, which must outlive them.
std::vector<std::u16string_view> components(std::u16string_view path) {
  std::vector<std::u16string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(u'\\', start), path.size());
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

Registry::Registry(const std::filesystem::path& hive) : root_(std::make_shared<Key>()) {
  root_->name = u"Registry";
  if (!hive.empty()) {
    hive_ = std::make_unique<RegistryHive>(hive);
    load();
  }
  // create() merely opens these two if the hive already held them, so their stored contents are
  // kept.
  for (std::u16string_view top : {u"Machine", u"User"}) {
    KeyRef key;
    create(root_, top, false, key);
  }
}

// Defined here because destroying hive_ needs the complete RegistryHive type, which is only
// declared in the header.
Registry::~Registry() = default;

void Registry::load() {
  // Row 0 stands for the root, which is never stored.
  std::map<std::int64_t, Key*> by_id{{0, root_.get()}};
  hive_->load(
      [&](const RegistryHive::KeyRow& row) {
        // A row is attached only if its parent came earlier, so the hive has to deliver parents
        // before children, and keys before values.
        auto parent = by_id.find(row.parent);
        if (parent == by_id.end()) return;  // an orphan of a crash between transactions cannot exist; skip it
        auto key = std::make_shared<Key>();
        key->name = row.name;
        key->parent = parent->second;
        key->id = row.id;
        parent->second->subkeys.push_back(key);
        by_id[row.id] = key.get();
      },
      [&](const RegistryHive::ValueRow& row) {
        auto key = by_id.find(row.key);
        if (key == by_id.end()) return;
        key->second->values.push_back(Key::Value{row.name, row.type, row.data, row.order});
        // Keeps values added later behind the loaded ones, even when the orders have gaps.
        key->second->next_order = std::max(key->second->next_order, row.order + 1);
      });
}

Registry::Key* Registry::find_child(Key& parent, std::u16string_view name) {
  for (const KeyRef& k : parent.subkeys) {
    if (model::equal_folded(k->name, name)) return k.get();
  }
  return nullptr;
}

// Resolves everything but the last component: the parent the last one lives in.
NTSTATUS Registry::walk(const KeyRef& root, std::u16string_view path, KeyRef& parent, std::u16string& last) {
  KeyRef at = root;
  if (!at) {
    // The prefix must end the path or be followed by a backslash, so "\RegistryX" is refused while
    // "\registry\Machine" is accepted.
    if (path.size() < kRoot.size() || !model::equal_folded(path.substr(0, kRoot.size()), kRoot) ||
        (path.size() > kRoot.size() && path[kRoot.size()] != u'\\')) {
      return STATUS_OBJECT_NAME_INVALID;
    }
    path.remove_prefix(kRoot.size());
    at = root_;
  } else if (at->deleted) {
    return STATUS_KEY_DELETED;
  }
  std::vector<std::u16string_view> parts = components(path);
  if (parts.empty()) {
    // A null parent with success tells open() and create() that the root itself is meant. An empty
    // path below any other key is an invalid name.
    parent = nullptr;
    last.clear();
    return at == root_ ? STATUS_SUCCESS : STATUS_OBJECT_NAME_INVALID;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Key* next = find_child(*at, parts[i]);
    if (next == nullptr) return STATUS_OBJECT_PATH_NOT_FOUND;
    // find_child gives a bare pointer, so the owning reference is looked up in the same list. The
    // loop binds that list once, and assigning to at does not redirect it.
    for (const KeyRef& k : at->subkeys) {
      if (k.get() == next) at = k;
    }
  }
  parent = at;
  last = std::u16string(parts.back());
  return STATUS_SUCCESS;
}

NTSTATUS Registry::open(const KeyRef& root, std::u16string_view path, KeyRef& out) {
  std::lock_guard lock(mutex_);
  KeyRef parent;
  std::u16string last;
  const NTSTATUS status = walk(root, path, parent, last);
  // Callers of open() see one status whether the last component or one before it is missing;
  // create() keeps the two apart.
  if (status == STATUS_OBJECT_PATH_NOT_FOUND) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (!NT_SUCCESS(status)) return status;
  if (!parent) {
    out = root_;
    return STATUS_SUCCESS;
  }
  for (const KeyRef& k : parent->subkeys) {
    if (model::equal_folded(k->name, last)) {
      out = k;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS Registry::create(const KeyRef& root, std::u16string_view path, bool is_volatile, KeyRef& out,
                          bool* created) {
  std::lock_guard lock(mutex_);
  KeyRef parent;
  std::u16string last;
  const NTSTATUS status = walk(root, path, parent, last);
  if (!NT_SUCCESS(status)) return status;
  if (!parent) {
    out = root_;
    if (created) *created = false;
    return STATUS_SUCCESS;
  }
  // An existing key is opened as it is, whatever is_volatile asked for.
  for (const KeyRef& k : parent->subkeys) {
    if (model::equal_folded(k->name, last)) {
      out = k;
      if (created) *created = false;
      return STATUS_SUCCESS;
    }
  }
  // Volatile keys have id 0, which is also the root's row, so a persistent child stored below one
  // would come back directly under the root.
  if (parent->is_volatile && !is_volatile) return STATUS_CHILD_MUST_BE_VOLATILE;
  auto key = std::make_shared<Key>();
  key->name = last;
  key->parent = parent.get();
  key->is_volatile = is_volatile;
  if (hive_ && !is_volatile) {
    // The row is inserted before the key is linked into the tree, so a failed insert leaves no
    // trace in memory.
    key->id = hive_->insert_key(parent->id, last);
    if (key->id == 0) return STATUS_UNSUCCESSFUL;
  }
  parent->subkeys.push_back(key);
  out = key;
  if (created) *created = true;
  return STATUS_SUCCESS;
}

// Calls create() once per component, each under its own lock. A failure midway therefore leaves
// the components made so far in place. For "\Registry" alone there is nothing to make and it
// succeeds.
NTSTATUS Registry::create_path(std::u16string_view path, bool is_volatile) {
  if (path.size() < kRoot.size() || !model::equal_folded(path.substr(0, kRoot.size()), kRoot)) {
    return STATUS_OBJECT_NAME_INVALID;
  }
  KeyRef at;
  std::u16string_view rest = path.substr(kRoot.size());
  for (std::u16string_view part : components(rest)) {
    KeyRef next;
    // Below an existing volatile key the rest is made volatile as well, since create() would
    // refuse persistent children there.
    const NTSTATUS status = at ? create(at, part, is_volatile || at->is_volatile, next)
                               : create(nullptr, std::u16string(kRoot) + u"\\" + std::u16string(part),
                                        is_volatile, next);
    if (!NT_SUCCESS(status)) return status;
    at = next;
  }
  return STATUS_SUCCESS;
}

NTSTATUS Registry::set_value(const KeyRef& key, std::u16string_view name, ULONG type, const void* data,
                             ULONG size) {
  std::lock_guard lock(mutex_);
  if (key->deleted) return STATUS_KEY_DELETED;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Null data gives an empty value, whatever size says.
  std::vector<std::uint8_t> content(bytes, bytes + (bytes ? size : 0));
  Key::Value* existing = key->value(name);
  const std::int64_t order = existing ? existing->order : key->next_order;
  // The folded name is the hive's key for the value, so "Start" and "START" share one row;
  // delete_value folds the same way. Values of volatile keys, with id 0, skip the hive.
  if (hive_ && key->id != 0 && !hive_->put_value(key->id, name, model::fold(name), type, content, order)) {
    return STATUS_UNSUCCESSFUL;
  }
  if (existing) {
    // The new spelling of the name replaces the old one, but the place in the enumeration stays.
    existing->name = std::u16string(name);
    existing->type = type;
    existing->data = std::move(content);
  } else {
    key->values.push_back(Key::Value{std::u16string(name), type, std::move(content), order});
    ++key->next_order;
  }
  return STATUS_SUCCESS;
}

NTSTATUS Registry::query_value(const KeyRef& key, std::u16string_view name, ULONG& type,
                               std::vector<std::uint8_t>& data) {
  std::lock_guard lock(mutex_);
  if (key->deleted) return STATUS_KEY_DELETED;
  Key::Value* v = key->value(name);
  if (v == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  type = v->type;
  data = v->data;
  return STATUS_SUCCESS;
}

NTSTATUS Registry::enum_value(const KeyRef& key, ULONG index, std::u16string& name, ULONG& type,
                              std::vector<std::uint8_t>& data) {
  std::lock_guard lock(mutex_);
  if (key->deleted) return STATUS_KEY_DELETED;
  if (index >= key->values.size()) return STATUS_NO_MORE_ENTRIES;
  // The index is a position in the vector: deleting value 0 moves value 1 to 0, so a caller that
  // deletes while enumerating must not advance past it.
  const Key::Value& v = key->values[index];
  name = v.name;
  type = v.type;
  data = v.data;
  return STATUS_SUCCESS;
}

NTSTATUS Registry::enum_subkey(const KeyRef& key, ULONG index, std::u16string& name) {
  std::lock_guard lock(mutex_);
  if (key->deleted) return STATUS_KEY_DELETED;
  if (index >= key->subkeys.size()) return STATUS_NO_MORE_ENTRIES;
  name = key->subkeys[index]->name;
  return STATUS_SUCCESS;
}

NTSTATUS Registry::delete_value(const KeyRef& key, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  if (key->deleted) return STATUS_KEY_DELETED;
  auto it = std::find_if(key->values.begin(), key->values.end(),
                         [&](const Key::Value& v) { return model::equal_folded(v.name, name); });
  if (it == key->values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (hive_ && key->id != 0 && !hive_->delete_value(key->id, model::fold(name))) return STATUS_UNSUCCESSFUL;
  key->values.erase(it);
  return STATUS_SUCCESS;
}

NTSTATUS Registry::delete_key(const KeyRef& key) {
  std::lock_guard lock(mutex_);
  if (key->deleted) return STATUS_KEY_DELETED;
  // Machine and User, directly below the root, are refused along with the root itself, which has
  // no parent.
  if (!key->subkeys.empty() || key->parent == nullptr || key->parent == root_.get()) return STATUS_CANNOT_DELETE;
  if (hive_ && key->id != 0 && !hive_->delete_key(key->id)) return STATUS_UNSUCCESSFUL;
  auto& siblings = key->parent->subkeys;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), key), siblings.end());
  // Handles may still hold this key, so it is marked for the other calls to refuse. The parent is
  // cleared because it could be deleted later and leave the pointer dangling.
  key->deleted = true;
  key->parent = nullptr;
  return STATUS_SUCCESS;
}

bool Registry::is_volatile(const KeyRef& key) {
  std::lock_guard lock(mutex_);
  return key->is_volatile;
}

std::u16string Registry::path_of(const KeyRef& key) {
  std::lock_guard lock(mutex_);
  std::vector<const Key*> chain;
  // Collected from the key upwards and then written in reverse: System, Machine becomes
  // "\Registry\Machine\System".
  for (const Key* k = key.get(); k != nullptr && k != root_.get(); k = k->parent) chain.push_back(k);
  std::u16string path(kRoot);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += u"\\" + (*it)->name;
  return path;
}

}  // namespace nt
