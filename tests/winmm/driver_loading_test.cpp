// The drivers of a process: which modules load, how their devices are numbered, and
// the life cycle each module gets.
#include <dlfcn.h>
#include <mmddk.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <string>

#include "tests/winmm/winmm_machine.h"

namespace winmm_test {
namespace {

// Checks how a process finds its wave drivers, numbers their devices and speaks to each module
// from load to unload. The fakes A and B record every message they receive, and the tests compare
// those records with the expected sequences. The wave calls load the drivers once per process,
// while OpenDriver adds users to a loaded module or loads one itself. Child processes show the end
// of the life cycle, which this process cannot observe in itself; their messages are read from log
// files by process id.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Reads up to the terminator, so the unused rest of the array does not enter a comparison.
std::u16string name_of(const WCHAR (&name)[MAXPNAMELEN]) { return std::u16string(name); }

using DriverLoading = WinmmTest;

TEST_F(DriverLoading, DevicesAreNumberedDriverAfterDriverInLoadOrder) {
  // A brings two outputs and one input, B one output and two inputs, so both directions count 3.
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  EXPECT_EQ(waveInGetNumDevs(), 3u);

  // Output 2 is B's output 0; input 1 is B's input 0, input 2 B's input 1.
  struct Case {
    // One device as the program numbers it (id) and as its driver numbers it (local). Output 2,
    // for example, is local 0 of B, because A's two outputs come first.
    bool output;
    UINT id;
    fake_wave::Control* fake;
    UINT local;
    const char* name;
  };
  const Case cases[] = {
      {true, 0, setting().a, 0, "FakeA Out 0"}, {true, 1, setting().a, 1, "FakeA Out 1"},
      {true, 2, setting().b, 0, "FakeB Out 0"}, {false, 0, setting().a, 0, "FakeA In 0"},
      {false, 1, setting().b, 0, "FakeB In 0"}, {false, 2, setting().b, 1, kLongInputName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output ? "output " : "input ") + std::to_string(c.id));
    // Both logs are emptied for each case, so exactly one message in one of them can be demanded
    // below.
    a().clear_log();
    b().clear_log();
    std::u16string name;
    if (c.output) {
      WAVEOUTCAPSW caps{};
      ASSERT_EQ(waveOutGetDevCapsW(c.id, &caps, sizeof caps), MMSYSERR_NOERROR);
      name = name_of(caps.szPname);
    } else {
      WAVEINCAPSW caps{};
      ASSERT_EQ(waveInGetDevCapsW(c.id, &caps, sizeof caps), MMSYSERR_NOERROR);
      name = name_of(caps.szPname);
    }
    const Entry entry = c.output ? Entry::kWod : Entry::kWid;
    const auto log = c.fake->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].entry, entry);
    EXPECT_EQ(log[0].msg, c.output ? WODM_GETDEVCAPS : WIDM_GETDEVCAPS);
    EXPECT_EQ(log[0].device, c.local);
    // The device has not been opened, so there is no instance value to pass along.
    EXPECT_EQ(log[0].user, 0u);
    fake_wave::Control* other = c.fake == setting().a ? setting().b : setting().a;
    EXPECT_TRUE(other->log().empty());
    std::u16string expected;
    {
      // The length of -1 makes the conversion count the terminator too. It is removed again below,
      // because the name read from the capabilities has none.
      const int units = MultiByteToWideChar(CP_UTF8, 0, c.name, -1, nullptr, 0);
      expected.resize(static_cast<std::size_t>(units));
      MultiByteToWideChar(CP_UTF8, 0, c.name, -1, expected.data(), units);
      expected.pop_back();
    }
    EXPECT_EQ(name, expected);
  }
}

