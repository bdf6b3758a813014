/*
 * Reads, writes, lists and deletes keys and values of an nt::Registry for callers that mostly hold
 * UTF-8 names. Functions that take a key as a std::string turn it into an absolute path and open
 * it afresh on each call; registry_dword and registry_string work on a key the caller has already
 * opened. The value type decides how stored bytes are read: 4 is a 32-bit number, 1 and 2 are
 * UTF-16 text, and other types pass as raw bytes. Callers see a failure as false, nullopt or an
 * empty list, not as a status.
 */
#include "platform/machine/registry_access.h"

#include <cstring>

#include "platform/machine/protocol/utf.h"

namespace zel44::machine {

using protocol::utf16_of;
using protocol::utf8_of;

// Leading backslashes are dropped, so "\Software\X" and "Software\X" both give
// \Registry\Machine\Software\X. An empty key, or one of backslashes alone, gives \Registry\Machine
// itself without a trailing backslash.
std::u16string machine_path(const std::string& key) {
  std::string k = key;
  while (!k.empty() && k.front() == '\\') k.erase(k.begin());
  return u"\\Registry\\Machine" + (k.empty() ? std::u16string() : u"\\" + utf16_of(k));
}

bool write_registry_value(nt::Registry& registry, const std::string& key, const std::string& name,
                          const RegistryValue& value) {
  const std::u16string path = machine_path(key);
  // The path is created before it is opened, so the value can go below a key that did not exist;
  // if either step fails, nothing is written.
  if (!NT_SUCCESS(registry.create_path(path, false))) return false;
  nt::Registry::KeyRef k;
  if (!NT_SUCCESS(registry.open(nullptr, path, k))) return false;
  std::vector<std::uint8_t> data;
  switch (value.type) {
    case 4:
      data.resize(4);
      std::memcpy(data.data(), &value.dword, 4);
      break;
    case 1:
    case 2: {
      std::u16string text = utf16_of(value.text);
      // The terminating zero is part of the stored data: "ab" takes three units, 6 bytes.
      text.push_back(0);
      data.resize(text.size() * 2);
      std::memcpy(data.data(), text.data(), data.size());
      break;
    }
    default: data = value.binary; break;
  }
  return NT_SUCCESS(registry.set_value(k, utf16_of(name), value.type, data.data(), static_cast<ULONG>(data.size())));
}

std::optional<RegistryValue> read_registry_value(nt::Registry& registry, const std::string& key,
                                                 const std::string& name) {
  nt::Registry::KeyRef k;
  if (!NT_SUCCESS(registry.open(nullptr, machine_path(key), k))) return std::nullopt;
  ULONG type = 0;
  std::vector<std::uint8_t> data;
  if (!NT_SUCCESS(registry.query_value(k, utf16_of(name), type, data))) return std::nullopt;
  RegistryValue v;
  v.type = type;
  // A value of type 4 whose data is not exactly 4 bytes falls through to the last branch and is
  // returned as raw bytes.
  if (type == 4 && data.size() == 4) {
    std::memcpy(&v.dword, data.data(), 4);
  } else if (type == 1 || type == 2) {
    // Halving the size drops an odd last byte: 5 bytes give two units. Trailing zeros are then
    // stripped, so text stored with or without a terminator reads the same.
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    v.text = utf8_of(text);
  } else {
    v.binary = data;
  }
  return v;
}

bool registry_key_exists(nt::Registry& registry, const std::string& key) {
  nt::Registry::KeyRef k;
  return NT_SUCCESS(registry.open(nullptr, machine_path(key), k));
}

std::vector<std::string> registry_subkeys(nt::Registry& registry, const std::string& key) {
  std::vector<std::string> out;
  nt::Registry::KeyRef k;
  if (!NT_SUCCESS(registry.open(nullptr, machine_path(key), k))) return out;
  std::u16string name;
  // The first status that is not a success ends the list, whatever its cause.
  for (ULONG i = 0; NT_SUCCESS(registry.enum_subkey(k, i, name)); ++i) out.push_back(utf8_of(name));
  return out;
}

std::vector<std::string> registry_value_names(nt::Registry& registry, const std::string& key) {
  std::vector<std::string> out;
  nt::Registry::KeyRef k;
  if (!NT_SUCCESS(registry.open(nullptr, machine_path(key), k))) return out;
  std::u16string name;
  ULONG type = 0;
  std::vector<std::uint8_t> data;
  for (ULONG i = 0; NT_SUCCESS(registry.enum_value(k, i, name, type, data)); ++i) out.push_back(utf8_of(name));
  return out;
}

namespace {

// Deletes depth first, so a key's children go before the key itself.
void delete_subtree(nt::Registry& registry, const nt::Registry::KeyRef& key) {
  for (;;) {
    std::u16string name;
    // Index 0 is asked for on every pass, since deleting a child changes what the indexes refer
    // to.
    if (!NT_SUCCESS(registry.enum_subkey(key, 0, name))) break;
    nt::Registry::KeyRef child;
    if (!NT_SUCCESS(registry.open(key, name, child))) break;
    delete_subtree(registry, child);
  }
  registry.delete_key(key);
}

}  // namespace

// Takes a full path and does not put \Registry\Machine in front. The result tells only whether the
// key could be opened.
bool delete_registry_tree(nt::Registry& registry, const std::u16string& absolute_path) {
  nt::Registry::KeyRef k;
  if (!NT_SUCCESS(registry.open(nullptr, absolute_path, k))) return false;
  delete_subtree(registry, k);
  return true;
}

std::optional<std::uint32_t> registry_dword(nt::Registry& registry, const nt::Registry::KeyRef& key,
                                            std::u16string_view name) {
  ULONG type = 0;
  std::vector<std::uint8_t> data;
  // Stricter than read_registry_value: a wrong type or size gives nullopt instead of raw bytes.
  if (!NT_SUCCESS(registry.query_value(key, name, type, data)) || type != 4 || data.size() != 4) return std::nullopt;
  std::uint32_t v = 0;
  std::memcpy(&v, data.data(), 4);
  return v;
}

std::optional<std::u16string> registry_string(nt::Registry& registry, const nt::Registry::KeyRef& key,
                                              std::u16string_view name) {
  ULONG type = 0;
  std::vector<std::uint8_t> data;
  if (!NT_SUCCESS(registry.query_value(key, name, type, data)) || (type != 1 && type != 2)) return std::nullopt;
  std::u16string text(data.size() / 2, u'\0');
  std::memcpy(text.data(), data.data(), text.size() * 2);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

}  // namespace zel44::machine
