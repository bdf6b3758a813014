// The machine's socket and who may use it: only peers of the machine's user, only the
// protocol's own version, and nothing a peer sends crashes it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/machine/protocol/frame.h"
#include "platform/machine/protocol/messages.h"
#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

int connect_to(const MachineDirectory& dir) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, dir.socket().c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(Security, APeerOfAnotherVersionIsRefusedAtConnectWithAClearMessage) {
  TestMachine m;
  const int fd = connect_to(m.directory());
  ASSERT_GE(fd, 0);
  protocol::HelloProcess hello;
  std::vector<std::uint8_t> frame = protocol::frame_of(hello);
  frame[4] = 99;  // another version
  ASSERT_TRUE(protocol::write_all(fd, frame));
  protocol::Frame answer;
  ASSERT_EQ(protocol::read_frame(fd, answer), protocol::ReadResult::Ok);
  EXPECT_EQ(answer.header.kind, static_cast<std::uint16_t>(protocol::Kind::Refused));
  protocol::Refused refused;
  ASSERT_TRUE(protocol::decode_fields(answer.payload, refused));
  EXPECT_NE(refused.reason.find("protocol version 1, the program 99"), std::string::npos) << refused.reason;
  EXPECT_EQ(protocol::read_frame(fd, answer), protocol::ReadResult::Closed);
  ::close(fd);
  EXPECT_TRUE(m.control().processes().empty());
}

// A peer of another user: a real child under another uid when the tests run as root,
// else the machine is told to expect another user than this one.
TEST(Security, APeerOfAnotherUserIsRefusedBeforeAnythingIsRead) {
  const bool root = ::getuid() == 0;
  TestMachineOptions options;
  if (!root) options.machine.peer_uid = ::getuid() + 1;
  TestMachine m(options);
  int status = 0;
  if (root) {
    // Let the other user reach the socket at all (the directory is the machine user's).
    ::chmod(m.directory().root().c_str(), 0711);
    ::chmod(m.directory().socket().c_str(), 0666);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(10);
      const int fd = connect_to(m.directory());
      if (fd < 0) _exit(11);
      protocol::Frame answer;
      // The refusal comes without the peer having sent a byte.
      if (protocol::read_frame(fd, answer) != protocol::ReadResult::Ok) _exit(12);
      if (answer.header.kind != static_cast<std::uint16_t>(protocol::Kind::Refused)) _exit(13);
      _exit(protocol::read_frame(fd, answer) == protocol::ReadResult::Closed ? 0 : 14);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    const int fd = connect_to(m.directory());
    ASSERT_GE(fd, 0);
    protocol::Frame answer;
    ASSERT_EQ(protocol::read_frame(fd, answer), protocol::ReadResult::Ok);
    EXPECT_EQ(answer.header.kind, static_cast<std::uint16_t>(protocol::Kind::Refused));
    ::close(fd);
  }
  EXPECT_NE(m.machine().console_text().find("refused a connection of user"), std::string::npos);
  EXPECT_TRUE(m.control().processes().empty());
  // The machine's own user is served as before (when it is the expected one).
  if (root) {
    Client c = m.client();
    EXPECT_EQ(c.ok("echo still served"), "still served");
    c.exit();
  }
}

// A raw program with one thread, marked idle (it holds no machine time).
struct RawProgram {
  int process = -1;
  int thread = -1;
  ~RawProgram() {
    if (thread >= 0) ::close(thread);
    if (process >= 0) ::close(process);
  }
};

bool hello(const MachineDirectory& dir, RawProgram& p) {
  p.process = connect_to(dir);
  protocol::HelloProcess hp;
  hp.program = "stalled";
  protocol::Frame frame;
  protocol::Welcome welcome;
  if (!protocol::write_all(p.process, protocol::frame_of(hp)) ||
      protocol::read_frame(p.process, frame) != protocol::ReadResult::Ok ||
      !protocol::decode_fields(frame.payload, welcome)) {
    return false;
  }
  p.thread = connect_to(dir);
  protocol::HelloThread ht;
  ht.token = welcome.token;
  if (!protocol::write_all(p.thread, protocol::frame_of(ht)) ||
      protocol::read_frame(p.thread, frame) != protocol::ReadResult::Ok) {
    return false;
  }
  protocol::SetIdleRequest idle;
  idle.idle = 1;
  return protocol::write_all(p.thread, protocol::frame_of(idle)) &&
         protocol::read_frame(p.thread, frame) == protocol::ReadResult::Ok;
}

TEST(Security, AStalledClientDelaysNoOtherClient) {
  TestMachine m;
  // One sends half a frame and stops; another sends requests and never reads a reply,
  // until the machine's writes to it block.
  RawProgram half, deaf;
  ASSERT_TRUE(hello(m.directory(), half));
  ASSERT_TRUE(hello(m.directory(), deaf));
  std::vector<std::uint8_t> frame = protocol::frame_of(protocol::MachineTimeRequest{});
  frame[0] = 100;  // claims 100 bytes of payload, of which none come
  ASSERT_TRUE(protocol::write_all(half.thread, frame));
  const std::vector<std::uint8_t> request = protocol::frame_of(protocol::MachineTimeRequest{});
  ::fcntl(deaf.thread, F_SETFL, ::fcntl(deaf.thread, F_GETFL) | O_NONBLOCK);
  int last_error = 0;
  for (int i = 0; i < 200000 && last_error == 0; ++i) {  // until its own sending blocks: the machine stopped reading it
    if (::send(deaf.thread, request.data(), request.size(), MSG_NOSIGNAL) < 0) last_error = errno;
  }
  EXPECT_EQ(last_error, EAGAIN);
  // Everyone else is served, timed waits included.
  Client c = m.client();
  c.ok("event e - 0 0");
  EXPECT_EQ(c.ok("wait e 10"), "258");
  c.ok("set e");
  EXPECT_EQ(c.ok("wait e 0"), "0");
  c.ok("file d \\\\.\\NtTest 0");
  EXPECT_EQ(c.ok("ioctl d 0x22240C 0400000004000000 4"), "4 11111111");
  EXPECT_EQ(c.exit(), 0);
}

TEST(Security, AClientThatOpensHandlesWithoutEndIsRefusedAtItsBoundWhileOthersAreServed) {
  TestMachineOptions o;
  o.machine.limits.handles_per_process = 300;
  TestMachine m(o);
  Client flood = m.client();
  Client other = m.client();
  // Its command event is one of its handles; ERROR_NO_SYSTEM_RESOURCES at the bound.
  EXPECT_EQ(flood.ok("flood"), "299 1450");
  other.ok("event e - 1 1");
  EXPECT_EQ(other.ok("wait e 0"), "0");
  EXPECT_EQ(flood.exit(), 0);
  ASSERT_TRUE(process_gone(m.control(), flood.pid()));
  EXPECT_EQ(other.ok("wait e 0"), "0");
  other.exit();
}

}  // namespace
}  // namespace zel44::machine::testing
