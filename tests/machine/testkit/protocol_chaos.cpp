/*
 * Talks to the machine over raw Unix sockets, with its random decisions drawn from one
 * ChoiceSource. open_process() registers a process and keeps the token from the reply;
 * open_thread() presents that token to add a connection that can carry requests. Each step() takes
 * one action, and an ordinary request passes from valid_request() through exchange() to
 * note_reply(), which stores the handles and thread ids that later requests draw on. Connections
 * name their process by index, so closed entries stay in both lists until finish() clears them.
 * finish() also runs from the destructor and uses a last process to complete what the test driver
 * holds.
 */
#include "tests/machine/testkit/protocol_chaos.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/machine/protocol/frame.h"
#include "platform/machine/protocol/messages.h"

namespace zel44::machine::testing {

namespace protocol = zel44::protocol;
using protocol::Kind;

namespace {

// The test driver's requests: device type FILE_DEVICE_UNKNOWN, any access.
constexpr std::uint32_t driver_code(std::uint32_t function, std::uint32_t method = 0) {
  // Packs the device type from bit 16, the function from bit 2 and the method in the low two bits.
  // For example, function 0x900 with method 0 gives 0x220000 | 0x2400 = 0x222400, and 0x904 with
  // method 2 gives 0x222412.
  return (0x22u << 16) | (function << 2) | method;
}
// Those whose inputs a random run may choose: the rest (its direct-buffer requests, its
// named event, its late device, its misdeeds) change what the driver holds for good or
// break a rule on purpose, and are never sent.
const std::uint32_t kDriverCodes[] = {driver_code(0x900), driver_code(0x901), driver_code(0x902), driver_code(0x903),
                                      driver_code(0x904, 2)};
constexpr std::uint32_t kEcho = driver_code(0x903);
constexpr std::uint32_t kCompleteAll = driver_code(0x902);

// Filters a randomly drawn code before it goes into a device request. A code whose upper half is
// 0x22 must be in kDriverCodes or it is replaced: function 0x905 gives 0x222414, which is not
// listed, so kCompleteAll (0x222408) is sent instead. Codes with another upper half pass
// unchanged.
std::uint32_t sendable(std::uint32_t code) {
  if ((code >> 16) != 0x22) return code;  // not one of the test driver's
  for (std::uint32_t allowed : kDriverCodes) {
    if (code == allowed) return code;
  }
  return kCompleteAll;
}

// These name tables mix a usable name with the same name in other case, an unknown one, an empty
// one and bare prefixes, so both the success and the error paths of a lookup can be reached.
const char16_t* const kFiles[] = {u"\\\\.\\NtTest", u"\\\\.\\NTTEST", u"\\\\.\\Nothing", u"NtTest", u"", u"\\\\.\\"};
// The first two entries differ in case and in the leading backslash but share the same base key
// name. "Sub" and "Volatile" are also the names that the RegDeleteKey request uses.
const char16_t* const kRegistryPaths[] = {
    u"SOFTWARE\\Zel44Chaos",           u"\\software\\zel44chaos\\Sub",         u"",
    u"SOFTWARE\\Zel44Chaos\\Volatile", u"SYSTEM\\CurrentControlSet\\Services", u"\\\\"};
const char16_t* const kServices[] = {u"NtTest", u"ChaosSvc", u"", u"nosuch", u"CHAOSSVC"};
const char16_t* const kImages[] = {u"\\SystemRoot\\System32\\drivers\\Missing.SYS", u"", u"relative.sys",
                                   u"\\SystemRoot\\System32\\drivers\\..\\..\\x.sys"};
const char* const kPrograms[] = {"", "prog.exe", "..", "a/b.exe", "drivers", "C:\\x.exe"};
// Contains kInfinite, so a Wait that draws from this table may not be answered within the run;
// exchange() then marks its connection as blocked.
const std::uint64_t kTimeouts[] = {
    0, 1'000'000, 10'000'000, 5'000'000'000ull, protocol::kInfinite, 0x7FFFFFFFFFFFFFFFull};
// Output lengths that a request may claim. They are only numbers in the request: no buffer of that
// size is allocated on this side.
const std::uint32_t kLengths[] = {0, 1, 4, 8, 64, 4096, 1u << 20, 0x7FFFFFFF, 0xFFFFFFFF};

const Kind kRequestKinds[] = {
    Kind::CloseHandle,     Kind::CreateFile,     Kind::DeviceIoControl,
    Kind::CancelIo,        Kind::WaitForRequest, Kind::Poll,
    Kind::CreateEvent,     Kind::OpenEvent,      Kind::SetEvent,
    Kind::ResetEvent,      Kind::Wait,           Kind::ThreadCreate,
    Kind::ThreadAbandon,   Kind::ThreadEnd,      Kind::ThreadQuery,
    Kind::TerminateThread, Kind::SetIdle,        Kind::MachineTime,
    Kind::RegOpen,         Kind::RegQueryValue,  Kind::RegSetValue,
    Kind::RegEnumValue,    Kind::RegEnumKey,     Kind::RegDeleteValue,
    Kind::RegDeleteKey,    Kind::OpenScm,        Kind::OpenService,
    Kind::CreateService,   Kind::ServiceStatus,  Kind::StartService,
    Kind::ControlService,  Kind::DeleteService,  Kind::LockDatabase,
    Kind::UnlockDatabase,  Kind::MessageBox,     Kind::ShellExecute,
};

// N is deduced from the array, so a table can grow or shrink without a change here. The table must
// not be empty, as a bound of zero would not give a usable index.
template <typename T, std::size_t N>
const T& one_of(zel44::testing::ChoiceSource& c, const T (&items)[N]) {
  return items[c.next(static_cast<std::uint32_t>(N))];
}

// Waits up to wait_ms for something to read. poll() also returns a positive count when the peer
// hangs up or the socket has an error, so true does not promise a frame; the read that follows
// tells the two apart.
bool readable(int fd, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, wait_ms) > 0;
}

}  // namespace

// Returns a connected descriptor that the caller owns and must close, or -1 with nothing left
// open. No hello is sent yet: the first frame written decides whether the connection stands for a
// process or a thread.
int connect_raw(const MachineDirectory& directory) {
  // Close-on-exec keeps the descriptor out of programs started by this process. An inherited copy
  // would hold the connection open after close() here, and the abrupt disconnects would not be
  // seen by the peer.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and at most size - 1 bytes are copied, so the last byte stays zero
  // and the path is terminated.
  std::strncpy(address.sun_path, directory.socket().c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Keeps references to the directory and the choice source, so both must outlive this object. The
// directory is needed even during destruction, because finish() connects once more.
ProtocolChaos::ProtocolChaos(const MachineDirectory& directory, zel44::testing::ChoiceSource& choices,
                             int reply_wait_ms)
    : directory_(directory), choices_(choices), reply_wait_ms_(reply_wait_ms) {}

ProtocolChaos::~ProtocolChaos() { finish(); }

// Connects, sends HelloProcess and waits for a Welcome whose token later admits the threads. The
// process is registered before its first thread is opened, so a false result can still leave a new
// entry in processes_.
bool ProtocolChaos::open_process() {
  const int fd = connect_raw(directory_);
  if (fd < 0) return false;
  protocol::HelloProcess hello;
  hello.os_thread = next_os_thread_++;
  hello.program = "chaos";
  protocol::Frame frame;
  protocol::Welcome welcome;
  if (!protocol::write_all(fd, protocol::frame_of(hello)) ||
      protocol::read_frame(fd, frame) != protocol::ReadResult::Ok ||
      frame.header.kind != static_cast<std::uint16_t>(Kind::Welcome) ||
      !protocol::decode_fields(frame.payload, welcome)) {
    ::close(fd);
    // Counts connections that were made but not welcomed. A connect that fails earlier returns
    // without being counted.
    ++dropped_;
    return false;
  }
  processes_.push_back(Process{fd, welcome.token, {}, {}});
  return open_thread(processes_.size() - 1, 0);
}

// Attaches a new connection to an existing process. thread_id is 0 for a thread the machine has
// not heard of, or an id from a ThreadCreate reply, which ties the connection to that created
// thread. False can also mean that the idle request failed after the connection was added, so the
// entry may exist all the same.
bool ProtocolChaos::open_thread(std::size_t process, std::uint32_t thread_id) {
  Process& p = processes_[process];
  // A process whose own connection was closed keeps its entry with fd -1, and it gets no new
  // threads.
  if (p.fd < 0) return false;
  const int fd = connect_raw(directory_);
  if (fd < 0) return false;
  protocol::HelloThread hello;
  hello.token = p.token;
  hello.os_thread = next_os_thread_++;
  hello.thread_id = thread_id;
  protocol::Frame frame;
  if (!protocol::write_all(fd, protocol::frame_of(hello)) ||
      protocol::read_frame(fd, frame) != protocol::ReadResult::Ok ||
      frame.header.kind != static_cast<std::uint16_t>(Kind::Welcome)) {
    ::close(fd);
    ++dropped_;
    return false;
  }
  connections_.push_back(Connection{fd, process, false});
  // Marked idle at once, as a thread that waits outside the machine would be.
  protocol::SetIdleRequest idle;
  idle.idle = 1;
  // The reference to back() stays valid during the call because exchange() changes the entry but
  // does not add to connections_.
  return exchange(connections_.back(), protocol::frame_of(idle));
}

// Picks among the connections that are open and not waiting for an overdue reply, or returns
// nullptr when there are none. The pointer leads into connections_, so it must not be kept across
// open_thread(), which may move the elements.
ProtocolChaos::Connection* ProtocolChaos::some_connection() {
  std::vector<Connection*> usable;
  for (Connection& c : connections_) {
    if (c.fd >= 0 && !c.blocked) usable.push_back(&c);
  }
  if (usable.empty()) return nullptr;
  return usable[pick(static_cast<std::uint32_t>(usable.size()))];
}

// The process's own handle (open or closed), another process's, a made-up value, 0 or
// the pseudo-handle values.
std::uint64_t ProtocolChaos::some_handle(std::size_t process) {
  // Handles are added by note_reply() and not removed when a CloseHandle succeeds, so this list
  // also supplies stale values.
  const std::vector<std::uint64_t>& own = processes_[process].handles;
  // Values 0 to 3 pick the special cases and 4 to 7 fall to the default, so about half of the
  // draws use the process's own handles when the source is even.
  switch (pick(8)) {
    case 0:
      return 0;
    case 1:
      return ~std::uint64_t{0};
    case 2:
      // Builds a plausible but invented value with a small upper half and a lower half from 0x100
      // to 0x13F. Draws of 3 and 5 give 0x300000105.
      return (std::uint64_t{pick(16)} << 32) | (0x100 + pick(64));
    case 3: {
      // The draw covers all entries, so it can also land on the same process or on one whose
      // connection has been closed. step() makes sure that processes_ is not empty before it gets
      // here.
      const Process& other = processes_[pick(static_cast<std::uint32_t>(processes_.size()))];
      if (!other.handles.empty()) return other.handles[pick(static_cast<std::uint32_t>(other.handles.size()))];
      return pick(0);
    }
    default:
      if (!own.empty()) return own[pick(static_cast<std::uint32_t>(own.size()))];
      return pick(0);
  }
}

std::u16string ProtocolChaos::some_name() {
  switch (pick(7)) {
    case 0:
      return u"";
    case 1:
      return u"ChaosE";
    case 2:
      return u"ChaosF";
    case 3:
      return u"a\\b";
    case 4:
      // The explicit length of 6 is needed: without it the string would end at the embedded zero
      // and hold only "Ch".
      return std::u16string(u"Ch\0aos", 6);  // a zero inside
    case 5:
      return std::u16string(1000 + pick(100), u'x');
    default:
      return u"zel44-chaos";
  }
}

// The length runs from 0 to limit inclusive, hence the + 1 in the bound: a limit of 16 draws below
// 17. An empty result is a normal outcome that callers must accept.
std::vector<std::uint8_t> ProtocolChaos::some_bytes(std::size_t limit) {
  std::vector<std::uint8_t> out(pick(static_cast<std::uint32_t>(limit + 1)));
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(pick(256));
  return out;
}

// Builds a correctly framed request of a random kind for the given process; the values in its
// fields may still be wrong for the machine. Building a frame can change state: a DeviceIoControl
// may use up a request number, and OpenService sets the flag that note_reply() reads.
std::vector<std::uint8_t> ProtocolChaos::valid_request(std::size_t process, std::uint16_t* kind_out) {
  const Kind kind = one_of(choices_, kRequestKinds);
  *kind_out = static_cast<std::uint16_t>(kind);
  const auto h = [&] { return some_handle(process); };
  switch (kind) {
    case Kind::CloseHandle:
      return protocol::frame_of(protocol::CloseHandleRequest{h()});
    case Kind::CreateFile: {
      protocol::CreateFileRequest r;
      r.name = one_of(choices_, kFiles);
      r.access = pick(2) == 0 ? 0xC0000000u : pick(0);
      r.share = pick(4);
      r.disposition = 1 + pick(5);
      r.flags = pick(2) == 0 ? 0x40000000u : 0;  // FILE_FLAG_OVERLAPPED
      return protocol::frame_of(r);
    }
    case Kind::DeviceIoControl: {
      protocol::DeviceIoControlRequest r;
      r.handle = h();
      // Both a free draw and a table entry pass through sendable(), so no other request of the
      // test driver can slip in by chance.
      r.code = sendable(pick(4) == 0 ? pick(0) : one_of(choices_, kDriverCodes));
      r.input = some_bytes(16);
      r.output_length = pick(3) == 0 ? one_of(choices_, kLengths) : pick(64);
      if (r.code == kEcho && r.input.size() >= 8) {  // {write, information}: what it writes stays in its buffer
        // The limit is the larger of the input and output lengths. With 16 input bytes and an
        // output length of 40, room is 40 and write is drawn from 0 to 40. The cap of 65536 keeps
        // it moderate when output_length is one of the huge values.
        const std::uint32_t room = std::max<std::uint32_t>(static_cast<std::uint32_t>(r.input.size()), r.output_length);
        const std::uint32_t write = pick(std::min<std::uint32_t>(room, 1u << 16) + 1);
        // Overwrites the first four input bytes, the write count, with the bounded value. The
        // remaining bytes, including the information field, stay random.
        std::memcpy(r.input.data(), &write, 4);
      }
      if (pick(2) == 0) r.output = some_bytes(64);
      // Numbers start at 1 and are shared by all processes, so a numbered request is distinct from
      // the 0 used for one without a number.
      r.request = pick(2) == 0 ? next_request_++ : 0;
      r.event = pick(2) == 0 ? h() : 0;
      return protocol::frame_of(r);
    }
    case Kind::CancelIo:
      return protocol::frame_of(protocol::CancelIoRequest{h()});
    case Kind::WaitForRequest:
      // next_request_ - 1 is the number given out last, perhaps to a request of another process.
      // Before any has been given out it is 0.
      return protocol::frame_of(protocol::WaitForRequestRequest{pick(2) == 0 ? next_request_ - 1 : pick(0)});
    case Kind::Poll:
      return protocol::frame_of(protocol::PollRequest{});
    case Kind::CreateEvent: {
      protocol::CreateEventRequest r;
      r.name = some_name();
      r.manual_reset = pick(2);
      r.initial_state = pick(2);
      return protocol::frame_of(r);
    }
    case Kind::OpenEvent: {
      protocol::OpenEventRequest r;
      r.name = some_name();
      r.access = pick(2) == 0 ? 0x1F0003u : pick(0);
      return protocol::frame_of(r);
    }
    case Kind::SetEvent:
      return protocol::frame_of(protocol::SetEventRequest{h()});
    case Kind::ResetEvent:
      return protocol::frame_of(protocol::ResetEventRequest{h()});
    case Kind::Wait: {
      protocol::WaitRequest r;
      const std::uint32_t n = pick(4);
      // n may be 0, so a wait on no handles is also sent. Each entry is drawn separately, and the
      // same handle can appear twice.
      for (std::uint32_t i = 0; i < n; ++i) r.handles.push_back(h());
      // Mostly bounded: a wait for ever blocks its connection.
      r.timeout = pick(8) == 0 ? one_of(choices_, kTimeouts) : (pick(3) == 0 ? 0 : 1'000'000);
      r.flags = pick(4);
      // The timeouts chosen above are small or fixed values; for an absolute wait, half of the
      // draws replace them with a fresh one.
      if ((r.flags & protocol::WaitRequest::kAbsolute) != 0 && pick(2) == 0) r.timeout = pick(0);
      return protocol::frame_of(r);
    }
    case Kind::ThreadCreate:
      return protocol::frame_of(protocol::ThreadCreateRequest{});
    case Kind::ThreadAbandon:
      return protocol::frame_of(protocol::ThreadAbandonRequest{pick(0)});
    case Kind::ThreadEnd:
      return protocol::frame_of(protocol::ThreadEndRequest{pick(0)});
    case Kind::ThreadQuery:
      return protocol::frame_of(protocol::ThreadQueryRequest{h()});
    case Kind::TerminateThread:
      return protocol::frame_of(protocol::TerminateThreadRequest{h(), pick(0)});
    case Kind::SetIdle:
      return protocol::frame_of(protocol::SetIdleRequest{pick(8) == 0 ? 0u : 1u});
    case Kind::MachineTime:
      return protocol::frame_of(protocol::MachineTimeRequest{});
    case Kind::RegOpen: {
      protocol::RegOpenRequest r;
      r.root = pick(2) == 0 ? 0 : h();
      r.path = one_of(choices_, kRegistryPaths);
      // Keys under SYSTEM are opened for reading and not created, so the machine's own service
      // settings are not opened for change through this path. The SOFTWARE paths may be created
      // and written.
      const bool system_key = r.path.rfind(u"SYSTEM", 0) == 0;
      r.access = system_key || pick(2) == 0 ? 0x20019u : 0xF003Fu;  // KEY_READ or KEY_ALL_ACCESS
      r.create = system_key ? 0 : pick(2);
      r.options = pick(2);
      return protocol::frame_of(r);
    }
    case Kind::RegQueryValue: {
      protocol::RegQueryValueRequest r;
      r.key = h();
      r.name = some_name();
      return protocol::frame_of(r);
    }
    case Kind::RegSetValue: {
      protocol::RegSetValueRequest r;
      r.key = h();
      r.name = some_name();
      r.type = pick(12);
      r.data = some_bytes(32);
      return protocol::frame_of(r);
    }
    case Kind::RegEnumValue:
      return protocol::frame_of(protocol::RegEnumValueRequest{h(), pick(8)});
    case Kind::RegEnumKey:
      return protocol::frame_of(protocol::RegEnumKeyRequest{h(), pick(8)});
    case Kind::RegDeleteValue: {
      protocol::RegDeleteValueRequest r;
      r.key = h();
      r.name = some_name();
      return protocol::frame_of(r);
    }
    case Kind::RegDeleteKey: {
      protocol::RegDeleteKeyRequest r;
      r.key = h();
      // Both are last parts of paths in kRegistryPaths, so the delete can meet a key that an
      // earlier RegOpen created, provided the handle drawn is its parent.
      r.path = pick(2) == 0 ? u"Sub" : u"Volatile";
      return protocol::frame_of(r);
    }
    case Kind::OpenScm:
      return protocol::frame_of(protocol::OpenScmRequest{pick(2) == 0 ? 0xF003Fu : pick(0)});
    case Kind::OpenService: {
      protocol::OpenServiceRequest r;
      r.scm = h();
      r.name = one_of(choices_, kServices);
      // Remembered until the reply arrives, since the reply carries a handle but not the name.
      // This works because exchange() finishes with one request before the next is built.
      opening_test_driver_ = r.name == u"NtTest";
      r.access = pick(2) == 0 ? 0xF01FFu : pick(0);
      return protocol::frame_of(r);
    }
    case Kind::CreateService: {
      protocol::CreateServiceRequest r;
      r.scm = h();
      r.name = one_of(choices_, kServices);
      r.display_name = u"Chaos";
      r.access = 0xF01FF;
      r.type = pick(3);
      r.start = pick(5);
      r.error_control = pick(3);
      r.image_path = one_of(choices_, kImages);
      r.group = pick(2) == 0 ? u"Base" : u"";
      return protocol::frame_of(r);
    }
    case Kind::ServiceStatus:
      return protocol::frame_of(protocol::ServiceStatusRequest{h()});
    case Kind::StartService:
      return protocol::frame_of(protocol::StartServiceRequest{h()});
    // The running test driver's service is never stopped or deleted here: what it
    // holds is the baseline the checks compare against.
    case Kind::ControlService:
    case Kind::DeleteService: {
      std::uint64_t service = h();
      // Protected values are compared without regard to the process, because some_handle() may
      // hand out another process's handle. A match is replaced by 0, so a request is still sent
      // but does not name the driver's service.
      if (std::find(protected_.begin(), protected_.end(), service) != protected_.end()) service = 0;
      if (kind == Kind::DeleteService) return protocol::frame_of(protocol::DeleteServiceRequest{service});
      return protocol::frame_of(protocol::ControlServiceRequest{service, pick(5)});
    }
    case Kind::LockDatabase:
      return protocol::frame_of(protocol::LockDatabaseRequest{h()});
    case Kind::UnlockDatabase:
      return protocol::frame_of(protocol::UnlockDatabaseRequest{h()});
    case Kind::MessageBox: {
      protocol::MessageBoxRequest r;
      // One form has a non-ASCII character in UTF-8 and a line break, the other is plain text of 0
      // to 299 characters.
      r.text = pick(2) == 0 ? "Chaos \xC3\xA4\r\n" : std::string(pick(300), 'm');
      r.caption = "Chaos";
      r.style = pick(0);
      r.presented = pick(2);
      r.result = pick(8);
      return protocol::frame_of(r);
    }
    case Kind::ShellExecute: {
      protocol::ShellExecuteRequest r;
      r.verb = pick(2) == 0 ? "" : "open";
      r.file = one_of(choices_, kPrograms);
      r.parameters = "--x";
      return protocol::frame_of(r);
    }
    default:
      break;
  }
  // Each kind in kRequestKinds has its own case above. A kind added to that table without a case
  // would be sent as a Poll, while *kind_out would still name the new kind.
  return protocol::frame_of(protocol::PollRequest{});
}

// Performs one random action, and does nothing after finish(). With no process there is nothing to
// draw from, so opening one comes first; later ones are opened now and then while fewer than three
// entries exist, and closed processes count among them.
void ProtocolChaos::step() {
  if (finished_) return;
  if (processes_.empty() || (processes_.size() < 3 && pick(16) == 0)) {
    open_process();
    return;
  }
  const std::size_t process = pick(static_cast<std::uint32_t>(processes_.size()));
  if (!processes_[process].threads_to_connect.empty() && pick(2) == 0) {
    const std::uint32_t id = processes_[process].threads_to_connect.back();
    // The id is taken off the list before the attempt, so it is tried once and is not offered
    // again if the connection fails.
    processes_[process].threads_to_connect.pop_back();
    open_thread(process, id);
    return;
  }
  const bool any_usable = std::any_of(connections_.begin(), connections_.end(),
                                      [](const Connection& c) { return c.fd >= 0 && !c.blocked; });
  if (!any_usable) {  // every thread waits or has gone: a new one, or a new process
    // open_thread() fails at once when the chosen process is closed; a new process then brings its
    // own first thread. This path can take the number of processes beyond three.
    if (!open_thread(process, 0)) open_process();
    return;
  }
  // Of the 24 values, 19 send an ordinary request and 5 do something rougher. The process drawn
  // above matters only to cases 0 and 2: requests use the process of the connection they go out
  // on.
  switch (pick(24)) {
    case 0:
      open_thread(process, 0);
      return;
    case 1: {  // a thread connection ends abruptly
      if (Connection* c = some_connection()) drop(*c);
      return;
    }
    case 2:  // a whole process ends abruptly (its process connection closes)
      if (processes_[process].fd >= 0 && pick(4) == 0) {
        ::close(processes_[process].fd);
        // Only the process connection is closed. Its thread connections stay in the list and
        // remain selectable until a write or read on them fails and exchange() drops them.
        processes_[process].fd = -1;
      }
      return;
    case 3:
    case 4:
      if (Connection* c = some_connection()) send_malformed(*c);
      return;
    default:
      if (Connection* c = some_connection()) send_request(*c);
      return;
  }
}

void ProtocolChaos::send_request(Connection& c) {
  std::uint16_t kind = 0;
  const std::vector<std::uint8_t> frame = valid_request(c.process, &kind);
  exchange(c, frame);
}

// Starts from a valid frame, splits it into header and payload, and damages one aspect. Variants
// that end or stall the stream write the bytes themselves and return; the others are framed again
// and go through exchange(), so a reply is handled as for a valid request.
void ProtocolChaos::send_malformed(Connection& c) {
  std::uint16_t kind = 0;
  std::vector<std::uint8_t> frame = valid_request(c.process, &kind);
  std::vector<std::uint8_t> payload(frame.begin() + protocol::kHeaderBytes, frame.end());
  protocol::FrameHeader header = protocol::decode_header(frame.data());
  switch (pick(9)) {
    case 0: {  // a frame cut short: the connection then ends
      // The new size is below the full one, so at least one byte is missing. It may be 0, in which
      // case nothing is written before the connection closes.
      frame.resize(pick(static_cast<std::uint32_t>(frame.size())));
      protocol::write_all(c.fd, frame);
      ++sent_;
      drop(c);
      return;
    }
    case 1:  // junk after the message
      // The header still holds the old, smaller length here. The test after the switch therefore
      // does not match, and the length is recomputed to cover the junk: 8 bytes of fields and 3 of
      // junk go out as 11.
      for (std::uint32_t i = 0, n = 1 + pick(16); i < n; ++i) payload.push_back(static_cast<std::uint8_t>(pick(256)));
      break;
    case 2:  // another version
      // Adds 1 to 100, so the result differs from kVersion.
      header.version = static_cast<std::uint16_t>(protocol::kVersion + 1 + pick(100));
      break;
    case 3:  // a length beyond the limit, nothing following
      header.length = protocol::kMaxPayload + 1 + pick(0);
      frame = protocol::encode_header(header);
      protocol::write_all(c.fd, frame);
      ++sent_;
      if (!readable(c.fd, reply_wait_ms_)) drop(c);
      return;
    case 4:  // an unknown kind, or one a program never sends
      // The second form yields 0x0160 to 0x01FE.
      header.kind = static_cast<std::uint16_t>(pick(2) == 0 ? pick(0x10000) : 0x0100 + 0x60 + pick(0x9F));
      break;
    case 5:  // fields cut short
      payload.resize(pick(static_cast<std::uint32_t>(payload.size() + 1)));
      break;
    case 6:  // a huge length inside the fields
      if (payload.size() >= 4) {
        // The offset runs from 0 to size - 4, so the four bytes fit: a 12-byte payload allows 0 to
        // 8. The position is not aligned to a field, and a payload under four bytes is sent as it
        // is.
        const std::size_t at = pick(static_cast<std::uint32_t>(payload.size() - 3));
        const std::uint32_t huge = 0xFFFFFFF0u - pick(16);
        std::memcpy(payload.data() + at, &huge, 4);
      }
      break;
    case 7:  // random fields for the kind (a device request's code is always chosen)
      if (kind != static_cast<std::uint16_t>(Kind::DeviceIoControl)) payload = some_bytes(64);
      break;
    default:  // a frame whose header claims more than comes: the rest never arrives
      // Claims 1 to 1000 bytes more than follow. With 20 bytes of payload and a draw of 4, the
      // header says 25.
      header.length = static_cast<std::uint32_t>(payload.size() + 1 + pick(1000));
      break;
  }
  if (header.length != static_cast<std::uint32_t>(payload.size()) && header.length <= protocol::kMaxPayload &&
      header.length > payload.size()) {
    // Claims more than it sends: the machine waits for the rest, so the peer gives up.
    frame = protocol::encode_header(header);
    frame.insert(frame.end(), payload.begin(), payload.end());
    protocol::write_all(c.fd, frame);
    ++sent_;
    drop(c);
    return;
  }
  // Makes the header agree with the bytes sent, so the machine can read a whole frame and the
  // stream stays in step for the next request.
  header.length = static_cast<std::uint32_t>(payload.size());
  frame = protocol::encode_header(header);
  frame.insert(frame.end(), payload.begin(), payload.end());
  exchange(c, frame);
}

// Handles one request and its reply on a connection. The frame must hold at least a full header,
// since the kind is read from it. On false the connection is either dropped or marked as blocked,
// so some_connection() passes over it from then on.
bool ProtocolChaos::exchange(Connection& c, const std::vector<std::uint8_t>& frame) {
  if (c.fd < 0) return false;
  const std::uint16_t kind = protocol::decode_header(frame.data()).kind;
  // Counted before the write, so a request that could not be written is included too.
  ++sent_;
  if (!protocol::write_all(c.fd, frame)) {
    drop(c);
    return false;
  }
  if (!readable(c.fd, reply_wait_ms_)) {
    // Nothing clears this mark. A late reply would stay unread in the socket, and a further
    // request on the same connection would then take it for its own. The descriptor stays open
    // until finish().
    c.blocked = true;  // the request waits (for ever, or longer than this run looks)
    return false;
  }
  protocol::Frame reply;
  if (protocol::read_frame(c.fd, reply) != protocol::ReadResult::Ok) {
    drop(c);
    return false;
  }
  ++replies_;
  // The kind is that of the request sent, which tells note_reply() how to decode the payload.
  note_reply(c, kind, reply.payload);
  return true;
}

// Stores what later requests can use. Only replies that decode and report no error count, and a
// handle of 0 is ignored for the kinds that open something. Replies of other kinds are read but
// leave no trace here.
void ProtocolChaos::note_reply(Connection& c, std::uint16_t kind, const std::vector<std::uint8_t>& payload) {
  Process& p = processes_[c.process];
  switch (static_cast<Kind>(kind)) {
    case Kind::CreateFile:
    case Kind::CreateEvent:
    case Kind::OpenEvent:
    case Kind::RegOpen:
    case Kind::OpenScm:
    case Kind::OpenService:
    case Kind::CreateService:
    case Kind::LockDatabase: {
      protocol::HandleReply r;
      if (protocol::decode_fields(payload, r) && r.error == 0 && r.handle != 0) {
        p.handles.push_back(r.handle);
        // The test driver's own service: never stopped or deleted by the run.
        if (static_cast<Kind>(kind) == Kind::OpenService && opening_test_driver_) protected_.push_back(r.handle);
      }
      break;
    }
    case Kind::ThreadCreate: {
      protocol::ThreadCreateReply r;
      if (protocol::decode_fields(payload, r) && r.error == 0) {
        p.handles.push_back(r.handle);
        // Keeps the new thread's id so that step() can later open a connection for it.
        p.threads_to_connect.push_back(r.thread_id);
      }
      break;
    }
    default:
      break;
  }
}

// Closes the descriptor but keeps the entry, so indexes and references to other entries stay
// valid. Setting fd to -1 makes a second call harmless.
void ProtocolChaos::drop(Connection& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

void ProtocolChaos::finish() {
  if (finished_) return;
  // Set before any work, so an explicit call followed by the destructor does the closing once, and
  // step() has no effect afterwards.
  finished_ = true;
  for (Connection& c : connections_) drop(c);
  for (Process& p : processes_) {
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
  }
  connections_.clear();
  // Emptying the list makes the closing process below entry 0, which is the index passed to
  // open_thread().
  processes_.clear();
  protected_.clear();
  // What the test driver holds parked outlives its process: a last program completes it.
  const int fd = connect_raw(directory_);
  if (fd < 0) return;
  protocol::HelloProcess hello;
  hello.os_thread = next_os_thread_++;
  hello.program = "chaos-end";
  protocol::Frame frame;
  protocol::Welcome welcome;
  if (protocol::write_all(fd, protocol::frame_of(hello)) &&
      protocol::read_frame(fd, frame) == protocol::ReadResult::Ok && protocol::decode_fields(frame.payload, welcome)) {
    processes_.push_back(Process{fd, welcome.token, {}, {}});
    if (open_thread(0, 0)) {
      Connection& c = connections_.back();
      protocol::CreateFileRequest open;
      open.name = u"\\\\.\\NtTest";
      open.access = 0xC0000000u;
      open.disposition = 3;
      protocol::Frame reply;
      if (protocol::write_all(c.fd, protocol::frame_of(open)) &&
          protocol::read_frame(c.fd, reply) == protocol::ReadResult::Ok) {
        protocol::HandleReply opened;
        if (protocol::decode_fields(reply.payload, opened) && opened.error == 0) {
          protocol::DeviceIoControlRequest request;
          request.handle = opened.handle;
          request.code = kCompleteAll;
          // Waits for the answer before the connections close, so the driver's request is not cut
          // off by the disconnect. The content of the reply is not looked at.
          if (protocol::write_all(c.fd, protocol::frame_of(request))) protocol::read_frame(c.fd, reply);
        }
      }
    }
  }
  for (Connection& c : connections_) drop(c);
  for (Process& p : processes_) {
    if (p.fd >= 0) ::close(p.fd);
  }
  connections_.clear();
  processes_.clear();
}

}  // namespace zel44::machine::testing
