// The machine's message-box desktop and the shell's program start, for programs in
// processes of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

// MB_ICONHAND | MB_SETFOREGROUND | MB_SERVICE_NOTIFICATION, as the driver's reports use.
constexpr std::uint32_t kServiceBox = 0x00000010 | 0x00010000 | 0x00200000;
constexpr std::uint32_t kPlainBox = 0x00000010;  // MB_ICONHAND only: a box the process may present
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6;
constexpr const char* kUmlauts = "Karte gest\xC3\xB6rt: \xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x9F \xC3\x96";

// A held box stays Shown, with its thread blocked, until a test calls answer_box or the box is
// withdrawn. A default TestMachine answers at once, so tests that look at a waiting box need these
// options.
TestMachineOptions held_boxes() {
  TestMachineOptions o;
  o.machine.boxes = BoxMode::Hold;
  return o;
}

// boxes() also keeps entries whose box has left the screen (Answered, Removed, Presented); this
// picks out those still waiting, in the order boxes() gives. The result is a copy, so a box
// answered later still says Shown in it.
std::vector<Box> shown(Control& c) {
  std::vector<Box> out;
  for (const Box& b : c.boxes()) {
    if (b.state == Box::State::Shown) out.push_back(b);
  }
  return out;
}

// Lets the machine settle with `n` boxes on screen (no machine time passes).
void until_shown(Control& c, std::size_t n) {
  ASSERT_TRUE(c.advance_until(0, Condition{Condition::Kind::BoxesShown, n})) << "boxes shown: " << shown(c).size();
}

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Desktop, ABoxOfEitherFormIsOneEntryWithItsTextsExactAndBlocksUntilAnswered) {
  for (const char* form : {"box", "boxw"}) {
    SCOPED_TRACE(form);
    TestMachine m(held_boxes());
    Client a = m.client();
    // The command is one line of text: the style in decimal (0x10 + 0x10000 + 0x200000 = 2162704),
    // a one-word caption, then the text. The line break therefore travels as four characters, two
    // backslashes and two letters, and is a real CR LF by the time the box holds it.
    a.ok(std::string(form) + " t " + std::to_string(kServiceBox) + " Zel44nt " + kUmlauts + "\\r\\nZeile zwei");
    until_shown(m.control(), 1);
    const std::vector<Box> boxes = m.control().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const Box& b = boxes[0];
    EXPECT_EQ(b.pid, static_cast<std::uint32_t>(a.pid()));
    EXPECT_EQ(b.program, "zel44_test_client");
    EXPECT_NE(b.thread, 0u);
    EXPECT_EQ(b.style, kServiceBox);
    EXPECT_EQ(b.caption, "Zel44nt");
    EXPECT_EQ(b.text, std::string(kUmlauts) + "\r\nZeile zwei");
    EXPECT_EQ(a.ok("box_result t"), "-1");  // still blocked
    ASSERT_TRUE(m.control().answer_box(b.id, kIdOk));
    EXPECT_EQ(a.ok("wait t inf"), "0");
    EXPECT_EQ(a.ok("box_result t"), "1");
    EXPECT_EQ(a.ok("exit_code t"), "1");
    // The log holds the texts as UTF-8, the line breaks written out.
    const std::string log = file_text(m.directory().desktop_log());
    EXPECT_NE(log.find(std::string("text \"") + kUmlauts + "\\r\\nZeile zwei\""), std::string::npos) << log;
    a.exit();
  }
}

TEST(Desktop, BoxesOfTwoThreadsAreOnScreenInOrderAndAnsweredOneByOne) {
  TestMachine m(held_boxes());
  Client a = m.client();
  a.ok("box first " + std::to_string(kServiceBox) + " Eins erster");
  // Waiting here fixes the order: without it both threads could be on their way at once, and
  // either box might be listed first.
  until_shown(m.control(), 1);
  a.ok("box second " + std::to_string(kServiceBox) + " Zwei zweiter");
  until_shown(m.control(), 2);
  std::vector<Box> boxes = shown(m.control());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Eins");
  EXPECT_EQ(boxes[1].caption, "Zwei");
  EXPECT_NE(boxes[0].thread, boxes[1].thread);
  ASSERT_TRUE(m.control().answer_box(boxes[0].id, kIdOk));
  EXPECT_EQ(a.ok("wait first inf"), "0");
  EXPECT_EQ(a.ok("box_result second"), "-1");
  ASSERT_EQ(shown(m.control()).size(), 1u);
  // The ids come from the list taken before the first answer and stay usable after that box has
  // gone. Cancel (2) differs from the first answer (1), so swapped results would show.
  ASSERT_TRUE(m.control().answer_box(boxes[1].id, kIdCancel));
  EXPECT_EQ(a.ok("wait second inf"), "0");
  EXPECT_EQ(a.ok("box_result first"), "1");
  EXPECT_EQ(a.ok("box_result second"), "2");
  EXPECT_FALSE(m.control().answer_box(boxes[1].id, kIdOk));  // answered already
  a.exit();
}

