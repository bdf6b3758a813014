// The five driver messages as the manager sends them (OpenDriver("zel44usr.dll"), then
// SendDriverMessage), and DriverProc's answers to the other messages. Every caller's
// buffer starts as 0x55 bytes, so a word the library did not write shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "shared/ioctl_codes.h"
#include "tests/wavedrv/life_cycle.h"

namespace wavedrv_test {
namespace {

using Words = std::vector<std::uint32_t>;
constexpr std::uint32_t U = kUntouched;
const std::vector<std::uint8_t> kUntouchedConfig(kConfigBytes, 0x55);

// The four messages that need a control device, with their buffers.
struct Sized {
  // The buffer is given as text in the client's command syntax and sent along with the message.
  unsigned msg;
  const char* buffer;
};
// The sizes are those of the answers: one word for the first two and the 688-byte configuration
// array for GETCONFIG. SETCONFIG's entry is empty because buffer_of builds its text.
const Sized kFour[] = {{kGetVersion, "buf 4"}, {kReconfigurable, "buf 4"}, {kGetConfig, "buf 688"}, {kSetConfig, ""}};

// SETCONFIG's input: a configuration array of 0x11 bytes.
std::string set_config_buffer() { return "set " + std::string(2 * kConfigBytes, '1'); }
// SETCONFIG carries input, so its text is the array itself: 2 * 688 = 1376 digits "1", which the
// client turns into 688 bytes of 0x11.
std::string buffer_of(const Sized& s) { return s.msg == kSetConfig ? set_config_buffer() : s.buffer; }

// A row of the table: the four messages answer 0 and leave the buffer as it was.
void expect_four_refused(Client& client, const std::string& verb) {
  // The verb chooses the way in: "send" goes through the manager's driver handle, "proc" calls
  // DriverProc directly.
  for (const Sized& s : kFour) {
    const Answer a = message(client, verb, s.msg, buffer_of(s));
    EXPECT_EQ(a.result, 0) << std::hex << s.msg;
    // This buffer went in filled with 0x11, so untouched means 0x11 here and 0x55 for the other
    // three.
    if (s.msg == kSetConfig) {
      EXPECT_EQ(a.bytes, std::vector<std::uint8_t>(kConfigBytes, 0x11));
    } else {
      EXPECT_TRUE(std::all_of(a.bytes.begin(), a.bytes.end(), [](std::uint8_t b) { return b == 0x55; }))
          << std::hex << s.msg << " wrote " << hex_of(a.bytes);
    }
  }
}

// False for an empty list too, so a check that nothing arrived needs other proof that requests can
// arrive at all.
bool received_any(const std::vector<std::uint32_t>& codes, std::initializer_list<std::uint32_t> of) {
  return std::any_of(codes.begin(), codes.end(),
                     [&](std::uint32_t c) { return std::find(of.begin(), of.end(), c) != of.end(); });
}

// The configuration the kernel answers to a raw IOCTL_SYS_GET_CONFIG of another client.
std::vector<std::uint8_t> kernel_config(LibraryMachine& m) {
  // A separate process asks the control device directly, so the comparison does not lean on the
  // library's own answer.
  Client raw = m.test_machine().client();
  raw.ok("file d \\\\.\\Zel44Sys000 0");
  const std::vector<std::string> w = words_of(raw.ok("ioctl d 0x1DE00C - 688"));
  EXPECT_EQ(raw.exit(), 0);
  // A reply without data gives an empty vector, which then fails the comparison with a full
  // configuration.
  return w.size() > 1 ? bytes_of(w[1]) : std::vector<std::uint8_t>{};
}

TEST(DriverMessages, BeforeAnyEnableTheyAnswerZeroAndReachNoKernel) {
  MachineSetup s;
  s.kernel = Kernel::TestDriver;
  // A version the library accepts, so the refusals come from the missing enable and not from a
  // version mismatch.
  s.test_driver_version = 0x020C;
  LibraryMachine m(s);
  Client lib = m.library_client();
  EXPECT_EQ(proc(lib, kDrvLoad), 1);
  expect_four_refused(lib, "proc");
  EXPECT_TRUE(m.test_driver_codes().empty());
  EXPECT_EQ(m.file_objects(), 0u);
  EXPECT_EQ(lib.exit(), 0);
}

TEST(DriverMessages, EnabledWithOneCardTheyAnswerFromTheKernel) {
  LibraryMachine m;
  Client manager = m.winmm_client();
  // OpenDriver loads and enables the library on its first open, so the messages below find the
  // control device open.
  ASSERT_EQ(manager.ok("open"), "1");

  const Answer version = message(manager, "send", kGetVersion, "buf 4");
  EXPECT_EQ(version.result, 1);
  EXPECT_EQ(version.dwords(), Words{0x0000020C});

  Answer reconfigurable = message(manager, "send", kReconfigurable, "buf 4");
  EXPECT_EQ(reconfigurable.result, 1);
  EXPECT_NE(reconfigurable.dwords().at(0), 0u);
  // Both checks are needed: the buffer's fill is itself nonzero, so the first alone would pass on
  // a word that was not written.
  EXPECT_NE(reconfigurable.dwords().at(0), U);
  // A streaming open on the card, made through the kernel by another client.
  Client player = m.library_client();
  EXPECT_EQ(player.ok("stream_open Zel44WaveOut000"), "pending 1");
  reconfigurable = message(manager, "send", kReconfigurable, "buf 4");
  EXPECT_EQ(reconfigurable.result, 1);
  // The message still succeeds while the card is in use; the "no" is in the buffer's word, not in
  // the result.
  EXPECT_EQ(reconfigurable.dwords(), Words{0});
  player.ok("stream_close");
  EXPECT_EQ(player.exit(), 0);
  // Once the stream is closed the card can be reconfigured again.
  EXPECT_NE(message(manager, "send", kReconfigurable, "buf 4").dwords().at(0), 0u);

  const Answer config = message(manager, "send", kGetConfig, "buf 688");
  EXPECT_EQ(config.result, 1);
  EXPECT_EQ(config.bytes, kernel_config(m));

  // Card 0's MsgRate (the word at byte 0x28) changed.
  std::vector<std::uint8_t> changed = config.bytes;
  ASSERT_EQ(changed.size(), kConfigBytes);
  // Looking at the low byte is enough to pick a different value: if it is 0 the new word is all
  // ones, otherwise the new word is 0, and the low byte changes either way.
  const std::uint32_t msg_rate = changed[0x28] == 0 ? 0xFFFFFFFF : 0;
  // Written in little-endian order: i = 0 puts bits 0 to 7 at 0x28 and i = 3 puts bits 24 to 31 at
  // 0x2B.
  for (int i = 0; i < 4; ++i) changed[0x28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(msg_rate >> (8 * i));
  EXPECT_EQ(message(manager, "send", kSetConfig, "set " + hex_of(changed)).result, 1);
  const Answer again = message(manager, "send", kGetConfig, "buf 688");
  EXPECT_EQ(again.result, 1);
  EXPECT_EQ(again.bytes, changed);
  // The change has to reach the registry as well as the array that GETCONFIG returns.
  EXPECT_EQ(m.control().value(std::string(kServiceKey) + "\\Parameters\\Card0", "MsgRate").value_or(RegistryValue{}).dword,
            msg_rate);
  EXPECT_EQ(manager.exit(), 0);
}

TEST(DriverMessages, ARequestThatFailsAnswersZeroAndWritesNothing) {
  LibraryMachine m;
  Client manager = m.winmm_client();
  ASSERT_EQ(manager.ok("open"), "1");
  // The faults are set after the open, so the enable inside it goes through undisturbed and the
  // failures fall on the messages under test.
  for (std::uint32_t code : {zel44::IOCTL_SYS_GET_VERSION, zel44::IOCTL_SYS_RECONFIGURABLE, zel44::IOCTL_SYS_GET_CONFIG,
                             zel44::IOCTL_SYS_SET_CONFIG}) {
    manager.ok("fault DeviceIoControl " + std::to_string(code) + " 0 31");
  }
  expect_four_refused(manager, "send");
  EXPECT_EQ(manager.exit(), 0);
}

TEST(DriverMessages, AFailedSetConfigLeavesTheLibrarysCopyAsItWas) {
  LibraryMachine m;
  Client lib = m.library_client();
  ASSERT_EQ(load_and_enable(lib), 1);
  const std::string copy = lib.ok("copy");
  // Establishes that the copy matches the kernel before the failure, so an unchanged copy
  // afterwards is still a correct one.
  EXPECT_EQ(bytes_of(copy), kernel_config(m));
  // Set to strike one request: the same SETCONFIG, sent again below, is expected to succeed.
  lib.ok("fault DeviceIoControl " + std::to_string(zel44::IOCTL_SYS_SET_CONFIG) + " 1 31");
  EXPECT_EQ(message(lib, "proc", kSetConfig, set_config_buffer()).result, 0);
  EXPECT_EQ(lib.ok("copy"), copy);
  // Taken by the kernel, the copy follows.
  EXPECT_EQ(message(lib, "proc", kSetConfig, set_config_buffer()).result, 1);
  EXPECT_EQ(bytes_of(lib.ok("copy")), std::vector<std::uint8_t>(kConfigBytes, 0x11));
  EXPECT_EQ(proc(lib, kDrvDisable), 1);
  EXPECT_EQ(lib.exit(), 0);
}

TEST(DriverMessages, AfterAnotherKernelVersionOnlyTheVersionAndTheStatusAreAnswered) {
  MachineSetup s;
  // The test driver keeps its default version, which the answer below shows as 0x020B, where the
  // tests that use it in full set 0x020C.
  s.kernel = Kernel::TestDriver;
  LibraryMachine m(s);
  Client manager = m.winmm_client();
  ASSERT_EQ(manager.ok("open"), "1");
  m.clear_test_driver_codes();
  const Answer version = message(manager, "send", kGetVersion, "buf 4");
  EXPECT_EQ(version.result, 1);
  EXPECT_EQ(version.dwords(), Words{0x0000020B});
  // The version mismatch is the library's -27, yet card 0 still reports 1: the status was read
  // although the devices were not opened.
  EXPECT_EQ(status_words(manager, "send"), (Words{static_cast<std::uint32_t>(-27), 1, 0, 0, 0}));
  // Cleared again so that the last check sees just the requests caused by the refused messages.
  m.clear_test_driver_codes();
  for (const Sized& sized : kFour) {
    // The version is the one of the four that is still answered in this state, as checked above.
    if (sized.msg == kGetVersion) continue;
    const Answer a = message(manager, "send", sized.msg, buffer_of(sized));
    EXPECT_EQ(a.result, 0) << std::hex << sized.msg;
    if (sized.msg != kSetConfig) {
      EXPECT_TRUE(std::all_of(a.bytes.begin(), a.bytes.end(), [](std::uint8_t b) { return b == 0x55; }));
    }
  }
  EXPECT_FALSE(received_any(m.test_driver_codes(), {zel44::IOCTL_SYS_RECONFIGURABLE, zel44::IOCTL_SYS_GET_CONFIG,
                                                    zel44::IOCTL_SYS_SET_CONFIG}));
  EXPECT_EQ(manager.exit(), 0);
}

TEST(DriverMessages, ANilBufferIsAnsweredZeroAndNothingIsSent) {
  MachineSetup s;
  s.kernel = Kernel::TestDriver;
  s.test_driver_version = 0x020C;  // a kernel the library talks to in full
  LibraryMachine m(s);
  Client manager = m.winmm_client();
  ASSERT_EQ(manager.ok("open"), "1");
  // The control device answers (a card without a device list leaves the control device open).
  EXPECT_EQ(message(manager, "send", kReconfigurable, "buf 4").result, 1);
  EXPECT_TRUE(received_any(m.test_driver_codes(), {zel44::IOCTL_SYS_RECONFIGURABLE}));
  m.clear_test_driver_codes();
  for (unsigned msg : {kGetVersion, kGetStatus, kReconfigurable, kGetConfig, kSetConfig}) {
    EXPECT_EQ(message(manager, "send", msg, "nil").result, 0) << std::hex << msg;
  }
  EXPECT_TRUE(m.test_driver_codes().empty());
  EXPECT_EQ(manager.exit(), 0);
}

TEST(DriverMessages, AfterTheDisableTheFourAnswerZero) {
  LibraryMachine m;
  Client manager = m.winmm_client();
  ASSERT_EQ(manager.ok("open"), "1");
  // The disable goes straight to DriverProc, so the manager's handle stays open and the next
  // messages still reach the loaded library, now without its state.
  EXPECT_EQ(message(manager, "proc", kDrvDisable, "nil").result, 1);
  expect_four_refused(manager, "send");
  EXPECT_EQ(status_words(manager, "send"), (Words{static_cast<std::uint32_t>(-17), U, U, U, U}));
  EXPECT_EQ(manager.exit(), 0);
}

TEST(DriverMessages, DriverProcAnswersTheLifeCycleAndHandsEveryOtherMessageOn) {
  LibraryMachine m;
  Client lib = m.library_client();
  // No enable comes before these, so the disable has to answer 1 even with nothing to end.
  for (unsigned msg : {kDrvLoad, kDrvOpen, kDrvClose, kDrvFree, kDrvConfigure, kDrvDisable}) {
    EXPECT_EQ(lib.ok("proc_args " + std::to_string(msg) + " 0 0"), "1") << msg;
  }
  // Zero tells the caller that the driver has no configuration dialog.
  EXPECT_EQ(lib.ok("proc_args " + std::to_string(kDrvQueryConfigure) + " 0 0"), "0");
  for (unsigned msg : {kDrvExitSession, 0x0FFFu, kDrvInstall, kDrvRemove}) {
    // Nonzero parameters go to both calls, so the comparison covers messages with arguments and
    // not just empty ones.
    const std::string args = std::to_string(msg) + " 0x1234 0x5678";
    EXPECT_EQ(lib.ok("proc_args " + args), lib.ok("defproc " + args)) << msg;
  }
  // Loading and opening the driver without an enable must not open a device.
  EXPECT_EQ(m.file_objects(), 0u);
  EXPECT_EQ(lib.exit(), 0);
}

}  // namespace
}  // namespace wavedrv_test
