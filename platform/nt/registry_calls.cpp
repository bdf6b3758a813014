// The registry's kernel calls: Zw*Key over handles, and the Rtl*Registry* helpers.
#include <cstring>

#include "platform/nt/handles.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/strings.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/pool.h"
#include "platform/nt/registry.h"
#include "platform/nt/rtl.h"
#include "platform/nt/verifier.h"
#include "platform/nt/zw.h"

namespace nt {
namespace {

constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
constexpr ACCESS_MASK MAXIMUM_ALLOWED = 0x02000000;
constexpr ULONG kStringTag = MakePoolTag('S', 't', 'r', 'g');

// What a key handle refers to: the key and the rights granted when it was opened. The shared
// reference keeps the key's memory alive after a deletion, so an old handle gets
// STATUS_KEY_DELETED instead of touching freed memory.
class KeyObject final : public KernelObject {
 public:
  KeyObject(Registry::KeyRef k, ACCESS_MASK a) : key(std::move(k)), access(a) {}
  const char* type_name() const override { return "key"; }
  Registry::KeyRef key;
  ACCESS_MASK access;
};

// Adds the specific rights that a generic request stands for. key_of compares specific bits only,
// so without this a handle opened with GENERIC_WRITE would fail the KEY_SET_VALUE check.
// MAXIMUM_ALLOWED is treated as full access.
ACCESS_MASK map_generic(ACCESS_MASK access) {
  if ((access & (GENERIC_ALL | MAXIMUM_ALLOWED)) != 0) access |= KEY_ALL_ACCESS;
  if ((access & GENERIC_READ) != 0) access |= KEY_READ;
  if ((access & GENERIC_WRITE) != 0) access |= KEY_WRITE;
  return access;
}

Registry& registry() { return *model::kernel().registry; }


// The key a handle refers to, when the handle grants `access`.
NTSTATUS key_of(HANDLE handle, ACCESS_MASK access, Registry::KeyRef& key) {
  std::shared_ptr<KeyObject> object = model::kernel().handles->get_as<KeyObject>(handle);
  if (!object) return STATUS_INVALID_HANDLE;
  // Every requested bit must be granted, not just one of them. An access of 0 asks for nothing and
  // passes for any key handle.
  if ((object->access & access) != access) return STATUS_ACCESS_DENIED;
  key = object->key;
  return STATUS_SUCCESS;
}

NTSTATUS root_of(POBJECT_ATTRIBUTES attributes, Registry::KeyRef& root, ACCESS_MASK& root_access) {
  root = nullptr;
  // A name without a root directory is absolute and leaves root null; full access then means no
  // parent handle limits the call.
  root_access = KEY_ALL_ACCESS;
  // Success guarantees that ObjectName is not null, which the callers rely on when they read it
  // afterwards.
  if (attributes == nullptr || attributes->ObjectName == nullptr) return STATUS_INVALID_PARAMETER;
  if (attributes->RootDirectory == nullptr) return STATUS_SUCCESS;
  std::shared_ptr<KeyObject> object = model::kernel().handles->get_as<KeyObject>(attributes->RootDirectory);
  if (!object) return STATUS_INVALID_HANDLE;
  root = object->key;
  root_access = object->access;
  return STATUS_SUCCESS;
}

// Fills an information record: STATUS_BUFFER_TOO_SMALL when not even the fixed
// part fits, STATUS_BUFFER_OVERFLOW when only the fixed part does.
NTSTATUS deliver(const std::vector<std::uint8_t>& record, std::size_t fixed, PVOID buffer, ULONG length,
                 PULONG result_length) {
  // Set before the size checks so that a caller whose buffer was too small learns what to
  // allocate. With a fixed part of 12 and a record of 16 bytes, a length of 8 is too small, 12 to
  // 15 gets the first 12 bytes and an overflow, and 16 gets everything.
  if (result_length != nullptr) *result_length = static_cast<ULONG>(record.size());
  if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
  if (length < record.size()) {
    std::memcpy(buffer, record.data(), fixed);
    return STATUS_BUFFER_OVERFLOW;
  }
  std::memcpy(buffer, record.data(), record.size());
  return STATUS_SUCCESS;
}

// Copies bytes, so the offset needs no alignment. The record must already be large enough, as
// nothing is checked here.
template <typename T>
void put(std::vector<std::uint8_t>& record, std::size_t offset, T value) {
  std::memcpy(record.data() + offset, &value, sizeof(T));
}

// Builds the whole record whatever the caller's buffer holds; deliver() cuts it down using fixed,
// which is set here to the offset of the variable part. Fields not written, such as TitleIndex,
// stay zero because resize clears new bytes.
std::vector<std::uint8_t> value_record(KEY_VALUE_INFORMATION_CLASS kind, std::u16string_view name, ULONG type,
                                       const std::vector<std::uint8_t>& data, std::size_t& fixed) {
  std::vector<std::uint8_t> record;
  // Lengths are in bytes, two for each UTF-16 unit, and the name is stored without a terminator.
  const auto name_bytes = static_cast<ULONG>(name.size() * 2);
  const auto data_bytes = static_cast<ULONG>(data.size());
  switch (kind) {
    case KeyValueBasicInformation:
      fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
      record.resize(fixed + name_bytes);
      put(record, offsetof(KEY_VALUE_BASIC_INFORMATION, Type), type);
      put(record, offsetof(KEY_VALUE_BASIC_INFORMATION, NameLength), name_bytes);
      std::memcpy(record.data() + fixed, name.data(), name_bytes);
      break;
    case KeyValueFullInformation: {
      fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
      // Rounds the data up to a multiple of 4 after the name: a fixed part of 20 and a 3-letter
      // name end at 26, so the data starts at 28.
      const ULONG data_offset = static_cast<ULONG>((fixed + name_bytes + 3) & ~std::size_t{3});
      record.resize(data_offset + data_bytes);
      put(record, offsetof(KEY_VALUE_FULL_INFORMATION, Type), type);
      put(record, offsetof(KEY_VALUE_FULL_INFORMATION, DataOffset), data_offset);
      put(record, offsetof(KEY_VALUE_FULL_INFORMATION, DataLength), data_bytes);
      put(record, offsetof(KEY_VALUE_FULL_INFORMATION, NameLength), name_bytes);
      std::memcpy(record.data() + fixed, name.data(), name_bytes);
      if (data_bytes) std::memcpy(record.data() + data_offset, data.data(), data_bytes);
      break;
    }
    default:
      fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
      record.resize(fixed + data_bytes);
      put(record, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Type), type);
      put(record, offsetof(KEY_VALUE_PARTIAL_INFORMATION, DataLength), data_bytes);
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (data_bytes) std::memcpy(record.data() + fixed, data.data(), data_bytes);
      break;
  }
  return record;
}

// The absolute path of an Rtl call's RelativeTo and Path.
NTSTATUS rtl_path(ULONG relative_to, PCWSTR path, Registry::KeyRef& root, std::u16string& out) {
  root = nullptr;
  const std::u16string_view p = model::view(path);
  // The optional flag is masked off here because only RtlQueryRegistryValues acts on it; left in,
  // it would match none of the cases.
  switch (relative_to & ~RTL_REGISTRY_OPTIONAL) {
    case RTL_REGISTRY_ABSOLUTE: out = std::u16string(p); return STATUS_SUCCESS;
    case RTL_REGISTRY_SERVICES:
      // An empty path leaves a trailing backslash, which the path walk drops, so the Services key
      // itself is meant.
      out = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(p);
      return STATUS_SUCCESS;
    case RTL_REGISTRY_CONTROL:
      out = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\" + std::u16string(p);
      return STATUS_SUCCESS;
    // Here the path argument carries a key handle instead of text. The result is a root with an
    // empty path, which the callers recognize.
    case RTL_REGISTRY_HANDLE: {
      std::shared_ptr<KeyObject> object =
          model::kernel().handles->get_as<KeyObject>(const_cast<WCHAR*>(path));
      if (!object) return STATUS_INVALID_HANDLE;
      root = object->key;
      out.clear();
      return STATUS_SUCCESS;
    }
    default: return STATUS_INVALID_PARAMETER;
  }
}

NTSTATUS rtl_open(ULONG relative_to, PCWSTR path, Registry::KeyRef& key) {
  Registry::KeyRef root;
  std::u16string absolute;
  const NTSTATUS status = rtl_path(relative_to, path, root, absolute);
  if (!NT_SUCCESS(status)) return status;
  // open() rejects an empty path below a key other than the root, so the handle's own key is
  // returned directly.
  if (root && absolute.empty()) {
    key = root;
    return STATUS_SUCCESS;
  }
  return registry().open(root, absolute, key);
}

bool is_string_type(ULONG type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// One entry's value, by the rules of a DIRECT entry or through its routine.
NTSTATUS deliver_entry(const RTL_QUERY_REGISTRY_TABLE& entry, PCWSTR name, ULONG type, const void* data,
                       ULONG length, PVOID context, const void* caller) {
  // Without the DIRECT flag the routine gets the value as it is, and the status it returns decides
  // whether the query goes on.
  if ((entry.Flags & RTL_QUERY_REGISTRY_DIRECT) == 0) {
    return entry.QueryRoutine(const_cast<PWSTR>(name), type, const_cast<void*>(data), length, context,
                              entry.EntryContext);
  }
  if (is_string_type(type)) {
    auto* s = static_cast<PUNICODE_STRING>(entry.EntryContext);
    if (s->Buffer == nullptr) {
      // The driver owns this buffer and must free it to the pool. The caller's address is passed
      // on so that a leak is put down to the driver's code, not to this helper.
      s->Buffer = static_cast<PWSTR>(model::kernel().pool->allocate(PagedPool, length, kStringTag, caller));
      if (s->Buffer == nullptr) return STATUS_NO_MEMORY;
      s->MaximumLength = static_cast<USHORT>(length);
    } else if (length > s->MaximumLength) {
      return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(s->Buffer, data, length);
    // Length leaves out one trailing null: "abc" stored in 8 bytes gives Length 6. Unterminated
    // data counts in full, and the test for 2 bytes keeps empty data from indexing before the
    // buffer.
    s->Length = static_cast<USHORT>(length >= 2 && s->Buffer[length / 2 - 1] == 0 ? length - 2 : length);
    return STATUS_SUCCESS;
  }
  // Up to four bytes are copied without asking for a size, so EntryContext must have room for a
  // ULONG. memmove allows a default that is stored in the very place it is delivered to.
  if (length <= sizeof(ULONG)) {
    std::memmove(entry.EntryContext, data, length);
    return STATUS_SUCCESS;
  }
  // Longer data: the caller's buffer size is the negated first LONG.
  LONG size = 0;
  std::memcpy(&size, entry.EntryContext, sizeof size);
  // A first LONG of -16 announces 16 bytes: 12 bytes of data fit, 20 do not. Zero or a positive
  // number announces no size and is refused for data this long. The size is overwritten by the
  // data, so it must be set again before another query.
  if (size >= 0 || static_cast<ULONG>(-size) < length) return STATUS_BUFFER_TOO_SMALL;
  std::memmove(entry.EntryContext, data, length);
  return STATUS_SUCCESS;
}

}  // namespace
}  // namespace nt

using nt::Registry;

extern "C" {

// Opens or creates the key first and makes the handle last, so KeyHandle is written only on
// success. The handle's rights are those requested, expanded by map_generic.
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes, ULONG,
                     PUNICODE_STRING, ULONG CreateOptions, PULONG Disposition) {
  nt::model::require_passive("ZwCreateKey");
  Registry::KeyRef root;
  ACCESS_MASK root_access = 0;
  NTSTATUS status = nt::root_of(ObjectAttributes, root, root_access);
  if (!NT_SUCCESS(status)) return status;
  const std::u16string_view path = nt::model::view(ObjectAttributes->ObjectName);
  Registry::KeyRef key;
  if (root && (root_access & KEY_CREATE_SUB_KEY) == 0) {
    // Without the right to make subkeys the key may still be opened.
    status = nt::registry().open(root, path, key);
    // The key would have to be created, which the root handle does not permit. A missing component
    // further up ends here too, because open() reports it with the same status.
    if (status == STATUS_OBJECT_NAME_NOT_FOUND) return STATUS_ACCESS_DENIED;
    if (!NT_SUCCESS(status)) return status;
    if (Disposition) *Disposition = REG_OPENED_EXISTING_KEY;
  } else {
    bool created = false;
    // The volatile option matters only if the key is new; created tells the two outcomes apart for
    // Disposition.
    status = nt::registry().create(root, path, (CreateOptions & REG_OPTION_VOLATILE) != 0, key, &created);
    if (!NT_SUCCESS(status)) return status;
    if (Disposition) *Disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  *KeyHandle = nt::model::kernel().handles->insert(
      std::make_shared<nt::KeyObject>(key, nt::map_generic(DesiredAccess)), __builtin_return_address(0));
  return STATUS_SUCCESS;
}

// Unlike ZwCreateKey it never makes a key, so a missing one is an error and the root handle's
// right to create subkeys plays no part.
NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes) {
  nt::model::require_passive("ZwOpenKey");
  Registry::KeyRef root;
  ACCESS_MASK root_access = 0;
  NTSTATUS status = nt::root_of(ObjectAttributes, root, root_access);
  if (!NT_SUCCESS(status)) return status;
  Registry::KeyRef key;
  status = nt::registry().open(root, nt::model::view(ObjectAttributes->ObjectName), key);
  if (!NT_SUCCESS(status)) return status;
  *KeyHandle = nt::model::kernel().handles->insert(
      std::make_shared<nt::KeyObject>(key, nt::map_generic(DesiredAccess)), __builtin_return_address(0));
  return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteKey(HANDLE KeyHandle) {
  nt::model::require_passive("ZwDeleteKey");
  Registry::KeyRef key;
  const NTSTATUS status = nt::key_of(KeyHandle, DELETE, key);
  // The handle itself stays in the table and still has to be closed; calls that reach the key
  // through it then get STATUS_KEY_DELETED.
  return NT_SUCCESS(status) ? nt::registry().delete_key(key) : status;
}

NTSTATUS ZwFlushKey(HANDLE KeyHandle) {
  nt::model::require_passive("ZwFlushKey");
  // The key is fetched only to validate the handle; no particular right is needed.
  Registry::KeyRef key;
  return nt::key_of(KeyHandle, 0, key);  // every change is already committed
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type, PVOID Data, ULONG DataSize) {
  nt::model::require_passive("ZwSetValueKey");
  Registry::KeyRef key;
  // The same right covers writing and deleting values, so ZwDeleteValueKey asks for it too.
  const NTSTATUS status = nt::key_of(KeyHandle, KEY_SET_VALUE, key);
  if (!NT_SUCCESS(status)) return status;
  return nt::registry().set_value(key, nt::model::view(ValueName), Type, Data, DataSize);
}

NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName) {
  nt::model::require_passive("ZwDeleteValueKey");
  Registry::KeyRef key;
  const NTSTATUS status = nt::key_of(KeyHandle, KEY_SET_VALUE, key);
  return NT_SUCCESS(status) ? nt::registry().delete_value(key, nt::model::view(ValueName)) : status;
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength) {
  nt::model::require_passive("ZwQueryValueKey");
  Registry::KeyRef key;
  NTSTATUS status = nt::key_of(KeyHandle, KEY_QUERY_VALUE, key);
  if (!NT_SUCCESS(status)) return status;
  ULONG type = 0;
  std::vector<std::uint8_t> data;
  // The record repeats the name as the caller spelled it, since query_value returns only type and
  // data. Enumeration reports the stored spelling.
  const std::u16string_view name = nt::model::view(ValueName);
  status = nt::registry().query_value(key, name, type, data);
  if (!NT_SUCCESS(status)) return status;
  std::size_t fixed = 0;
  // Works on a copy taken under the registry's lock, so a concurrent change cannot mix old and new
  // data in one record.
  const std::vector<std::uint8_t> record = nt::value_record(KeyValueInformationClass, name, type, data, fixed);
  return nt::deliver(record, fixed, KeyValueInformation, Length, ResultLength);
}

NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) {
  nt::model::require_passive("ZwEnumerateValueKey");
  Registry::KeyRef key;
  NTSTATUS status = nt::key_of(KeyHandle, KEY_QUERY_VALUE, key);
  if (!NT_SUCCESS(status)) return status;
  std::u16string name;
  ULONG type = 0;
  std::vector<std::uint8_t> data;
  // Callers count Index up from 0 until STATUS_NO_MORE_ENTRIES. Nothing is remembered between
  // calls, so a deletion in between shifts the later values down by one.
  status = nt::registry().enum_value(key, Index, name, type, data);
  if (!NT_SUCCESS(status)) return status;
  std::size_t fixed = 0;
  const std::vector<std::uint8_t> record = nt::value_record(KeyValueInformationClass, name, type, data, fixed);
  return nt::deliver(record, fixed, KeyValueInformation, Length, ResultLength);
}

NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS, PVOID KeyInformation, ULONG Length,
                        PULONG ResultLength) {
  nt::model::require_passive("ZwEnumerateKey");
  Registry::KeyRef key;
  NTSTATUS status = nt::key_of(KeyHandle, KEY_ENUMERATE_SUB_KEYS, key);
  if (!NT_SUCCESS(status)) return status;
  std::u16string name;
  status = nt::registry().enum_subkey(key, Index, name);
  if (!NT_SUCCESS(status)) return status;
  const std::size_t fixed = offsetof(KEY_BASIC_INFORMATION, Name);
  const auto name_bytes = static_cast<ULONG>(name.size() * 2);
  // The vector starts zeroed, so fields other than the name and its length read as 0. With a fixed
  // part of 16 bytes, the name Services adds 16 for a record of 32.
  std::vector<std::uint8_t> record(fixed + name_bytes);
  nt::put(record, offsetof(KEY_BASIC_INFORMATION, NameLength), name_bytes);
  std::memcpy(record.data() + fixed, name.data(), name_bytes);
  return nt::deliver(record, fixed, KeyInformation, Length, ResultLength);
}

NTSTATUS RtlCreateRegistryKey(ULONG RelativeTo, PCWSTR Path) {
  nt::model::require_passive("RtlCreateRegistryKey");
  Registry::KeyRef root;
  std::u16string absolute;
  const NTSTATUS status = nt::rtl_path(RelativeTo, Path, root, absolute);
  if (!NT_SUCCESS(status)) return status;
  // A handle refers to a key that was already there, so nothing needs creating.
  if (root) return STATUS_SUCCESS;
  // Asks for persistent keys, though create_path makes them volatile below a volatile key.
  return nt::registry().create_path(absolute, false);
}

