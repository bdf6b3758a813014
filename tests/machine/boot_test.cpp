// Boot, shutdown, restart and log-on of the virtual PC, in this process and as the
// program `zel44 machine`.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/machine/control_client.h"
#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

// Runs virtual machines on a directory, in this process through TestMachine or as a child process
// through MachineProcess, and drives them with scripted clients that exchange text lines. A test
// then restarts, terminates or kills the machine, or tries to boot one that must be refused. What
// should outlive the machine is read back through a new client or a second machine on the same
// root. Where a root is used twice for that, the first machine sits in an inner scope, because one
// directory admits one running machine at a time.
constexpr const char* kZel44Key = "SYSTEM\\CurrentControlSet\\Services\\Zel44";
// Requests of the kernel driver (shared/ioctl_codes.h) as the scripted client sends them.
constexpr const char* kGetConfig = "0x1DE00C";
constexpr const char* kSetConfig = "0x1DE010";
constexpr const char* kOutGetVolume = "0x1DE0D0";
constexpr const char* kOutSetVolume = "0x1DE0D4";
constexpr std::size_t kMsgDevConflict = 44;  // byte offset in card 0's TCardConfig

// A `zel44 machine` in a process of its own.
struct MachineProcess {
  // Returns once the program has announced that it runs, or when its output ends because it gave
  // up. Either way the lines read so far are in output, so a test looks there to tell the two
  // outcomes apart.
  explicit MachineProcess(const std::filesystem::path& root, std::vector<std::string> more = {}) : dir(root) {
    std::vector<std::string> args = {"machine", "--root", root.string()};
    args.insert(args.end(), more.begin(), more.end());
    program = run_detached(zel44_tool(), args, {}, true);
    // Its log until it serves (or until it gave up).
    while (auto line = program.read_line()) {
      output += *line + "\n";
      if (line->find("zel44 machine: running on") != std::string::npos) break;
    }
  }
  std::unique_ptr<RemoteControl> control() { return std::make_unique<RemoteControl>(dir.root()); }
  MachineDirectory dir;
  Program program;
  std::string output;
};

