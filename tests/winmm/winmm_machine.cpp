/*
 * Builds the one simulated machine that all the wave tests of a process share, and gives them
 * helpers for picking through the fake drivers' logs. A global environment installs the fakes,
 * writes their setup files, starts the machine and makes the first wave call; only then can it
 * look up the controls of A and B and keep them in g_setting. The fixture returns both fakes to a
 * known state before each test and checks their instance counts after it.
 */
#include "tests/winmm/winmm_machine.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <windows.h>

#include <fstream>
#include <stdexcept>

#include "tests/machine/testkit/test_machine.h"

namespace winmm_test {

namespace {

constexpr const char* kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32";

Setting g_setting;

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// The reference a successful dlopen adds is kept, so the module stays mapped while tests use the
// returned pointer.
fake_wave::Control* control_of(const std::filesystem::path& module) {
  // The module is loaded already (by the multimedia system); this only finds it.
  void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) throw std::runtime_error("fake driver not loaded: " + module.string());
  auto entry = reinterpret_cast<fake_wave::ControlEntry>(dlsym(library, fake_wave::kControlEntry));
  if (entry == nullptr) throw std::runtime_error("fake driver without control: " + module.string());
  return entry();
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    using zel44::machine::RegistryValue;
    zel44::machine::testing::TestMachineOptions options;
    // The kernel model's test driver runs as the service "NtTest", as on every machine
    // of these tests.
    options.start = false;
    options.machine.cards = 0;
    options.machine.clock = zel44::machine::ClockMode::Manual;
    options.machine.logon = false;
    for (const char* name : {"FakeA.dll", "FakeB.dll", "FakeC.dll"})
      options.files.emplace_back(WINMM_FAKE_DRIVER, name);
    options.files.emplace_back(WINMM_NO_DRIVER_PROC, "NoProc.dll");
    options.files.emplace_back(WINMM_DRIVER_PROC_ONLY, "ProcOnly.dll");
    // The tests count on A's outputs being devices 0 and 1 and B's being device 2, so the entries
    // between them, and the second spelling of A, must add no devices.
    options.registry = {{kDrivers32, "wave1", RegistryValue::String("FakeA.dll")},
                        {kDrivers32, "wave2", RegistryValue::String("Missing.dll")},
                        {kDrivers32, "wave3", RegistryValue::String("NoProc.dll")},
                        {kDrivers32, "wave4", RegistryValue::String("ProcOnly.dll")},
                        {kDrivers32, "WAVE5", RegistryValue::String("FakeB.dll")},
                        {kDrivers32, "wave7", RegistryValue::String("FAKEA.DLL")}};
    machine_ = std::make_unique<zel44::machine::testing::TestMachine>(options);

    Setting& s = g_setting;
    s.root = machine_->directory().root();
    s.system = machine_->directory().system();
    s.a_log = (s.root / "FakeA.log").string();
    s.b_log = (s.root / "FakeB.log").string();
    s.c_log = (s.root / "FakeC.log").string();
    write_file(s.system / "FakeA.dll.setup",
               "outputs 2\ninputs 1\nrates out 0 44100\nrates out 1 44100\n"
               "answer driver 0x4321 0x13579\nlog " +
                   s.a_log + "\n");
    // B's second input has a name whose UTF-8 form is longer than the 8-bit record
    // holds, with a two-byte character across the cut.
    write_file(s.system / "FakeB.dll.setup",
               "outputs 1\ninputs 2\nname in 1 " + std::string(kLongInputName) + "\nlog " + s.b_log + "\n");
    // Reads system and c_log from g_setting, so both must be set by now.
    write_c_setup("");
    machine_->start();
    s.machine = &machine_->machine();

    // The process's first wave call loads its drivers.
    ::testing::internal::CaptureStderr();
    waveOutGetNumDevs();
    // Holds only what was written to stderr during the load, so tests can examine it.
    s.load_errors = ::testing::internal::GetCapturedStderr();
    s.a = control_of(s.system / "FakeA.dll");
    s.b = control_of(s.system / "FakeB.dll");
  }

  void TearDown() override {
    machine_.reset();
    g_setting.machine = nullptr;
  }

 private:
  std::unique_ptr<zel44::machine::testing::TestMachine> machine_;
};

// The initializer matters, not the pointer: it registers the environment before main, and
// googletest then owns and deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment());

}  // namespace

Setting& setting() { return g_setting; }

// Replaces the whole setup file. The directives need no final newline: "outputs 1" becomes that
// line followed by the log line.
void write_c_setup(const std::string& directives) {
  write_file(g_setting.system / "FakeC.dll.setup", directives + "\nlog " + g_setting.c_log + "\n");
}

// A child's driver messages are read from the log files by its pid, since the controls in
// setting() belong to this process.
zel44::machine::Program start_child(const std::string& executable, const std::vector<std::string>& arguments) {
  zel44::machine::ProgramOptions options;
  options.pipes = true;
  return g_setting.machine->start_program(executable, arguments, options);
}

std::vector<Message> of_entry(const std::vector<Message>& log, Entry entry) {
  std::vector<Message> out;
  for (const auto& m : log) {
    if (m.entry == entry) out.push_back(m);
  }
  return out;
}

std::vector<UINT> message_numbers(const std::vector<Message>& log, Entry entry) {
  std::vector<UINT> out;
  for (const auto& m : of_entry(log, entry)) out.push_back(m.msg);
  return out;
}

int count(const std::vector<Message>& log, Entry entry, UINT msg) {
  int n = 0;
  // The entry must match too, because numbers repeat between entries: WODM_OPEN and DRV_DISABLE
  // are both 5.
  for (const auto& m : log) n += m.entry == entry && m.msg == msg ? 1 : 0;
  return n;
}

WAVEFORMATEX pcm_format(DWORD rate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = 16;
  // Two channels of 16 bits make 4 bytes a frame, so 44100 Hz gives 176400 bytes a second.
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = rate * 4;
  return format;
}

void WinmmTest::SetUp() {
  for (fake_wave::Control* fake : {setting().a, setting().b}) {
    // Drops messages from loading and earlier tests, so a test can index the log from its own
    // first message.
    fake->clear_log();
    fake->clear_answers();
    // A test may have turned this off to keep its buffers queued.
    fake->set_auto_done(true);
  }
}

void WinmmTest::TearDown() {
  EXPECT_EQ(setting().a->bad_instances(), 0) << "a message reached A with an instance that is not live";
  EXPECT_EQ(setting().b->bad_instances(), 0) << "a message reached B with an instance that is not live";
}

}  // namespace winmm_test