TEST(Desktop, TerminatingTheThreadOfABoxWithdrawsItAndTheThreadRunsToItsOwnEnd) {
  TestMachine m(held_boxes());
  Client a = m.client();
  a.ok("box t " + std::to_string(kServiceBox) + " Zel44nt Meldung");
  until_shown(m.control(), 1);
  a.ok("terminate t");
  EXPECT_EQ(a.ok("wait t inf"), "0");    // it ended by itself
  EXPECT_EQ(a.ok("box_result t"), "0");  // its MessageBox returned 0
  // For the answered box in the first test the exit code equals the box's result, 1. Here the two
  // differ, 0 from the box and 77 from the terminate, although the thread ran on to its end.
  EXPECT_EQ(a.ok("exit_code t"), "77");  // the code TerminateThread named
  const std::vector<Box> boxes = m.control().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].state, Box::State::Removed);
  EXPECT_FALSE(m.control().answer_box(boxes[0].id, kIdOk));
  a.exit();
}

TEST(Desktop, ABoxWithoutTheFlagGoesToThePresenterTheProcessInstalledAndIsLogged) {
  TestMachine m(held_boxes());
  Client a = m.client();
  // The presenter has to be in place before the box is raised. It answers Yes (6), which cannot be
  // mistaken for the machine's own OK (1), so the result shows who answered.
  a.ok("presenter");
  a.ok("box t " + std::to_string(kPlainBox) + " Zel44nt Frage");
  EXPECT_EQ(a.ok("wait t inf"), "0");  // not held: the process answered it itself
  EXPECT_EQ(a.ok("box_result t"), std::to_string(kIdYes));
  const std::vector<Box> boxes = m.control().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].state, Box::State::Presented);
  EXPECT_EQ(boxes[0].result, kIdYes);
  EXPECT_EQ(boxes[0].text, "Frage");
  EXPECT_NE(m.machine().console_text().find("shown by the process"), std::string::npos);
  // A box with the flag still goes to the machine's desktop.
  a.ok("box s " + std::to_string(kServiceBox) + " Zel44nt Dienst");
  until_shown(m.control(), 1);
  // boxes() still lists the Presented entry first; shown() skips it, so index 0 is the service
  // box.
  ASSERT_TRUE(m.control().answer_box(shown(m.control())[0].id, kIdOk));
  EXPECT_EQ(a.ok("wait s inf"), "0");
  a.exit();
}

TEST(Desktop, AKilledProcessTakesItsBoxOffTheDesktop) {
  TestMachine m(held_boxes());
  Client a = m.client();
  a.ok("box t " + std::to_string(kServiceBox) + " Zel44nt Meldung");
  until_shown(m.control(), 1);
  // SIGKILL gives the program no chance to take its box down, so the machine has to do it when the
  // process ends. That is why the list is read after process_gone, and why no a.exit() follows.
  a.program().kill(SIGKILL);
  ASSERT_TRUE(process_gone(m.control(), a.pid()));
  const std::vector<Box> boxes = m.control().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].state, Box::State::Removed);
}

TEST(Desktop, ABoxIsAnsweredOkAtOnceWhenTheMachineDoesNotHoldThem) {
  TestMachine m;  // BoxMode::AnswerAtOnce
  Client a = m.client();
  a.ok("box t " + std::to_string(kServiceBox) + " Zel44nt Meldung");
  // There is no until_shown before this: the box is answered without the test's help, and waiting
  // to see it on screen could miss it. Its entry is kept all the same, as Answered.
  EXPECT_EQ(a.ok("wait t inf"), "0");
  EXPECT_EQ(a.ok("box_result t"), "1");
  const std::vector<Box> boxes = m.control().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].state, Box::State::Answered);
  a.exit();
}