// Overwrites four bytes, lowest first, in a string that spells each byte as two hex digits. Offset
// 44 therefore starts at character 88, and the value 1 becomes 01000000. An offset past the end of
// the string makes replace throw. The string is taken by value, so the caller's stays as it was.
std::string replace_byte_hex(std::string hex, std::size_t offset, std::uint32_t value) {
  char b[9];
  std::snprintf(b, sizeof b, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
  hex.replace(offset * 2, 8, b);
  return hex;
}

TEST(Boot, ARestartEndsTheProgramsUnloadsTheDriverWithItsSaveAndBootsItAfreshWithTheLogOn) {
  TestMachineOptions o;
  o.zel44 = true;
  o.test_driver_start = 3;
  o.files.emplace_back(test_client_program(), "RunProg.exe");
  TestMachine m(o);
  Client c = m.client();
  c.ok("file sys \\\\.\\Zel44Sys000 0");
  c.ok("file out \\\\.\\Zel44WaveOut000 1");
  // The bytes 00 80 00 80 are two little-endian 16-bit levels of 0x8000, one for each side.
  c.ok(std::string("ioctl out ") + kOutSetVolume + " 00800080 0");  // half volume on both sides
  // The answer is the byte count, a space and the hex bytes, so dropping the four characters of
  // "688 " leaves the bytes alone.
  const std::string config = c.ok(std::string("ioctl sys ") + kGetConfig + " - 688").substr(4);
  const bool conflict = config.substr(kMsgDevConflict * 2, 8) != "00000000";
  // The flag is set to the opposite of what was found, so the check after the restart cannot pass
  // on a value that merely stayed the same.
  c.ok(std::string("ioctl sys ") + kSetConfig + " " + replace_byte_hex(config, kMsgDevConflict, conflict ? 0 : 0xFFFFFFFF) + " 0");
  c.ok("scm m");
  c.ok("svc_open t m NtTest");
  c.ok("svc_delete t");
  c.ok("svc_close t");  // stopped and closed: gone at once; a handle held over the restart is the next case
  c.ok("svc_create d m Doomed \\SystemRoot\\System32\\drivers\\NtTest.SYS");
  c.ok("svc_delete d");  // marked; c still holds its handle
  m.control().set_value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "RunTest",
                        RegistryValue::String("runprog.exe"));
  // Taken before the restart, to be compared with the list that the next boot leaves.
  const std::vector<std::string> old_devices = m.control().value_names(std::string(kZel44Key) + "\\Parameters\\Devices");

  m.control().restart();

  EXPECT_EQ(c.program().wait().value_or(-1), 0);  // told to end, and ended
  // A copy of the console as it stands when restart() returns. Counting log-on lines in it relies
  // on the log-on having begun by then.
  const std::string log = m.machine().console_text();
  const std::size_t ended = log.find("(zel44_test_client) ended");
  const std::size_t stopped = log.find("service Zel44 stopped");
  // Both lines must be present before their order is compared: npos is the largest value, so a
  // missing "stopped" line would otherwise pass as the later one.
  ASSERT_NE(ended, std::string::npos) << log;
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(ended, stopped);  // the driver unloads after the program
  EXPECT_FALSE(m.control().key_exists("SYSTEM\\CurrentControlSet\\Services\\Doomed"));
  EXPECT_EQ(m.control().services().size(), 1u);  // Zel44 alone
  Client after = m.client();
  after.ok("file sys \\\\.\\Zel44Sys000 0");
  after.ok("file out \\\\.\\Zel44WaveOut000 1");
  EXPECT_EQ(after.ok(std::string("ioctl out ") + kOutGetVolume + " - 4"), "4 00800080");
  const std::string again = after.ok(std::string("ioctl sys ") + kGetConfig + " - 688").substr(4);
  // A flag written as 0xFFFFFFFF is expected back as 1, not as the bits that were sent.
  EXPECT_EQ(again.substr(kMsgDevConflict * 2, 8), conflict ? "00000000" : "01000000");
  EXPECT_EQ(m.control().value_names(std::string(kZel44Key) + "\\Parameters\\Devices"), old_devices);
  // The log-on after the boot started the Run program once, and it connected.
  std::size_t starts = 0;
  // The Run value was written in lower case, while the log is expected to spell the name as the
  // file was installed.
  for (std::size_t at = log.find("log-on: started RunProg.exe"); at != std::string::npos;
       at = log.find("log-on: started RunProg.exe", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 1u) << log;
  bool connected = false;
  // The program connects in its own time, so the console is fetched afresh on each turn, for about
  // ten seconds at most.
  for (int i = 0; i < 2000 && !connected; ++i) {
    connected = m.machine().console_text().find("(RunProg.exe) connected") != std::string::npos;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(connected);
  after.exit();
}

TEST(Boot, ABootWhoseSystemStartImageIsMissingLogsItKeepsTheServiceStoppedAndServesPrograms) {
  TestMachineOptions o;
  o.test_driver = false;
  // Type 1 is a kernel driver and Start 1 a system start, so the boot itself tries to load the
  // image, which nothing here installs.
  o.registry = {{"SYSTEM\\CurrentControlSet\\Services\\Gone", "Type", RegistryValue::Dword(1)},
                {"SYSTEM\\CurrentControlSet\\Services\\Gone", "Start", RegistryValue::Dword(1)},
                {"SYSTEM\\CurrentControlSet\\Services\\Gone", "ImagePath",
                 RegistryValue::String("\\SystemRoot\\System32\\drivers\\Gone.SYS")}};
  TestMachine m(o);
  EXPECT_NE(m.machine().console_text().find("service Gone not started: its image"), std::string::npos);
  ASSERT_EQ(m.control().services().size(), 1u);
  // State 1 is a stopped service in the Windows service states.
  EXPECT_EQ(m.control().services()[0].state, 1u);
  Client c = m.client();
  c.ok("scm m");
  c.ok("svc_open g m Gone");
  EXPECT_EQ(c.ok("svc_status g"), "1 1");
  c.exit();
}

TEST(Boot, ASecondMachineOnTheSameDirectoryIsRefusedAndTheFirstIsUnharmed) {
  TestMachine first;
  MachineOptions o;
  o.root = first.directory().root();
  o.echo_console = false;
  Machine second(o);
  try {
    second.start();
    FAIL() << "a second machine booted";
  } catch (const MachineError& e) {
    EXPECT_NE(std::string(e.what()).find("another machine runs on " + o.root.string()), std::string::npos) << e.what();
  }
  Client c = first.client();
  EXPECT_EQ(c.ok("echo unharmed"), "unharmed");
  c.exit();
  // As a program: a message and a non-zero status.
  MachineProcess program(first.directory().root());
  EXPECT_NE(program.output.find("another machine runs on"), std::string::npos) << program.output;
  EXPECT_EQ(program.program.wait().value_or(-1), 1);
}

TEST(Boot, AMachineDirectoryWhoseSocketPathIsTooLongIsRefused) {
  MachineOptions o;
  // 125 characters, more than the 108 bytes Linux gives a Unix socket path.
  o.root = "/tmp/" + std::string(120, 'd');
  o.echo_console = false;
  Machine m(o);
  try {
    m.start();
    FAIL() << "booted";
  } catch (const MachineError& e) {
    EXPECT_NE(std::string(e.what()).find("socket path"), std::string::npos) << e.what();
  }
  // The refusal has to come before the directory is created.
  EXPECT_FALSE(std::filesystem::exists(o.root));
}

TEST(Boot, SigtermEndsTheProgramsSavesTheConfigurationAndExitsWithStatusZero) {
  const std::filesystem::path root = fresh_directory("sig");
  MachineDirectory dir(root);
  dir.install(zel44_driver_image(), "drivers/Zel44.SYS");
  dir.install(bitstream_directory() / "Zel44dp.rbt", "Zel44dp.rbt");
  dir.install(bitstream_directory() / "Zel44dr.rbt", "Zel44dr.rbt");
  dir.add_service("Zel44", "\\SystemRoot\\System32\\drivers\\Zel44.SYS", 1);
  {
    MachineProcess machine(root);
    ASSERT_NE(machine.output.find("running on"), std::string::npos) << machine.output;
    std::unique_ptr<RemoteControl> control = machine.control();
    Program p = run_detached(test_client_program(), {}, {{kMachineEnvironment, root.string()}});
    ASSERT_EQ(p.read_line().value_or(""), "ready");
    Client c(*control, std::move(p));
    c.ok("file sys \\\\.\\Zel44Sys000 0");
    // A marker written behind the running driver's back. It can only disappear if the driver saves
    // its own configuration when it unloads.
    control->set_value(std::string(kZel44Key) + "\\Parameters\\Card0", "MsgRate", RegistryValue::Dword(77));
    machine.program.kill(SIGTERM);
    EXPECT_EQ(c.program().wait().value_or(-1), 0);
    EXPECT_EQ(machine.program.wait().value_or(-1), 0);
  }
  {
    TestMachineOptions o;
    o.machine.root = root;
    o.test_driver = false;
    TestMachine next(o);
    const auto saved = next.control().value(std::string(kZel44Key) + "\\Parameters\\Card0", "MsgRate");
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->dword, 77u);  // the unload wrote its own configuration over it
  }
}

TEST(Boot, AKilledMachineLosesNoCommittedRegistryValueAndNoVolatileKeySurvives) {
  const std::filesystem::path root = fresh_directory("kill");
  std::vector<unsigned long> reported;
  {
    MachineProcess machine(root, {"--cards", "0"});
    std::unique_ptr<RemoteControl> control = machine.control();
    Program p = run_detached(test_client_program(), {}, {{kMachineEnvironment, root.string()}});
    ASSERT_EQ(p.read_line().value_or(""), "ready");
    Client c(*control, std::move(p));
    EXPECT_EQ(c.command("reg_write_forever SOFTWARE\\Zel44Kill"), "ok writing");
    // Waiting for 200 reports puts the kill in the middle of a steady run of writes.
    for (int i = 0; i < 200; ++i) {
      const auto line = c.program().read_line();
      ASSERT_TRUE(line);
      reported.push_back(std::stoul(*line));
    }
    // SIGKILL cannot be caught, so no shutdown code gets to save anything.
    machine.program.kill(SIGKILL);
    // A death by signal comes back as the negated signal number, here -9.
    EXPECT_EQ(machine.program.wait().value_or(0), -SIGKILL);
    // Reports still in the pipe count as well, since their values were committed before the kill.
    // Lines that do not start with a digit are passed over because stoul would throw on them.
    while (auto line = c.program().read_line()) {
      if (!line->empty() && std::isdigit(static_cast<unsigned char>((*line)[0]))) reported.push_back(std::stoul(*line));
    }
    EXPECT_EQ(c.program().wait().value_or(0), 3);  // the child ends: its machine is gone
  }
  TestMachineOptions o;
  o.machine.root = root;
  o.machine.cards = 0;
  o.test_driver = false;
  TestMachine next(o);
  for (unsigned long i : reported) {
    const auto v = next.control().value("SOFTWARE\\Zel44Kill", "Value" + std::to_string(i));
    ASSERT_TRUE(v) << "value " << i << " was reported and is lost";
    // The value follows from its number, so a wrong one shows as well as a lost one: Value3 must
    // hold 22.
    EXPECT_EQ(v->dword, i * 7 + 1);
  }
  EXPECT_FALSE(next.control().key_exists("SOFTWARE\\Zel44Kill\\Scratch"));
}

}  // namespace
}  // namespace zel44::machine::testing
