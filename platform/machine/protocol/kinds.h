#pragma once
// Every kind of frame of the machine's protocol. A reply carries the kind of its
// request with kReplyBit set.
#include <cstdint>

namespace zel44::protocol {

enum class Kind : std::uint16_t {
  // Connection set-up: the first frame on every connection, and the machine's answer.
  HelloProcess = 0x0001,
  HelloThread = 0x0002,
  HelloControl = 0x0003,
  Welcome = 0x0004,
  Refused = 0x0005,
  // From the machine on a process's own connection.
  GoingDown = 0x0010,

  // A program thread's requests.
  CloseHandle = 0x0100,
  CreateFile = 0x0101,
  DeviceIoControl = 0x0102,
  CancelIo = 0x0103,
  WaitForRequest = 0x0104,
  Poll = 0x0105,
  CreateEvent = 0x0110,
  OpenEvent = 0x0111,
  SetEvent = 0x0112,
  ResetEvent = 0x0113,
  Wait = 0x0114,
  ThreadCreate = 0x0120,
  ThreadAbandon = 0x0121,
  ThreadEnd = 0x0122,
  ThreadQuery = 0x0123,
  TerminateThread = 0x0124,
  SetIdle = 0x0125,
  MachineTime = 0x0126,
  RegOpen = 0x0130,
  RegQueryValue = 0x0131,
  RegSetValue = 0x0132,
  RegEnumValue = 0x0133,
  RegEnumKey = 0x0134,
  RegDeleteValue = 0x0135,
  RegDeleteKey = 0x0136,
  OpenScm = 0x0140,
  OpenService = 0x0141,
  CreateService = 0x0142,
  ServiceStatus = 0x0143,
  StartService = 0x0144,
  ControlService = 0x0145,
  DeleteService = 0x0146,
  LockDatabase = 0x0147,
  UnlockDatabase = 0x0148,
  MessageBox = 0x0150,
  ShellExecute = 0x0151,

  // The control interface.
  Control = 0x0300,
};

inline constexpr std::uint16_t kReplyBit = 0x8000;

constexpr Kind reply_kind(Kind request) {
  return static_cast<Kind>(static_cast<std::uint16_t>(request) | kReplyBit);
}

// A program thread's request kinds (what a thread connection may send).
constexpr bool is_thread_request(std::uint16_t kind) { return kind >= 0x0100 && kind < 0x0200; }

}  // namespace zel44::protocol
