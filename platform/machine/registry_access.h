#pragma once
// The machine's own reads and writes of the registry (the control interface, the
// directory's preparation, the new machine's keys): paths below "\Registry\Machine".
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/control.h"
#include "platform/nt/registry.h"

namespace zel44::machine {

std::u16string machine_path(const std::string& key);
bool write_registry_value(nt::Registry& registry, const std::string& key, const std::string& name,
                          const RegistryValue& value);
std::optional<RegistryValue> read_registry_value(nt::Registry& registry, const std::string& key,
                                                 const std::string& name);
bool registry_key_exists(nt::Registry& registry, const std::string& key);
std::vector<std::string> registry_subkeys(nt::Registry& registry, const std::string& key);
std::vector<std::string> registry_value_names(nt::Registry& registry, const std::string& key);
// Deletes the key with all its subkeys; false when it does not exist.
bool delete_registry_tree(nt::Registry& registry, const std::u16string& absolute_path);
// A REG_DWORD or REG_SZ value as the machine reads service keys.
std::optional<std::uint32_t> registry_dword(nt::Registry& registry, const nt::Registry::KeyRef& key,
                                            std::u16string_view name);
std::optional<std::u16string> registry_string(nt::Registry& registry, const nt::Registry::KeyRef& key,
                                              std::u16string_view name);

}  // namespace zel44::machine