NTSTATUS RtlCheckRegistryKey(ULONG RelativeTo, PCWSTR Path) {
  nt::model::require_passive("RtlCheckRegistryKey");
  Registry::KeyRef key;
  // The status of opening is the whole answer; the reference is dropped on return and no handle is
  // made.
  return nt::rtl_open(RelativeTo, Path, key);
}

NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType, PVOID ValueData,
                               ULONG ValueLength) {
  nt::model::require_passive("RtlWriteRegistryValue");
  Registry::KeyRef key;
  // A missing key is not created here: the open fails and its status is returned, so
  // RtlCreateRegistryKey has to come first.
  const NTSTATUS status = nt::rtl_open(RelativeTo, Path, key);
  if (!NT_SUCCESS(status)) return status;
  return nt::registry().set_value(key, nt::model::view(ValueName), ValueType, ValueData, ValueLength);
}

NTSTATUS RtlDeleteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName) {
  nt::model::require_passive("RtlDeleteRegistryValue");
  Registry::KeyRef key;
  const NTSTATUS status = nt::rtl_open(RelativeTo, Path, key);
  return NT_SUCCESS(status) ? nt::registry().delete_value(key, nt::model::view(ValueName)) : status;
}

// Works through the table in order until an entry has neither routine nor name. The current key
// starts as the one named by Path and carries over from entry to entry, so the order of entries
// matters. The first failure ends the query, and what earlier entries delivered stays delivered.
NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context,
                                PVOID) {
  nt::model::require_passive("RtlQueryRegistryValues");
  // Read here, where it is still the driver's address; deliver_entry may be several steps away
  // when it allocates a string buffer.
  const void* caller = __builtin_return_address(0);
  Registry::KeyRef top;
  NTSTATUS status = nt::rtl_open(RelativeTo, Path, top);
  if (!NT_SUCCESS(status)) {
    // The optional flag forgives only a missing key; a bad handle or parameter is still reported.
    const bool missing = status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND;
    return missing && (RelativeTo & RTL_REGISTRY_OPTIONAL) != 0 ? STATUS_SUCCESS : status;
  }
  Registry::KeyRef key = top;
  for (PRTL_QUERY_REGISTRY_TABLE entry = QueryTable; entry->QueryRoutine != nullptr || entry->Name != nullptr;
       ++entry) {
    // Handled before SUBKEY, so an entry with both flags ends up at its subkey.
    if ((entry->Flags & RTL_QUERY_REGISTRY_TOPKEY) != 0) key = top;
    if ((entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) != 0) {
      // Subkeys are opened from top, not from the current key, so two SUBKEY entries in a row name
      // siblings, not a nested path.
      status = nt::registry().open(top, nt::model::view(entry->Name), key);
      if (!NT_SUCCESS(status)) return status;
      // Without a routine the entry only switches the key for the entries after it.
      if (entry->QueryRoutine == nullptr) continue;
    }
    // The routine is called once with no name and no data, and no value is looked up.
    if ((entry->Flags & RTL_QUERY_REGISTRY_NOVALUE) != 0) {
      status = entry->QueryRoutine(nullptr, REG_NONE, nullptr, 0, Context, entry->EntryContext);
      if (!NT_SUCCESS(status)) return status;
      continue;
    }
    // In a SUBKEY entry the name was that of the key, so it must not be looked up as a value; all
    // values of the subkey are delivered instead.
    if (entry->Name == nullptr || (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY) != 0) {
      // No name: every value of the key, through the routine.
      std::u16string name;
      ULONG type = 0;
      std::vector<std::uint8_t> data;
      // enum_value locks for each call and copies, so the routine runs without the registry's
      // mutex and may itself call the registry. Any failure of enum_value ends the loop as the
      // normal end.
      for (ULONG i = 0; NT_SUCCESS(nt::registry().enum_value(key, i, name, type, data)); ++i) {
        // The routine expects a terminated string. enum_value assigns name afresh each round, so
        // the terminators do not pile up.
        name.push_back(0);
        status = entry->QueryRoutine(name.data(), type, data.data(), static_cast<ULONG>(data.size()), Context,
                                     entry->EntryContext);
        if (!NT_SUCCESS(status)) return status;
      }
      continue;
    }
    ULONG type = 0;
    std::vector<std::uint8_t> data;
    status = nt::registry().query_value(key, nt::model::view(entry->Name), type, data);
    if (NT_SUCCESS(status)) {
      status = nt::deliver_entry(*entry, entry->Name, type, data.data(), static_cast<ULONG>(data.size()), Context,
                                 caller);
      if (!NT_SUCCESS(status)) return status;
      // Deleted only after successful delivery, so a buffer that was too small does not lose the
      // value. The outcome of the deletion does not affect the query.
      if ((entry->Flags & RTL_QUERY_REGISTRY_DELETE) != 0) {
        nt::registry().delete_value(key, nt::model::view(entry->Name));
      }
      continue;
    }
    // Checked before the default, so a required value is never replaced by one.
    if ((entry->Flags & RTL_QUERY_REGISTRY_REQUIRED) != 0) return STATUS_OBJECT_NAME_NOT_FOUND;
    // REG_NONE means there is no default: the entry is skipped and its EntryContext keeps what the
    // driver put there.
    if (entry->DefaultType == REG_NONE) continue;
    ULONG length = entry->DefaultLength;
    if (length == 0 && nt::is_string_type(entry->DefaultType) && entry->DefaultData != nullptr) {
      // A string default may leave its length 0 and have it measured, terminator included: "abc"
      // gives (3 + 1) * 2 = 8 bytes.
      length = static_cast<ULONG>((nt::model::view(static_cast<PCWSTR>(entry->DefaultData)).size() + 1) * 2);
    }
    // The default takes the same way as a stored value, so the rules for DIRECT entries and buffer
    // sizes apply to it as well.
    status = nt::deliver_entry(*entry, entry->Name, entry->DefaultType, entry->DefaultData, length, Context, caller);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

}  // extern "C"
