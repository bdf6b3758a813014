// The registry of HKEY_LOCAL_MACHINE.
#include <algorithm>

#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/status_map.h"
#include "platform/machine/session.h"

namespace zel44::machine {

namespace error = protocol::error;

namespace {

HANDLE handle_of(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

std::uint32_t registry_error(NTSTATUS status) {
  switch (status) {
    case STATUS_SUCCESS: return error::kSuccess;
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_OBJECT_PATH_NOT_FOUND: return error::kFileNotFound;
    case STATUS_NO_MORE_ENTRIES: return error::kNoMoreItems;
    case STATUS_CANNOT_DELETE: return error::kAccessDenied;
    default: return protocol::win32_error_of(static_cast<std::uint32_t>(status));
  }
}

bool valid_name(const std::u16string& name) {
  return std::find(name.begin(), name.end(), u'\0') == name.end();
}

}  // namespace

protocol::HandleReply RegOpen(Session& s, protocol::RegOpenRequest& r) {
  protocol::HandleReply reply;
  if (!valid_name(r.path) || (r.options & ~1u) != 0) {
    reply.error = error::kInvalidParameter;
    return reply;
  }
  if (s.process->client.handle_count() >= s.process->limits.handles_per_process) {
    reply.error = error::kNoSystemResources;
    return reply;
  }
  HANDLE h = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
  if (r.create != 0) {
    bool created = false;
    status = s.process->client.create_key(handle_of(r.root), r.path, (r.options & 1) != 0, r.access, &h, &created);
    reply.detail = created ? 1 : 2;  // REG_CREATED_NEW_KEY, REG_OPENED_EXISTING_KEY
  } else {
    status = s.process->client.open_key(handle_of(r.root), r.path, r.access, &h);
  }
  reply.error = registry_error(status);
  if (reply.error == 0) reply.handle = reinterpret_cast<std::uintptr_t>(h);
  return reply;
}

protocol::RegValueReply RegQueryValue(Session& s, protocol::RegQueryValueRequest& r) {
  protocol::RegValueReply reply;
  if (!valid_name(r.name)) {
    reply.error = error::kInvalidParameter;
    return reply;
  }
  ULONG type = 0;
  reply.error = registry_error(s.process->client.query_value(handle_of(r.key), r.name, type, reply.data));
  reply.type = type;
  reply.name = r.name;
  return reply;
}

protocol::Reply RegSetValue(Session& s, protocol::RegSetValueRequest& r) {
  protocol::Reply reply;
  if (!valid_name(r.name)) {
    reply.error = error::kInvalidParameter;
    return reply;
  }
  reply.error = registry_error(s.process->client.set_value(handle_of(r.key), r.name, r.type, r.data.data(),
                                                           static_cast<ULONG>(r.data.size())));
  return reply;
}

protocol::RegValueReply RegEnumValue(Session& s, protocol::RegEnumValueRequest& r) {
  protocol::RegValueReply reply;
  ULONG type = 0;
  reply.error = registry_error(s.process->client.enum_value(handle_of(r.key), r.index, reply.name, type, reply.data));
  reply.type = type;
  return reply;
}

protocol::RegValueReply RegEnumKey(Session& s, protocol::RegEnumKeyRequest& r) {
  protocol::RegValueReply reply;
  reply.error = registry_error(s.process->client.enum_key(handle_of(r.key), r.index, reply.name));
  return reply;
}

protocol::Reply RegDeleteValue(Session& s, protocol::RegDeleteValueRequest& r) {
  protocol::Reply reply;
  reply.error = registry_error(s.process->client.delete_value(handle_of(r.key), r.name));
  return reply;
}

protocol::Reply RegDeleteKey(Session& s, protocol::RegDeleteKeyRequest& r) {
  protocol::Reply reply;
  if (!valid_name(r.path)) {
    reply.error = error::kInvalidParameter;
    return reply;
  }
  reply.error = registry_error(s.process->client.delete_key(handle_of(r.key), r.path));
  return reply;
}

}  // namespace zel44::machine