// ---------------------------------------------------------------- program start

// Waits (bounded, real time) until the console log holds `text`.
bool console_holds(TestMachine& m, const std::string& text) {
  // The log is searched before each sleep, so text already there costs no delay. 20000 tries of 1
  // ms give up after 20 seconds or somewhat more.
  for (int i = 0; i < 20000; ++i) {
    if (m.machine().console_text().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Counts the marker in one copy of the log, so lines added meanwhile do not disturb the scan.
// Callers compare a count before with one after, which makes starts logged earlier harmless.
std::size_t program_starts(TestMachine& m) {
  const std::string log = m.machine().console_text();
  std::size_t n = 0;
  for (std::size_t at = log.find("program start: "); at != std::string::npos;
       at = log.find("program start: ", at + 1)) {
    ++n;
  }
  return n;
}

TEST(ProgramStart, AProgramOfTheSystemDirectoryIsFoundInAnyCaseAndRunsAsAClientOfTheMachine) {
  TestMachineOptions o;
  o.files.push_back({test_client_program(), "PROG.EXE"});
  TestMachine m(o);
  Client a = m.client();
  const std::string answer = a.ok("shell prog.exe --say Guten Tag");
  // By the ShellExecute convention a value above 32 means success; the 2 and 5 expected in the
  // tests below are errors.
  EXPECT_GT(std::stoi(answer), 32);
  // Its output reaches the console log; it was a client of this machine.
  EXPECT_TRUE(console_holds(m, "(PROG.EXE) ended with status 0")) << m.machine().console_text();
  const std::string log = m.machine().console_text();
  EXPECT_NE(log.find("Guten Tag"), std::string::npos) << log;
  EXPECT_NE(log.find("connected 1"), std::string::npos) << log;
  a.exit();
}

TEST(ProgramStart, ANameOutsideTheSystemDirectoryOrWithADirectoryPartIsNotFoundAndNothingStarts) {
  const std::filesystem::path elsewhere = fresh_directory("path");
  std::filesystem::create_directories(elsewhere);
  // This copy could really run, so a search that strayed into PATH would start it instead of
  // failing for lack of a file.
  std::filesystem::copy_file(test_client_program(), elsewhere / "onpath.exe");
  TestMachineOptions o;
  o.files.push_back({test_client_program(), "PROG.EXE"});
  TestMachine m(o);
  const char* path = std::getenv("PATH");
  Client a = m.client({{"PATH", elsewhere.string() + ":" + (path != nullptr ? path : "")}});
  // The client is asked for its directory, since that is where a relative name would be looked up,
  // and it need not be the test's own.
  const std::filesystem::path cwd = a.ok("cwd");
  std::filesystem::copy_file(test_client_program(), cwd / "inhere.exe",
                             std::filesystem::copy_options::overwrite_existing);
  // Taken once the client is up, so that its own start cannot count. The comparison after the loop
  // then covers all the names together.
  const std::size_t starts = program_starts(m);
  const std::vector<std::string> names = {"inhere.exe",
                                          "onpath.exe",
                                          "System32\\PROG.EXE",
                                          "C:\\WINDOWS\\SYSTEM32\\PROG.EXE",
                                          m.directory().system().string() + "/PROG.EXE",
                                          "."};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(a.ok("shell " + name), "2");  // SE_ERR_FNF
  }
  EXPECT_EQ(program_starts(m), starts);
  std::filesystem::remove(cwd / "inhere.exe");
  std::filesystem::remove_all(elsewhere);
  a.exit();
}

TEST(ProgramStart, AFileOfTheSystemDirectoryThatIsNotExecutableIsRefused) {
  TestMachine m;
  std::ofstream(m.directory().system() / "DATA.EXE") << "not a program\n";
  ::chmod((m.directory().system() / "DATA.EXE").c_str(), 0644);
  Client a = m.client();
  const std::size_t starts = program_starts(m);
  // 5 and not 2: data.exe was matched to DATA.EXE, and the missing execute bits are what stops it.
  EXPECT_EQ(a.ok("shell data.exe"), "5");  // SE_ERR_ACCESSDENIED
  EXPECT_EQ(program_starts(m), starts);
  a.exit();
}

}  // namespace
}  // namespace zel44::machine::testing
