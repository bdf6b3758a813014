// The machine's socket and who may use it: only peers of the machine's user, only the
// protocol's own version, and nothing a peer sends crashes it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace zel44::machine::testing
