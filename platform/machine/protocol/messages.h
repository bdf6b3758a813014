#pragma once
// The messages of the machine's protocol: one struct per request and reply, each with
// one fields() list that both ends use. Handles are the machine's handle values of the
// sender's own process; the machine checks each against that process's table. Nothing
// a program sends is ever an address: an overlapped request is named by an identifier
// the program chooses.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/machine/protocol/codec.h"
#include "platform/machine/protocol/kinds.h"
#include "platform/machine/protocol/limits.h"

namespace zel44::protocol {

inline constexpr std::uint64_t kInfinite = std::numeric_limits<std::uint64_t>::max();

// ---------------------------------------------------------------- set-up

struct HelloProcess {
  static constexpr Kind kKind = Kind::HelloProcess;
  std::uint32_t os_thread = 0;  // the connecting thread's kernel thread id
  std::string program;          // the program's name, for the logs
  template <typename V>
  void fields(V& v) {
    v.u32(os_thread);
    v.str8(program, 256);
  }
};

struct HelloThread {
  static constexpr Kind kKind = Kind::HelloThread;
  std::vector<std::uint8_t> token;  // the process's token from its Welcome
  std::uint32_t os_thread = 0;
  std::uint32_t thread_id = 0;  // registered by ThreadCreate, or 0: a thread the program made itself
  template <typename V>
  void fields(V& v) {
    v.bytes(token, kTokenBytes);
    v.u32(os_thread);
    v.u32(thread_id);
  }
};

struct HelloControl {
  static constexpr Kind kKind = Kind::HelloControl;
  std::uint32_t os_thread = 0;
  template <typename V>
  void fields(V& v) {
    v.u32(os_thread);
  }
};

enum class ClockKind : std::uint32_t { Real = 0, Manual = 1 };

struct Welcome {
  static constexpr Kind kKind = Kind::Welcome;
  std::uint32_t error = 0;
  std::vector<std::uint8_t> token;
  std::uint32_t process_id = 0;  // the machine's number of the process
  std::uint32_t thread_id = 0;
  std::string machine_dir;
  std::string windows_dir;
  std::string system_dir;
  std::uint32_t clock = 0;              // ClockKind
  std::uint64_t boot_monotonic_ns = 0;  // CLOCK_MONOTONIC at machine time 0 (real clock)
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.bytes(token, kTokenBytes);
    v.u32(process_id);
    v.u32(thread_id);
    v.str8(machine_dir, 4096);
    v.str8(windows_dir, 4096);
    v.str8(system_dir, 4096);
    v.u32(clock);
    v.u64(boot_monotonic_ns);
  }
};

struct Refused {
  static constexpr Kind kKind = Kind::Refused;
  std::string reason;
  std::uint32_t machine_version = 0;
  template <typename V>
  void fields(V& v) {
    v.str8(reason, 4096);
    v.u32(machine_version);
  }
};

// The machine goes down. A process that hosts the machine itself (a test) is not ended:
// it forgets its connection and connects afresh at its next call.
struct GoingDown {
  static constexpr Kind kKind = Kind::GoingDown;
  std::string reason;
  std::uint32_t host = 0;
  template <typename V>
  void fields(V& v) {
    v.str8(reason, 4096);
    v.u32(host);
  }
};

// ------------------------------------------------------ updates in replies

// What the kernel did to a process's pending requests, handed to the process in a
// reply: bytes it wrote into a direct-output buffer, and completions (status, byte
// count, and for a buffered request the output it returned).
struct Update {
  enum Type : std::uint32_t { DirectBytes = 1, Completion = 2 };
  std::uint32_t type = 0;
  std::uint64_t request = 0;
  std::uint32_t offset = 0;
  std::uint32_t status = 0;  // NTSTATUS
  std::uint64_t information = 0;
  std::vector<std::uint8_t> data;
  template <typename V>
  void fields(V& v) {
    v.u32(type);
    v.u64(request);
    v.u32(offset);
    v.u32(status);
    v.u64(information);
    v.bytes(data, kMaxIoBuffer);
  }
};

