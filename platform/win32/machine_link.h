#pragma once
// This process's link to its machine: the process's own connection (its end is the end
// of the process for the machine; the machine going down is told on it), one
// connection per thread that calls the machine, and the updates of the process's
// overlapped requests that replies carry.
#include <cstdint>
#include <string>

#include "platform/machine/protocol/frame.h"
#include "platform/machine/protocol/messages.h"
#include "platform/win32/include/windef.h"

namespace zel44 {}
namespace win32::link {
namespace protocol = zel44::protocol;

struct ProcessInfo {
  std::string machine_dir;
  std::string windows_dir;
  std::string system_dir;
  bool manual_clock = false;
  std::int64_t boot_monotonic = 0;
  std::uint32_t process_id = 0;
};

// Connects the process when it is not yet (quietly: no message when there is no
// machine). False without a machine.
bool connected(bool quiet = false);
const ProcessInfo& info();  // valid once connected
// The machine directory this process uses or looked at.
std::string machine_directory();

// The calling thread's identifier in the machine (connecting it), or 0 without a machine.
std::uint32_t thread_id();
// A thread made by CreateThread: its first call names it by this identifier.
void set_registered_thread(std::uint32_t id);
// The calling thread ends: the machine is told (with the exit code), its connection closes.
void end_thread(std::uint32_t exit_code);
// Whether the calling thread was given to TerminateThread (learnt from its calls).
bool thread_terminated();
void mark_thread_terminated();

// Sends a request on the calling thread's connection and takes the reply, applying the
// updates it carries. False (last error ERROR_PIPE_NOT_CONNECTED) without a machine. A
// connection lost midway ends the process.
bool exchange(protocol::Kind kind, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& reply);

// A reply that does not decode: the machine and this program disagree; the process ends.
[[noreturn]] void protocol_error(const char* what);
// Applies a reply's batch of updates (in their order among the process's threads).
void apply(const protocol::Batch& batch);

template <typename Reply, typename Request>
bool call(const Request& request, Reply& reply) {
  std::vector<std::uint8_t> payload;
  if (!exchange(Request::kKind, protocol::frame_of(request), payload)) return false;
  if (!protocol::decode_fields(payload, reply)) protocol_error("a reply of the machine does not decode");
  apply(reply.batch);
  return true;
}

// Overlapped requests of this process, by the identifier the machine knows them by.
struct PendingRequest {
  void* overlapped = nullptr;  // OVERLAPPED*
  std::uint8_t* output = nullptr;
  std::uint32_t length = 0;
  bool direct = false;
};
std::uint64_t register_request(const PendingRequest& request);
void forget_request(std::uint64_t id);
std::vector<std::uint64_t> requests_of(const void* overlapped);

}  // namespace win32::link
