/*
 * Drives a running machine from another process over a Unix domain socket. The constructor
 * connects and completes a hello exchange, after which the object owns one open descriptor until
 * it is destroyed. Each control method packs its arguments into a wire record, passes the encoded
 * bytes with a command number to call(), and decodes the reply if it needs a result. call() is the
 * single point where requests are sent, replies are read and machine errors become exceptions.
 * Both ends must agree on which argument slot holds what, since the slots carry no names.
 */
#include "platform/machine/control_client.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/machine/control_wire.h"
#include "platform/machine/machine_directory.h"
#include "platform/machine/protocol/frame.h"
#include "platform/machine/protocol/messages.h"

namespace zel44::machine {

using wire::Args;
using wire::Command;

namespace {

template <typename T>
std::vector<std::uint8_t> args_of(const T& t) {
  return protocol::encode_fields(t);
}

// Decodes a reply into the record type the caller names. That type must match what the machine
// sends for the command; bytes that do not decode throw instead of yielding a half-filled result.
template <typename T>
T results_of(const std::vector<std::uint8_t>& data) {
  T t{};
  if (!protocol::decode_fields(data, t)) throw std::runtime_error("the machine's answer is malformed");
  return t;
}

// Fills the general argument record by position; unused slots stay zero or empty. Signed values
// are cast to unsigned by the callers and keep their bits, so -1 travels as 2^64 - 1 and casting
// back to int64 gives -1 again. A bool becomes 0 or 1.
Args numbers(std::uint64_t a = 0, std::uint64_t b = 0, std::uint64_t c = 0, std::string s1 = {}, std::string s2 = {}) {
  Args x;
  x.a = a;
  x.b = b;
  x.c = c;
  x.s1 = std::move(s1);
  x.s2 = std::move(s2);
  return x;
}

// Flattens a source into plain fields. Only tones and loopbacks add details to the kind here; a
// WAV file's path and loop flag travel through set_analog_wav_source instead.
wire::SourceRecord record_of(const card::AudioSource& s) {
  wire::SourceRecord r;
  r.kind = static_cast<std::uint32_t>(s.kind());
  if (s.kind() == card::AudioSource::Kind::Tone) {
    r.hz = s.tone_hz();
    r.level = wire::SourceRecord::to_bits(1.0);
  }
  if (s.kind() == card::AudioSource::Kind::Loopback) r.output = static_cast<std::uint32_t>(s.loopback_output());
  return r;
}

}  // namespace

RemoteControl::RemoteControl(const std::filesystem::path& machine_dir) {
  const std::string path = MachineDirectory(machine_dir).socket().string();
  sockaddr_un address{};
  // sun_path must also hold the terminating zero, so a path exactly as long as the array is
  // already refused; with Linux's 108 bytes the longest accepted path has 107. Checking before the
  // socket is created leaves nothing to close on this throw.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("the socket path " + path + " is too long");
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // One test covers both failures: a failed socket() short-circuits, so connect() never sees a
  // negative descriptor and errno still belongs to the call that failed.
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Taken before close(), which may overwrite errno.
    const std::string why = std::strerror(errno);
    // The destructor does not run when a constructor throws, so each failure path from here on
    // closes the descriptor itself.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("no machine at " + machine_dir.string() + ": " + why);
  }
  protocol::HelloControl hello;
  // The kernel's id of the thread constructing this object, sent once; later calls from other
  // threads do not update it.
  hello.os_thread = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  protocol::Frame frame;
  if (!protocol::write_all(fd_, protocol::frame_of(hello)) || protocol::read_frame(fd_, frame) != protocol::ReadResult::Ok) {
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("the machine at " + machine_dir.string() + " closed the connection");
  }
  // Another protocol version ends the connection even if the answer is not a refusal, because
  // later frames could not be relied on to decode.
  if (frame.header.version != protocol::kVersion || frame.header.kind == static_cast<std::uint16_t>(protocol::Kind::Refused)) {
    protocol::Refused refused;
    // The decode result is not checked: when no reason comes out, the message below reports the
    // version from the frame header instead.
    protocol::decode_fields(frame.payload, refused);
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("the machine at " + machine_dir.string() + " refused: " +
                             (refused.reason.empty() ? "protocol version " + std::to_string(frame.header.version)
                                                     : refused.reason));
  }
}

RemoteControl::~RemoteControl() {
  if (fd_ >= 0) ::close(fd_);
}