TEST_F(DriverLoading, TheEightBitCapabilitiesCutTheNameAtACharacterBoundary) {
  WAVEINCAPSA narrow{};
  // Input 2 is B's second input, the one with the long name. The 8-bit field has 32 bytes
  // including its terminator.
  ASSERT_EQ(waveInGetDevCapsA(2, &narrow, sizeof narrow), MMSYSERR_NOERROR);
  // 32 bytes do not fit 31; the two-byte character at the end goes whole.
  EXPECT_EQ(std::string(narrow.szPname), std::string(kLongInputName, 30));
  // A name that fits goes through unchanged, and the driver's other fields arrive with it.
  WAVEOUTCAPSA out{};
  ASSERT_EQ(waveOutGetDevCapsA(2, &out, sizeof out), MMSYSERR_NOERROR);
  EXPECT_STREQ(out.szPname, "FakeB Out 0");
  EXPECT_EQ(out.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
  EXPECT_EQ(out.wChannels, 2);
}

TEST_F(DriverLoading, MissingFilesAndModulesWithoutDriverProcAreSkippedAndANamedModuleLoadsOnce) {
  // What this process's first wave call did, from the fakes' own files.
  const auto a_log = fake_wave::read_log_file(setting().a_log, getpid());
  // The counts cover this process's life up to now. They stay at 1 whichever tests ran before,
  // because opening a loaded module again sends neither DRV_LOAD nor DRV_ENABLE.
  EXPECT_EQ(count(a_log, Entry::kDriver, DRV_LOAD), 1);
  EXPECT_EQ(count(a_log, Entry::kDriver, DRV_ENABLE), 1);
  EXPECT_EQ(count(a_log, Entry::kWod, WODM_GETNUMDEVS), 1);
  EXPECT_EQ(count(a_log, Entry::kWid, WIDM_GETNUMDEVS), 1);
  const auto b_log = fake_wave::read_log_file(setting().b_log, getpid());
  EXPECT_EQ(count(b_log, Entry::kDriver, DRV_LOAD), 1);
  EXPECT_EQ(count(b_log, Entry::kDriver, DRV_ENABLE), 1);

  // The module without DriverProc contributed none of its four outputs.
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  EXPECT_EQ(waveInGetNumDevs(), 3u);
  // RTLD_NOLOAD loads nothing: it gives a handle only for a module already in the process. Such a
  // handle counts as a reference and has to be closed again.
  void* no_proc = dlopen((setting().system / "NoProc.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(no_proc, nullptr) << "a module without DriverProc stays unloaded";
  if (no_proc != nullptr) dlclose(no_proc);

  const std::string& errors = setting().load_errors;
  // Three different reasons are expected in the text: a file that does not exist, a module without
  // the needed export, and a second value naming FakeA in other letters.
  EXPECT_NE(errors.find("\"wave2\" = \"Missing.dll\" skipped"), std::string::npos) << errors;
  EXPECT_NE(errors.find("NoProc.dll\" exports no DriverProc"), std::string::npos) << errors;
  EXPECT_NE(errors.find("\"wave7\" = \"FAKEA.DLL\" names the same driver as an earlier value"), std::string::npos)
      << errors;
}

TEST_F(DriverLoading, AModuleWithoutWaveEntriesIsLoadedAndEnabledWithNoDevices) {
  void* module = dlopen((setting().system / "ProcOnly.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr) << "loaded from its drivers32 value";
  using Messages = const std::vector<UINT>* (*)();
  // The module keeps its own list of messages and exports a function that gives access to it,
  // since it has no wave entries through which it could be observed.
  const auto messages = reinterpret_cast<Messages>(dlsym(module, "DriverProcOnlyMessages"));
  ASSERT_NE(messages, nullptr);
  // A copy, because the list behind the pointer grows with the messages sent below.
  const std::vector<UINT> at_load = *messages();
  ASSERT_GE(at_load.size(), 2u);
  // Only the first two are compared, so messages received later in the process do not matter.
  EXPECT_EQ(std::vector<UINT>(at_load.begin(), at_load.begin() + 2), (std::vector<UINT>{DRV_LOAD, DRV_ENABLE}));
  // Its devices count nothing: A's and B's alone make the three of each direction.
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  EXPECT_EQ(waveInGetNumDevs(), 3u);
  // The manager's way in: its file name in other letters reaches it with DRV_OPEN only.
  const HDRVR driver = OpenDriver(u"procONLY.DLL", nullptr, 0);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(CloseDriver(driver, 0, 0), 1);
  std::vector<UINT> expected = at_load;
  expected.push_back(DRV_OPEN);
  expected.push_back(DRV_CLOSE);
  EXPECT_EQ(*messages(), expected);
  // Released last: the message list belongs to the module and must not be read after the module
  // could be gone.
  dlclose(module);
}

TEST_F(DriverLoading, OpenDriverOfALoadedModuleInOtherLettersGetsOnlyDrvOpen) {
  // Arranged before the driver is opened: message 0x4321 will be answered with 0x13579, a value
  // that can only come from the fake.
  a().answer(Entry::kDriver, 0x4321, 0x13579);
  const HDRVR driver = OpenDriver(u"fakea.dll", nullptr, 0x55);
  ASSERT_NE(driver, nullptr);
  auto log = a().log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, DRV_OPEN);
  EXPECT_EQ(log[0].param2, 0x55u);
  EXPECT_EQ(log[0].handle, reinterpret_cast<DWORD_PTR>(driver));
  // The driver's answer to DRV_OPEN becomes its identifier and comes back with every later message
  // on this handle. Zero would mean that the driver refused.
  const DWORD_PTR id = log[0].result;
  ASSERT_NE(id, 0u);

  EXPECT_EQ(SendDriverMessage(driver, 0x4321, 7, 8), 0x13579);
  EXPECT_EQ(SendDriverMessage(driver, DRV_QUERYCONFIGURE, 0, 0), 0) << "the fake hands it to DefDriverProc";
  EXPECT_EQ(CloseDriver(driver, 1, 2), 1);
  log = a().log();
  ASSERT_EQ(log.size(), 4u);
  // Starts at 1 because entry 0 is DRV_OPEN itself, whose answer is the identifier. The other
  // three are 0x4321, DRV_QUERYCONFIGURE and DRV_CLOSE.
  for (std::size_t i = 1; i < log.size(); ++i) {
    EXPECT_EQ(log[i].user, id) << "every message carries DRV_OPEN's answer as the driver identifier";
    EXPECT_EQ(log[i].handle, reinterpret_cast<DWORD_PTR>(driver));
  }
  EXPECT_EQ(log[1].param1, 7u);
  EXPECT_EQ(log[3].msg, DRV_CLOSE);
  EXPECT_EQ(log[3].param1, 1u);
  EXPECT_EQ(log[3].param2, 2u);
  // The wave devices still hold the module: no DRV_DISABLE, no DRV_FREE.
  EXPECT_EQ(waveOutGetNumDevs(), 3u);

  // The handle is checked before the module is called: both calls give 0 and the log stays at four
  // entries.
  EXPECT_EQ(SendDriverMessage(driver, 0x4321, 0, 0), 0) << "a closed driver handle";
  EXPECT_EQ(CloseDriver(driver, 0, 0), 0);
  EXPECT_EQ(a().log().size(), 4u);
}

TEST_F(DriverLoading, OpenDriverByDrivers32ValueNameReachesThatModule) {
  const HDRVR driver = OpenDriver(u"WAVE5", nullptr, 0);
  ASSERT_NE(driver, nullptr);
  // The value name, in capitals here, leads to B. B was already loaded, so it sees DRV_OPEN alone,
  // and A hears nothing.
  EXPECT_EQ(message_numbers(b().log(), Entry::kDriver), (std::vector<UINT>{DRV_OPEN}));
  EXPECT_TRUE(a().log().empty());
  EXPECT_EQ(CloseDriver(driver, 0, 0), 1);
  // With a section of its own, the name is a file name: there is no file "WAVE5".
  EXPECT_EQ(OpenDriver(u"WAVE5", u"Other", 0), nullptr);
  // Modules come from the system directory only.
  EXPECT_EQ(OpenDriver(wide((setting().system / "FakeA.dll").string()).c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(OpenDriver(u"..\\System32\\FakeA.dll", nullptr, 0), nullptr);
  EXPECT_EQ(OpenDriver(u"Missing.dll", nullptr, 0), nullptr);
}

// Tells whether a module is in the process without loading it. A successful probe adds a
// reference, which must be dropped at once, or the probe itself would keep the module loaded and
// later answers would be wrong.
bool loaded(const std::filesystem::path& module) {
  void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

TEST_F(DriverLoading, AModuleNoValueNamesLoadsWithOpenDriverAndUnloadsAtItsLastClose) {
  // Tells C to report no devices. Its log is removed next, so that it holds only what this test
  // causes, and C must not be loaded yet, or DRV_LOAD would be missing from the sequence.
  write_c_setup("outputs 0\ninputs 0");
  std::filesystem::remove(setting().c_log);
  const auto c_path = setting().system / "FakeC.dll";
  ASSERT_FALSE(loaded(c_path));

  const HDRVR first = OpenDriver(u"FakeC.dll", nullptr, 0);
  ASSERT_NE(first, nullptr);
  const HDRVR second = OpenDriver(u"FAKEC.DLL", nullptr, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The second open, in other letters, gives a handle of its own but finds the same module, so
  // only another DRV_OPEN follows.
  EXPECT_EQ(message_numbers(fake_wave::read_log_file(setting().c_log), Entry::kDriver),
            (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_OPEN}));

  EXPECT_EQ(CloseDriver(first, 0, 0), 1);
  // The second handle still uses the module, so it has to survive the first close.
  EXPECT_TRUE(loaded(c_path));
  EXPECT_EQ(CloseDriver(second, 0, 0), 1);
  // Read again after the last close, because DRV_DISABLE and DRV_FREE are sent only then.
  const auto log = fake_wave::read_log_file(setting().c_log);
  EXPECT_EQ(message_numbers(log, Entry::kDriver),
            (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_OPEN, DRV_CLOSE, DRV_CLOSE, DRV_DISABLE, DRV_FREE}));
  EXPECT_FALSE(loaded(c_path)) << "unloaded after its last close";
  // Such a module is no wave driver.
  EXPECT_EQ(count(log, Entry::kWod, WODM_GETNUMDEVS), 0);
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
}

TEST_F(DriverLoading, ADriverRefusingLoadOrOpenLeavesOpenDriverWithNothing) {
  // Pairs a setup line for C with the messages it should lead to. The line names a message number
  // and the answer to give: 1 is DRV_LOAD and 3 is DRV_OPEN, and 0 refuses.
  struct Case {
    const char* refused;
    std::vector<UINT> messages;
  };
  const Case cases[] = {
      // Refused at DRV_LOAD: dropped without DRV_FREE.
      {"answer driver 1 0", {DRV_LOAD}},
      // Refused at DRV_OPEN: its last user never came, so it goes as any module does.
      {"answer driver 3 0", {DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_DISABLE, DRV_FREE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    write_c_setup(c.refused);
    // Each case needs an empty log, or the messages of the previous one would be compared too.
    std::filesystem::remove(setting().c_log);
    EXPECT_EQ(OpenDriver(u"FakeC.dll", nullptr, 0), nullptr);
    EXPECT_EQ(message_numbers(fake_wave::read_log_file(setting().c_log), Entry::kDriver), c.messages);
    EXPECT_FALSE(loaded(setting().system / "FakeC.dll"));
  }
}

// A child's own view of A's and B's messages.
std::vector<UINT> driver_messages(const std::string& log_file, pid_t pid) {
  return message_numbers(fake_wave::read_log_file(log_file, pid), Entry::kDriver);
}

// One line out, one line back. A child that has ended gives a text that matches no expected
// answer, so the caller's comparison fails.
std::string ask(zel44::machine::Program& child, const std::string& command) {
  EXPECT_TRUE(child.write_line(command));
  return child.read_line().value_or("(no answer)");
}

TEST_F(DriverLoading, AChildGetsTheLifeCycleOnceAndDisableAndFreeAtItsNormalEnd) {
  auto child = start_child(WINMM_DRIVER_USER);
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(ask(child, "load"), "loaded 3 3");
  EXPECT_EQ(ask(child, "open fakea.dll"), "opened 1");
  EXPECT_EQ(ask(child, "send 4321 7 8"), "sent 13579");
  EXPECT_EQ(ask(child, "close"), "closed 1");
  EXPECT_EQ(ask(child, "load"), "loaded 3 3") << "asked once, kept";
  // Written without ask, because the child ends on this command and is not expected to answer.
  ASSERT_TRUE(child.write_line("exit"));
  EXPECT_EQ(child.wait(), 0);

  // Read after the wait: the messages at the end of the process are in the file only once the
  // child has ended.
  const auto a_log = fake_wave::read_log_file(setting().a_log, child.pid());
  EXPECT_EQ(message_numbers(a_log, Entry::kDriver),
            (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN, 0x4321, DRV_CLOSE, DRV_DISABLE, DRV_FREE}));
  // One count request although the child was told to load twice, so the device numbers are kept
  // after the first time.
  EXPECT_EQ(message_numbers(a_log, Entry::kWod), (std::vector<UINT>{WODM_GETNUMDEVS}));
  EXPECT_EQ(message_numbers(a_log, Entry::kWid), (std::vector<UINT>{WIDM_GETNUMDEVS}));
  const auto driver = of_entry(a_log, Entry::kDriver);
  ASSERT_EQ(driver.size(), 7u);
  // Entry 2 is DRV_OPEN, 3 is the message 0x4321 and 4 is DRV_CLOSE.
  EXPECT_EQ(driver[3].user, driver[2].result) << "the driver identifier is DRV_OPEN's answer";
  EXPECT_EQ(driver[4].user, driver[2].result);
  EXPECT_EQ(driver[3].result, 0x13579u);
  // The child never opened B, so B gets only the four messages of its load and unload.
  EXPECT_EQ(driver_messages(setting().b_log, child.pid()),
            (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_DISABLE, DRV_FREE}));
}

TEST_F(DriverLoading, AKilledChildSendsNoDisableAndNoFree) {
  auto child = start_child(WINMM_DRIVER_USER);
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(ask(child, "load"), "loaded 3 3");
  EXPECT_EQ(ask(child, "open FakeB.dll"), "opened 1");
  child.kill(SIGKILL);
  // An end by signal is reported as the negative signal number.
  EXPECT_EQ(child.wait(), -SIGKILL);
  // SIGKILL cannot be caught, so nothing in the child runs at its end. Even B, which still has an
  // open driver handle, gets no DRV_CLOSE.
  EXPECT_EQ(driver_messages(setting().a_log, child.pid()), (std::vector<UINT>{DRV_LOAD, DRV_ENABLE}));
  EXPECT_EQ(driver_messages(setting().b_log, child.pid()), (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN}));
}

}  // namespace
}  // namespace winmm_test
