// Programs in processes of their own: named events shared through the machine, handles
// that belong to one process only, the registry every process and the kernel see.
#include <gtest/gtest.h>

#include "platform/machine/protocol/utf.h"
#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

// The test driver's requests (tests/nt/test_driver/protocol.h) as the client sends them.
constexpr const char* kCreateEvent = "0x222440";
constexpr const char* kSetEvent = "0x222444";
constexpr const char* kQueryDword = "0x222500";

// UTF-16 text with its terminator, as hexadecimal bytes.
std::string utf16_hex(const std::string& text) {
  std::string out;
  char b[5];
  for (char16_t c : protocol::utf16_of(text) + u'\0') {
    std::snprintf(b, sizeof b, "%02x%02x", c & 0xFF, c >> 8);
    out += b;
  }
  return out;
}

TEST(Processes, ANamedEventIsOneObjectForEveryProcessAndItsNameIsFreeOnceClosed) {
  TestMachine m;
  Client a = m.client();
  Client b = m.client();
  EXPECT_EQ(a.ok("event e E 0 0"), "0");
  EXPECT_EQ(b.ok("event e E 0 0"), "183");  // ERROR_ALREADY_EXISTS: the same object
  EXPECT_EQ(b.ok("wait e 0"), "258");       // not signalled yet
  a.ok("set e");
  EXPECT_EQ(b.ok("wait e inf"), "0");
  a.ok("close e");
  b.ok("close e");
  EXPECT_FALSE(m.control().event_exists("E"));
  EXPECT_EQ(a.ok("event e E 0 0"), "0");  // a new event: the last error is 0
  EXPECT_EQ(a.exit(), 0);
  EXPECT_EQ(b.exit(), 0);
}

TEST(Processes, TheKernelsEventOfTheSameNameIsTheProgramsEvent) {
  TestMachine m;
  Client a = m.client();
  Client driver = m.client();
  EXPECT_EQ(a.ok("event e E 0 0"), "0");
  driver.ok("file d \\\\.\\NtTest 0");
  driver.ok(std::string("ioctl d ") + kCreateEvent + " " + utf16_hex("E") + " 8");  // IoCreateSynchronizationEvent
  driver.ok(std::string("ioctl d ") + kSetEvent + " - 0");
  EXPECT_EQ(a.ok("wait e 0"), "0");  // the kernel set the program's event
  a.exit();
  driver.exit();
}

TEST(Processes, AHandleValueOfOneProcessIsNoHandleOfAnother) {
  TestMachine m;
  Client a = m.client();
  Client b = m.client();
  a.ok("event e - 1 0");
  const std::string value = a.ok("value e");
  b.ok("use e " + value);
  EXPECT_EQ(b.command("set e"), "fail 6");
  EXPECT_EQ(b.command("close e"), "fail 6");
  EXPECT_EQ(a.ok("wait e 0"), "258");  // A's object untouched
  a.exit();
  b.exit();
}

TEST(Processes, ARegistryValueOneProcessWritesIsWhatAnotherReads) {
  TestMachine m;
  Client a = m.client();
  Client b = m.client();
  a.ok("reg_set SOFTWARE\\Zel44Test Count 4711 0");
  EXPECT_EQ(b.ok("reg_get \\SOFTWARE\\zel44test count"), "4711");
  EXPECT_EQ(m.control().value("SOFTWARE\\Zel44Test", "Count").value_or(RegistryValue{}).dword, 4711u);
  // The kernel reads it too: the test driver, through RtlQueryRegistryValues.
  b.ok("file d \\\\.\\NtTest 0");
  const std::string answer = b.ok(std::string("ioctl d ") + kQueryDword + " " + utf16_hex("\\Registry\\Machine\\SOFTWARE\\Zel44Test") +
                                  utf16_hex("Count") + " 4");
  EXPECT_EQ(answer, "4 67120000");  // 4711 = 0x1267, little endian
  a.exit();
  b.exit();
}

}  // namespace
}  // namespace zel44::machine::testing