// Updates are numbered per process; a thread that gets a reply applies its batch in
// number order and returns only once every batch up to `required` has been applied by
// whichever thread received it.
struct Batch {
  std::uint64_t seq = 0;  // 0: no updates in this reply
  std::uint64_t required = 0;
  std::vector<Update> updates;
  template <typename V>
  void fields(V& v) {
    v.u64(seq);
    v.u64(required);
    v.list(updates, kMaxUpdates);
  }
};

// The reply of a request that returns nothing but its error.
struct Reply {
  std::uint32_t error = 0;  // the Win32 error; 0 on success
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    batch.fields(v);
  }
};

struct HandleReply {
  std::uint32_t error = 0;
  std::uint64_t handle = 0;
  std::uint32_t detail = 0;  // events: 1 when the name existed; registry: the disposition
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u64(handle);
    v.u32(detail);
    batch.fields(v);
  }
};

// ---------------------------------------------------------- handles, devices

struct CloseHandleRequest {
  static constexpr Kind kKind = Kind::CloseHandle;
  std::uint64_t handle = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(handle);
  }
};

struct CreateFileRequest {
  static constexpr Kind kKind = Kind::CreateFile;
  std::u16string name;
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint32_t disposition = 0;
  std::uint32_t flags = 0;
  template <typename V>
  void fields(V& v) {
    v.str16(name, kMaxName);
    v.u32(access);
    v.u32(share);
    v.u32(disposition);
    v.u32(flags);
  }
};

struct DeviceIoControlRequest {
  static constexpr Kind kKind = Kind::DeviceIoControl;
  std::uint64_t handle = 0;
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
  std::uint32_t output_length = 0;
  // Direct output: the buffer's bytes as the program holds them (what the kernel reads
  // through the buffer); empty for buffered requests.
  std::vector<std::uint8_t> output;
  // 0: the call returns once the request has completed. Else the program's name of the
  // overlapped request, unique among its pending ones.
  std::uint64_t request = 0;
  std::uint64_t event = 0;  // the OVERLAPPED's event handle, or 0
  template <typename V>
  void fields(V& v) {
    v.u64(handle);
    v.u32(code);
    v.bytes(input, kMaxIoBuffer);
    v.u32(output_length);
    v.bytes(output, kMaxIoBuffer);
    v.u64(request);
    v.u64(event);
  }
};

struct DeviceIoControlReply {
  std::uint32_t error = 0;
  std::uint32_t pending = 0;  // 1: the request pends; its completion comes in a batch
  std::uint32_t status = 0;   // NTSTATUS of a completed request
  std::uint64_t information = 0;
  // A completed buffered request's output (exactly `information` bytes on success).
  std::vector<std::uint8_t> output;
  // A completed direct request's bytes that the kernel wrote (DirectBytes updates of
  // request 0). A pending request's bytes come in batches, this reply's included.
  std::vector<Update> direct;
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u32(pending);
    v.u32(status);
    v.u64(information);
    v.bytes(output, kMaxIoBuffer);
    v.list(direct, kMaxUpdates);
    batch.fields(v);
  }
};

struct CancelIoRequest {
  static constexpr Kind kKind = Kind::CancelIo;
  std::uint64_t handle = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(handle);
  }
};

// Waits until the program's overlapped request has completed.
struct WaitForRequestRequest {
  static constexpr Kind kKind = Kind::WaitForRequest;
  std::uint64_t request = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(request);
  }
};

// Asks for the process's updates (a thread that polls an OVERLAPPED).
struct PollRequest {
  static constexpr Kind kKind = Kind::Poll;
  template <typename V>
  void fields(V&) {}
};

// ------------------------------------------------------------ events, waits

