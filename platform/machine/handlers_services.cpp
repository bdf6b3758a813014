// The service control manager's calls.
#include "platform/machine/protocol/errors.h"
#include "platform/machine/session.h"

namespace zel44::machine {

namespace error = protocol::error;

namespace {

HANDLE handle_of(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }
std::uint64_t value_of(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }

template <typename R>
bool no_services(Session& s, R& reply) {
  if (s.machine.services) return false;
  reply.error = error::kShutdownInProgress;
  return true;
}

void put(protocol::ServiceStatusReply& reply, const ServiceStatusInfo& status) {
  reply.type = status.type;
  reply.state = status.state;
  reply.controls_accepted = status.controls_accepted;
}

}  // namespace

protocol::HandleReply OpenScm(Session& s, protocol::OpenScmRequest& r) {
  protocol::HandleReply reply;
  if (no_services(s, reply)) return reply;
  HANDLE h = nullptr;
  reply.error = s.machine.services->open_manager(*s.process, r.access, &h);
  reply.handle = value_of(h);
  return reply;
}

protocol::HandleReply OpenService(Session& s, protocol::OpenServiceRequest& r) {
  protocol::HandleReply reply;
  if (no_services(s, reply)) return reply;
  HANDLE h = nullptr;
  reply.error = s.machine.services->open_service(*s.process, handle_of(r.scm), r.name, r.access, &h);
  reply.handle = value_of(h);
  return reply;
}

protocol::HandleReply CreateService(Session& s, protocol::CreateServiceRequest& r) {
  protocol::HandleReply reply;
  if (no_services(s, reply)) return reply;
  // Tags, accounts and passwords belong to services this machine does not run.
  if (r.wants_tag != 0 || !r.account.empty() || !r.password.empty()) {
    reply.error = error::kInvalidParameter;
    return reply;
  }
  NewService n;
  n.name = r.name;
  n.display_name = r.display_name;
  n.access = r.access;
  n.type = r.type;
  n.start = r.start;
  n.error_control = r.error_control;
  n.image_path = r.image_path;
  n.group = r.group;
  HANDLE h = nullptr;
  reply.error = s.machine.services->create_service(*s.process, handle_of(r.scm), n, &h);
  reply.handle = value_of(h);
  return reply;
}

protocol::ServiceStatusReply ServiceStatus(Session& s, protocol::ServiceStatusRequest& r) {
  protocol::ServiceStatusReply reply;
  if (no_services(s, reply)) return reply;
  ServiceStatusInfo status;
  reply.error = s.machine.services->query(*s.process, handle_of(r.service), status);
  put(reply, status);
  return reply;
}

protocol::Reply StartService(Session& s, protocol::StartServiceRequest& r) {
  protocol::Reply reply;
  if (no_services(s, reply)) return reply;
  reply.error = s.machine.services->start(*s.process, handle_of(r.service));
  return reply;
}

protocol::ServiceStatusReply ControlService(Session& s, protocol::ControlServiceRequest& r) {
  protocol::ServiceStatusReply reply;
  if (no_services(s, reply)) return reply;
  ServiceStatusInfo status;
  reply.error = s.machine.services->control(*s.process, handle_of(r.service), r.control, status);
  put(reply, status);
  return reply;
}

protocol::Reply DeleteService(Session& s, protocol::DeleteServiceRequest& r) {
  protocol::Reply reply;
  if (no_services(s, reply)) return reply;
  reply.error = s.machine.services->remove(*s.process, handle_of(r.service));
  return reply;
}

protocol::HandleReply LockDatabase(Session& s, protocol::LockDatabaseRequest& r) {
  protocol::HandleReply reply;
  if (no_services(s, reply)) return reply;
  HANDLE h = nullptr;
  reply.error = s.machine.services->lock(*s.process, handle_of(r.scm), &h);
  reply.handle = value_of(h);
  return reply;
}

protocol::Reply UnlockDatabase(Session& s, protocol::UnlockDatabaseRequest& r) {
  protocol::Reply reply;
  if (no_services(s, reply)) return reply;
  reply.error = s.machine.services->unlock(*s.process, handle_of(r.lock));
  return reply;
}

}  // namespace zel44::machine
