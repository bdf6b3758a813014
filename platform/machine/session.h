#pragma once
// One program thread's connection: the machine thread that serves it, and the
// handlers of its requests (one per request kind, named after it).
#include <memory>

#include "platform/machine/machine_impl.h"
#include "platform/machine/process.h"
#include "platform/machine/protocol/messages.h"

namespace zel44::machine {

struct Session {
  Machine::Impl& machine;
  std::shared_ptr<Process> process;
  std::shared_ptr<ThreadRecord> thread;
  int fd = -1;
  bool ended = false;  // the thread said it ends
};

// Runs the request of one frame and sends its reply; false when the connection must end
// (a frame that is no request of a program thread).
bool dispatch_request(Session& session, std::uint16_t kind, const std::vector<std::uint8_t>& payload);

// The handlers.
protocol::Reply CloseHandle(Session& s, protocol::CloseHandleRequest& r);
protocol::HandleReply CreateFile(Session& s, protocol::CreateFileRequest& r);
protocol::DeviceIoControlReply DeviceIoControl(Session& s, protocol::DeviceIoControlRequest& r);
protocol::Reply CancelIo(Session& s, protocol::CancelIoRequest& r);
protocol::Reply WaitForRequest(Session& s, protocol::WaitForRequestRequest& r);
protocol::Reply Poll(Session& s, protocol::PollRequest& r);
protocol::HandleReply CreateEvent(Session& s, protocol::CreateEventRequest& r);
protocol::HandleReply OpenEvent(Session& s, protocol::OpenEventRequest& r);
protocol::Reply SetEvent(Session& s, protocol::SetEventRequest& r);
protocol::Reply ResetEvent(Session& s, protocol::ResetEventRequest& r);
protocol::WaitReply Wait(Session& s, protocol::WaitRequest& r);
protocol::ThreadCreateReply ThreadCreate(Session& s, protocol::ThreadCreateRequest& r);
protocol::Reply ThreadAbandon(Session& s, protocol::ThreadAbandonRequest& r);
protocol::Reply ThreadEnd(Session& s, protocol::ThreadEndRequest& r);
protocol::ThreadQueryReply ThreadQuery(Session& s, protocol::ThreadQueryRequest& r);
protocol::Reply TerminateThread(Session& s, protocol::TerminateThreadRequest& r);
protocol::Reply SetIdle(Session& s, protocol::SetIdleRequest& r);
protocol::MachineTimeReply MachineTime(Session& s, protocol::MachineTimeRequest& r);
protocol::HandleReply RegOpen(Session& s, protocol::RegOpenRequest& r);
protocol::RegValueReply RegQueryValue(Session& s, protocol::RegQueryValueRequest& r);
protocol::Reply RegSetValue(Session& s, protocol::RegSetValueRequest& r);
protocol::RegValueReply RegEnumValue(Session& s, protocol::RegEnumValueRequest& r);
protocol::RegValueReply RegEnumKey(Session& s, protocol::RegEnumKeyRequest& r);
protocol::Reply RegDeleteValue(Session& s, protocol::RegDeleteValueRequest& r);
protocol::Reply RegDeleteKey(Session& s, protocol::RegDeleteKeyRequest& r);
protocol::HandleReply OpenScm(Session& s, protocol::OpenScmRequest& r);
protocol::HandleReply OpenService(Session& s, protocol::OpenServiceRequest& r);
protocol::HandleReply CreateService(Session& s, protocol::CreateServiceRequest& r);
protocol::ServiceStatusReply ServiceStatus(Session& s, protocol::ServiceStatusRequest& r);
protocol::Reply StartService(Session& s, protocol::StartServiceRequest& r);
protocol::ServiceStatusReply ControlService(Session& s, protocol::ControlServiceRequest& r);
protocol::Reply DeleteService(Session& s, protocol::DeleteServiceRequest& r);
protocol::HandleReply LockDatabase(Session& s, protocol::LockDatabaseRequest& r);
protocol::Reply UnlockDatabase(Session& s, protocol::UnlockDatabaseRequest& r);
protocol::MessageBoxReply MessageBox(Session& s, protocol::MessageBoxRequest& r);
protocol::ShellExecuteReply ShellExecute(Session& s, protocol::ShellExecuteRequest& r);

}  // namespace zel44::machine