struct CreateEventRequest {
  static constexpr Kind kKind = Kind::CreateEvent;
  std::u16string name;  // empty: unnamed
  std::uint32_t manual_reset = 0;
  std::uint32_t initial_state = 0;
  template <typename V>
  void fields(V& v) {
    v.str16(name, kMaxName);
    v.u32(manual_reset);
    v.u32(initial_state);
  }
};

struct OpenEventRequest {
  static constexpr Kind kKind = Kind::OpenEvent;
  std::u16string name;
  std::uint32_t access = 0;
  template <typename V>
  void fields(V& v) {
    v.str16(name, kMaxName);
    v.u32(access);
  }
};

struct SetEventRequest {
  static constexpr Kind kKind = Kind::SetEvent;
  std::uint64_t handle = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(handle);
  }
};

struct ResetEventRequest {
  static constexpr Kind kKind = Kind::ResetEvent;
  std::uint64_t handle = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(handle);
  }
};

// A wait for any of the handles (none: a sleep). The time-out is relative machine time
// in nanoseconds, or with kAbsolute the machine time of the deadline; kInfinite waits
// for ever. A deadline with kPassive never moves the manual clock: it falls only as
// time passes.
struct WaitRequest {
  static constexpr Kind kKind = Kind::Wait;
  static constexpr std::uint32_t kAbsolute = 1;
  static constexpr std::uint32_t kPassive = 2;
  std::vector<std::uint64_t> handles;
  std::uint64_t timeout = kInfinite;
  std::uint32_t flags = 0;
  template <typename V>
  void fields(V& v) {
    v.u64s(handles, kMaxWaitHandles);
    v.u64(timeout);
    v.u32(flags);
  }
};

struct WaitReply {
  std::uint32_t error = 0;
  std::uint32_t result = 0;  // WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u32(result);
    batch.fields(v);
  }
};

// ------------------------------------------------------------------ threads

// Registers a thread the program is about to start; the thread's own connection
// names it by the identifier.
struct ThreadCreateRequest {
  static constexpr Kind kKind = Kind::ThreadCreate;
  template <typename V>
  void fields(V&) {}
};

struct ThreadCreateReply {
  std::uint32_t error = 0;
  std::uint64_t handle = 0;
  std::uint32_t thread_id = 0;
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u64(handle);
    v.u32(thread_id);
    batch.fields(v);
  }
};

// The registered thread never started.
struct ThreadAbandonRequest {
  static constexpr Kind kKind = Kind::ThreadAbandon;
  std::uint32_t thread_id = 0;
  template <typename V>
  void fields(V& v) {
    v.u32(thread_id);
  }
};

// The sending thread ends; its connection closes after the reply.
struct ThreadEndRequest {
  static constexpr Kind kKind = Kind::ThreadEnd;
  std::uint32_t exit_code = 0;
  template <typename V>
  void fields(V& v) {
    v.u32(exit_code);
  }
};

// A thread handle's thread (0: the sender itself).
struct ThreadQueryRequest {
  static constexpr Kind kKind = Kind::ThreadQuery;
  std::uint64_t handle = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(handle);
  }
};

struct ThreadQueryReply {
  std::uint32_t error = 0;
  std::uint32_t exit_code = 0;  // STILL_ACTIVE while it runs
  std::uint32_t thread_id = 0;
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u32(exit_code);
    v.u32(thread_id);
    batch.fields(v);
  }
};

struct TerminateThreadRequest {
  static constexpr Kind kKind = Kind::TerminateThread;
  std::uint64_t handle = 0;
  std::uint32_t exit_code = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(handle);
    v.u32(exit_code);
  }
};

struct SetIdleRequest {
  static constexpr Kind kKind = Kind::SetIdle;
  std::uint32_t idle = 0;
  template <typename V>
  void fields(V& v) {
    v.u32(idle);
  }
};

struct MachineTimeRequest {
  static constexpr Kind kKind = Kind::MachineTime;
  template <typename V>
  void fields(V&) {}
};

