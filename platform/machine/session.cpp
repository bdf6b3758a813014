#include "platform/machine/session.h"

#include "platform/machine/protocol/errors.h"
#include "platform/machine/protocol/frame.h"

namespace zel44::machine {

namespace {

// Decodes the request, runs its handler and sends its reply with the process's
// updates. A request whose fields do not decode is answered with
// ERROR_INVALID_PARAMETER and runs nothing.
template <typename Request, typename ReplyType>
bool run(Session& s, const std::vector<std::uint8_t>& payload, ReplyType (*handler)(Session&, Request&)) {
  Request request;
  ReplyType reply{};
  if (protocol::decode_fields(payload, request)) {
    reply = handler(s, request);
  } else {
    reply.error = protocol::error::kInvalidParameter;
  }
  reply.batch = s.process->collect();
  return protocol::write_all(s.fd, protocol::frame_of(reply, protocol::reply_kind(Request::kKind)));
}

}  // namespace

bool dispatch_request(Session& s, std::uint16_t kind, const std::vector<std::uint8_t>& payload) {
  using protocol::Kind;
  s.process->requests.fetch_add(1, std::memory_order_relaxed);
  switch (static_cast<Kind>(kind)) {
    case Kind::CloseHandle: return run(s, payload, &CloseHandle);
    case Kind::CreateFile: return run(s, payload, &CreateFile);
    case Kind::DeviceIoControl: return run(s, payload, &DeviceIoControl);
    case Kind::CancelIo: return run(s, payload, &CancelIo);
    case Kind::WaitForRequest: return run(s, payload, &WaitForRequest);
    case Kind::Poll: return run(s, payload, &Poll);
    case Kind::CreateEvent: return run(s, payload, &CreateEvent);
    case Kind::OpenEvent: return run(s, payload, &OpenEvent);
    case Kind::SetEvent: return run(s, payload, &SetEvent);
    case Kind::ResetEvent: return run(s, payload, &ResetEvent);
    case Kind::Wait: return run(s, payload, &Wait);
    case Kind::ThreadCreate: return run(s, payload, &ThreadCreate);
    case Kind::ThreadAbandon: return run(s, payload, &ThreadAbandon);
    case Kind::ThreadEnd: return run(s, payload, &ThreadEnd);
    case Kind::ThreadQuery: return run(s, payload, &ThreadQuery);
    case Kind::TerminateThread: return run(s, payload, &TerminateThread);
    case Kind::SetIdle: return run(s, payload, &SetIdle);
    case Kind::MachineTime: return run(s, payload, &MachineTime);
    case Kind::RegOpen: return run(s, payload, &RegOpen);
    case Kind::RegQueryValue: return run(s, payload, &RegQueryValue);
    case Kind::RegSetValue: return run(s, payload, &RegSetValue);
    case Kind::RegEnumValue: return run(s, payload, &RegEnumValue);
    case Kind::RegEnumKey: return run(s, payload, &RegEnumKey);
    case Kind::RegDeleteValue: return run(s, payload, &RegDeleteValue);
    case Kind::RegDeleteKey: return run(s, payload, &RegDeleteKey);
    case Kind::OpenScm: return run(s, payload, &OpenScm);
    case Kind::OpenService: return run(s, payload, &OpenService);
    case Kind::CreateService: return run(s, payload, &CreateService);
    case Kind::ServiceStatus: return run(s, payload, &ServiceStatus);
    case Kind::StartService: return run(s, payload, &StartService);
    case Kind::ControlService: return run(s, payload, &ControlService);
    case Kind::DeleteService: return run(s, payload, &DeleteService);
    case Kind::LockDatabase: return run(s, payload, &LockDatabase);
    case Kind::UnlockDatabase: return run(s, payload, &UnlockDatabase);
    case Kind::MessageBox: return run(s, payload, &MessageBox);
    case Kind::ShellExecute: return run(s, payload, &ShellExecute);
    default: {
      // Not a request of a program thread: answered, then the connection ends.
      protocol::Reply reply;
      reply.error = protocol::error::kInvalidFunction;
      protocol::write_all(s.fd, protocol::frame_of(reply, static_cast<Kind>(kind | protocol::kReplyBit)));
      return false;
    }
  }
}

}  // namespace zel44::machine