// Sends one request and blocks until its reply arrives. Replies are matched to requests only by
// order, so the lock spans the whole round trip; without it two threads could read each other's
// answers. A long advance() therefore holds up other threads that share this object.
std::vector<std::uint8_t> RemoteControl::call(std::uint32_t command, const std::vector<std::uint8_t>& arguments) {
  std::lock_guard lock(mutex_);
  protocol::ControlRequest request;
  request.command = command;
  request.arguments = arguments;
  protocol::Frame frame;
  if (!protocol::write_all(fd_, protocol::frame_of(request)) || protocol::read_frame(fd_, frame) != protocol::ReadResult::Ok) {
    throw std::runtime_error("the machine closed the control connection");
  }
  protocol::ControlReply reply;
  if (!protocol::decode_fields(frame.payload, reply)) throw std::runtime_error("the machine's answer is malformed");
  // A failure reported by the machine surfaces as std::runtime_error with its message, whatever
  // its cause. The exchange itself was complete, so the connection stays in step for the next
  // call.
  if (reply.error != 0) throw std::runtime_error("the machine: " + reply.message);
  return reply.results;
}

ClockMode RemoteControl::clock_mode() {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::ClockMode), {})).a != 0 ? ClockMode::Manual
                                                                                           : ClockMode::Real;
}
std::int64_t RemoteControl::now() {
  return static_cast<std::int64_t>(results_of<Args>(call(static_cast<std::uint32_t>(Command::Now), {})).a);
}
void RemoteControl::advance(std::int64_t ns) {
  call(static_cast<std::uint32_t>(Command::Advance), args_of(numbers(static_cast<std::uint64_t>(ns))));
}
// Slots are time, condition kind, count. Waiting up to one second for at least two processes sends
// a = 1000000000, b = 3 (ProcessesAtLeast) and c = 2. The reply's a is nonzero if the condition
// held.
bool RemoteControl::advance_until(std::int64_t ns, const Condition& condition) {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::AdvanceUntil),
                               args_of(numbers(static_cast<std::uint64_t>(ns),
                                               static_cast<std::uint64_t>(condition.kind), condition.count))))
             .a != 0;
}
void RemoteControl::hold(bool held) { call(static_cast<std::uint32_t>(Command::Hold), args_of(numbers(held))); }
void RemoteControl::wait_settled() { call(static_cast<std::uint32_t>(Command::WaitSettled), {}); }
// List replies hold wire records that wrap the interface's own structs; this and the similar
// methods below unwrap them in the order received. An empty list gives an empty vector.
std::vector<TimedWait> RemoteControl::timed_waits() {
  std::vector<TimedWait> out;
  for (auto& r : results_of<wire::WithList<wire::TimedWaitRecord>>(call(static_cast<std::uint32_t>(Command::TimedWaits), {})).items) {
    out.push_back(r.w);
  }
  return out;
}
std::vector<Box> RemoteControl::boxes() {
  std::vector<Box> out;
  for (auto& r : results_of<wire::WithList<wire::BoxRecord>>(call(static_cast<std::uint32_t>(Command::Boxes), {})).items) {
    out.push_back(r.b);
  }
  return out;
}
// The result is widened to 64 bits with its sign, so a negative one keeps its value when the
// receiver narrows it back to int.
bool RemoteControl::answer_box(std::uint64_t id, int result) {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::AnswerBox),
                               args_of(numbers(id, static_cast<std::uint64_t>(result)))))
             .a != 0;
}
void RemoteControl::set_box_mode(BoxMode mode) {
  call(static_cast<std::uint32_t>(Command::SetBoxMode), args_of(numbers(mode == BoxMode::Hold)));
}
// The faults travel as the single item of a list, with the card and the next-boot flag in the
// number slots beside it.
void RemoteControl::set_card_faults(int card, const card::CardFaults& faults, bool next_boot) {
  wire::WithList<wire::FaultsRecord> a;
  a.args = numbers(static_cast<std::uint64_t>(card), next_boot);
  a.items.push_back({faults});
  call(static_cast<std::uint32_t>(Command::SetCardFaults), args_of(a));
}
void RemoteControl::set_analog_source(int card, int pair, card::InputSource slot, const card::AudioSource& source) {
  wire::WithList<wire::SourceRecord> a;
  a.args = numbers(static_cast<std::uint64_t>(card), static_cast<std::uint64_t>(pair), static_cast<std::uint64_t>(slot));
  a.items.push_back(record_of(source));
  call(static_cast<std::uint32_t>(Command::SetAnalogSource), args_of(a));
}
// Sends the same command as set_analog_source but fills the record directly, since record_of()
// carries no path. Only the path string is sent; the file is not opened here, so a missing file is
// not noticed on this side.
void RemoteControl::set_analog_wav_source(int card, int pair, card::InputSource slot, const std::string& path,
                                          bool loop) {
  wire::WithList<wire::SourceRecord> a;
  a.args = numbers(static_cast<std::uint64_t>(card), static_cast<std::uint64_t>(pair), static_cast<std::uint64_t>(slot));
  wire::SourceRecord r;
  r.kind = static_cast<std::uint32_t>(card::AudioSource::Kind::WavFile);
  r.path = path;
  r.loop = loop;
  a.items.push_back(r);
  call(static_cast<std::uint32_t>(Command::SetAnalogSource), args_of(a));
}
void RemoteControl::set_spdif_source(int card, const card::AudioSource& source) {
  wire::WithList<wire::SourceRecord> a;
  a.args = numbers(static_cast<std::uint64_t>(card));
  a.items.push_back(record_of(source));
  call(static_cast<std::uint32_t>(Command::SetSpdifSource), args_of(a));
}
// The third number is an explicit 0 only to reach the string slot, where the path goes.
bool RemoteControl::capture_to_wav(int card, int output, const std::string& path) {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::CaptureToWav),
                               args_of(numbers(static_cast<std::uint64_t>(card), static_cast<std::uint64_t>(output), 0,
                                               path))))
             .a != 0;
}
void RemoteControl::stall_interrupt(int card, std::int64_t ns) {
  call(static_cast<std::uint32_t>(Command::StallInterrupt),
       args_of(numbers(static_cast<std::uint64_t>(card), static_cast<std::uint64_t>(ns))));
}
void RemoteControl::set_next_boot_cards(int cards) {
  call(static_cast<std::uint32_t>(Command::NextBootCards), args_of(numbers(static_cast<std::uint64_t>(cards))));
}
// The order differs from the struct's: status takes the third number and name the first string.
// Failing the third pool allocation sends a = 0 (PoolNth), b = 3 and the status in c.
void RemoteControl::add_next_boot_injection(const KernelInjection& i) {
  call(static_cast<std::uint32_t>(Command::NextBootInjection),
       args_of(numbers(static_cast<std::uint64_t>(i.kind), i.number, i.status, i.name)));
}
void RemoteControl::restart() { call(static_cast<std::uint32_t>(Command::Restart), {}); }
void RemoteControl::shutdown() { call(static_cast<std::uint32_t>(Command::Shutdown), {}); }
void RemoteControl::logon() { call(static_cast<std::uint32_t>(Command::Logon), {}); }
std::vector<ProcessInfo> RemoteControl::processes() {
  std::vector<ProcessInfo> out;
  for (auto& r : results_of<wire::WithList<wire::ProcessRecord>>(call(static_cast<std::uint32_t>(Command::Processes), {})).items) {
    out.push_back(r.p);
  }
  return out;
}
KernelCounts RemoteControl::kernel_counts() {
  return results_of<wire::CountsRecord>(call(static_cast<std::uint32_t>(Command::KernelCounts), {})).c;
}
std::vector<ServiceInfo> RemoteControl::services() {
  std::vector<ServiceInfo> out;
  for (auto& r : results_of<wire::WithList<wire::ServiceRecord>>(call(static_cast<std::uint32_t>(Command::Services), {})).items) {
    out.push_back(r.s);
  }
  return out;
}
// Uses the same record that value() gets back, so its found field is set to 1 here to mark the
// value as present.
void RemoteControl::set_value(const std::string& key, const std::string& name, const RegistryValue& value) {
  wire::WithList<wire::ValueRecord> a;
  a.args = numbers(0, 0, 0, key, name);
  a.items.push_back({1, value});
  call(static_cast<std::uint32_t>(Command::SetValue), args_of(a));
}
// The found field separates a missing value, returned as nullopt, from one that exists but is zero
// or empty.
std::optional<RegistryValue> RemoteControl::value(const std::string& key, const std::string& name) {
  auto r = results_of<wire::ValueRecord>(call(static_cast<std::uint32_t>(Command::Value), args_of(numbers(0, 0, 0, key, name))));
  if (r.found == 0) return std::nullopt;
  return r.value;
}
bool RemoteControl::key_exists(const std::string& key) {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::KeyExists), args_of(numbers(0, 0, 0, key)))).a != 0;
}
std::vector<std::string> RemoteControl::subkeys(const std::string& key) {
  std::vector<std::string> out;
  for (auto& r : results_of<wire::WithList<wire::StringRecord>>(call(static_cast<std::uint32_t>(Command::Subkeys), args_of(numbers(0, 0, 0, key)))).items) {
    out.push_back(r.s);
  }
  return out;
}
std::vector<std::string> RemoteControl::value_names(const std::string& key) {
  std::vector<std::string> out;
  for (auto& r : results_of<wire::WithList<wire::StringRecord>>(call(static_cast<std::uint32_t>(Command::ValueNames), args_of(numbers(0, 0, 0, key)))).items) {
    out.push_back(r.s);
  }
  return out;
}
bool RemoteControl::delete_tree(const std::string& key) {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::DeleteTree), args_of(numbers(0, 0, 0, key)))).a != 0;
}
// False is an ordinary answer, that no such event exists; a broken connection or a machine error
// throws from call() instead.
bool RemoteControl::signal_event(const std::string& name) {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::SignalEvent), args_of(numbers(0, 0, 0, name)))).a != 0;
}
bool RemoteControl::event_exists(const std::string& name) {
  return results_of<Args>(call(static_cast<std::uint32_t>(Command::EventExists), args_of(numbers(0, 0, 0, name)))).a != 0;
}

}  // namespace zel44::machine