struct MachineTimeReply {
  std::uint32_t error = 0;
  std::uint64_t now = 0;
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u64(now);
    batch.fields(v);
  }
};

// ----------------------------------------------------------------- registry

// Opens or (create = 1) creates a key below a key handle of the sender, or below
// HKEY_LOCAL_MACHINE for root 0.
struct RegOpenRequest {
  static constexpr Kind kKind = Kind::RegOpen;
  std::uint64_t root = 0;
  std::u16string path;
  std::uint32_t access = 0;
  std::uint32_t create = 0;
  std::uint32_t options = 0;  // REG_OPTION_VOLATILE
  template <typename V>
  void fields(V& v) {
    v.u64(root);
    v.str16(path, kMaxName);
    v.u32(access);
    v.u32(create);
    v.u32(options);
  }
};

struct RegQueryValueRequest {
  static constexpr Kind kKind = Kind::RegQueryValue;
  std::uint64_t key = 0;
  std::u16string name;
  template <typename V>
  void fields(V& v) {
    v.u64(key);
    v.str16(name, kMaxName);
  }
};

struct RegValueReply {
  std::uint32_t error = 0;
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.str16(name, kMaxName);
    v.u32(type);
    v.bytes(data, kMaxRegistryData);
    batch.fields(v);
  }
};

struct RegSetValueRequest {
  static constexpr Kind kKind = Kind::RegSetValue;
  std::uint64_t key = 0;
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  template <typename V>
  void fields(V& v) {
    v.u64(key);
    v.str16(name, kMaxName);
    v.u32(type);
    v.bytes(data, kMaxRegistryData);
  }
};

struct RegEnumValueRequest {
  static constexpr Kind kKind = Kind::RegEnumValue;
  std::uint64_t key = 0;
  std::uint32_t index = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(key);
    v.u32(index);
  }
};

struct RegEnumKeyRequest {
  static constexpr Kind kKind = Kind::RegEnumKey;
  std::uint64_t key = 0;
  std::uint32_t index = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(key);
    v.u32(index);
  }
};

struct RegDeleteValueRequest {
  static constexpr Kind kKind = Kind::RegDeleteValue;
  std::uint64_t key = 0;
  std::u16string name;
  template <typename V>
  void fields(V& v) {
    v.u64(key);
    v.str16(name, kMaxName);
  }
};

struct RegDeleteKeyRequest {
  static constexpr Kind kKind = Kind::RegDeleteKey;
  std::uint64_t key = 0;
  std::u16string path;
  template <typename V>
  void fields(V& v) {
    v.u64(key);
    v.str16(path, kMaxName);
  }
};

// ----------------------------------------------------------------- services

struct OpenScmRequest {
  static constexpr Kind kKind = Kind::OpenScm;
  std::uint32_t access = 0;
  template <typename V>
  void fields(V& v) {
    v.u32(access);
  }
};

struct OpenServiceRequest {
  static constexpr Kind kKind = Kind::OpenService;
  std::uint64_t scm = 0;
  std::u16string name;
  std::uint32_t access = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(scm);
    v.str16(name, kMaxName);
    v.u32(access);
  }
};

struct CreateServiceRequest {
  static constexpr Kind kKind = Kind::CreateService;
  std::uint64_t scm = 0;
  std::u16string name;
  std::u16string display_name;
  std::uint32_t access = 0;
  std::uint32_t type = 0;
  std::uint32_t start = 0;
  std::uint32_t error_control = 0;
  std::u16string image_path;
  std::u16string group;
  std::uint32_t wants_tag = 0;
  std::u16string dependencies;  // the list, each ended by a zero
  std::u16string account;
  std::u16string password;
  template <typename V>
  void fields(V& v) {
    v.u64(scm);
    v.str16(name, kMaxName);
    v.str16(display_name, kMaxName);
    v.u32(access);
    v.u32(type);
    v.u32(start);
    v.u32(error_control);
    v.str16(image_path, kMaxName);
    v.str16(group, kMaxName);
    v.u32(wants_tag);
    v.str16(dependencies, kMaxName);
    v.str16(account, kMaxName);
    v.str16(password, kMaxName);
  }
};

struct ServiceStatusRequest {
  static constexpr Kind kKind = Kind::ServiceStatus;
  std::uint64_t service = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(service);
  }
};

struct ServiceStatusReply {
  std::uint32_t error = 0;
  std::uint32_t type = 0;
  std::uint32_t state = 0;
  std::uint32_t controls_accepted = 0;
  std::uint32_t exit_code = 0;
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u32(type);
    v.u32(state);
    v.u32(controls_accepted);
    v.u32(exit_code);
    batch.fields(v);
  }
};

struct StartServiceRequest {
  static constexpr Kind kKind = Kind::StartService;
  std::uint64_t service = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(service);
  }
};

struct ControlServiceRequest {
  static constexpr Kind kKind = Kind::ControlService;
  std::uint64_t service = 0;
  std::uint32_t control = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(service);
    v.u32(control);
  }
};

struct DeleteServiceRequest {
  static constexpr Kind kKind = Kind::DeleteService;
  std::uint64_t service = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(service);
  }
};

struct LockDatabaseRequest {
  static constexpr Kind kKind = Kind::LockDatabase;
  std::uint64_t scm = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(scm);
  }
};

struct UnlockDatabaseRequest {
  static constexpr Kind kKind = Kind::UnlockDatabase;
  std::uint64_t lock = 0;
  template <typename V>
  void fields(V& v) {
    v.u64(lock);
  }
};

// ------------------------------------------------------- desktop, programs

// A box the machine shows (presented = 0), or one the process's presenter showed
// and answered with `result` (presented = 1), which the machine only logs.
struct MessageBoxRequest {
  static constexpr Kind kKind = Kind::MessageBox;
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  std::uint32_t style = 0;
  std::uint64_t owner = 0;
  std::uint32_t presented = 0;
  std::uint32_t result = 0;
  template <typename V>
  void fields(V& v) {
    v.str8(text, kMaxText);
    v.str8(caption, kMaxText);
    v.u32(style);
    v.u64(owner);
    v.u32(presented);
    v.u32(result);
  }
};

struct MessageBoxReply {
  std::uint32_t error = 0;
  std::uint32_t result = 0;  // IDOK ...; 0 when the box was withdrawn
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u32(result);
    batch.fields(v);
  }
};

struct ShellExecuteRequest {
  static constexpr Kind kKind = Kind::ShellExecute;
  std::string verb;  // empty for NULL
  std::string file;
  std::string parameters;
  std::string directory;
  template <typename V>
  void fields(V& v) {
    v.str8(verb, 256);
    v.str8(file, kMaxText);
    v.str8(parameters, kMaxText);
    v.str8(directory, kMaxText);
  }
};

struct ShellExecuteReply {
  std::uint32_t error = 0;
  std::uint32_t result = 0;  // above 32 on success, else an SE_ERR_ code
  std::uint32_t pid = 0;
  Batch batch;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.u32(result);
    v.u32(pid);
    batch.fields(v);
  }
};

// -------------------------------------------------------- control interface

// One command of the control interface (platform/machine/control.h names them); its
// arguments and results are field lists of the command's own.
struct ControlRequest {
  static constexpr Kind kKind = Kind::Control;
  std::uint32_t command = 0;
  std::vector<std::uint8_t> arguments;
  template <typename V>
  void fields(V& v) {
    v.u32(command);
    v.bytes(arguments, kMaxControlBody);
  }
};

struct ControlReply {
  std::uint32_t error = 0;  // 0 on success
  std::string message;      // what went wrong
  std::vector<std::uint8_t> results;
  template <typename V>
  void fields(V& v) {
    v.u32(error);
    v.str8(message, 4096);
    v.bytes(results, kMaxControlBody);
  }
};

}  // namespace zel44::protocol
