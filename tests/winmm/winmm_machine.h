#pragma once
// The setting of the multimedia system's tests: one machine hosted in the test process
// on its manual clock (no card, the kernel model's test driver as a service), with the
// fake wave drivers in its system directory:
//   FakeA.dll  two outputs (44100 Hz only), one input;  drivers32 "wave1"
//   FakeB.dll  one output, two inputs;                   drivers32 "WAVE5"
//   FakeC.dll  named by no value, for OpenDriver
//   NoProc.dll a module without DriverProc;              drivers32 "wave3"
//   ProcOnly.dll a module with DriverProc only;          drivers32 "wave4"
// and two values that must change nothing: "wave2" names a missing file, "wave7"
// names A again in other letters. The process loads its drivers once, so every test of
// the process shares them; each test starts with empty logs and no chosen answers.
#include <gtest/gtest.h>
#include <mmddk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/winmm/fake_wave_driver/fake_wave_control.h"

namespace winmm_test {

using fake_wave::Entry;
using fake_wave::Message;

// B's input 1: 31 characters, 32 bytes in UTF-8 (the last character takes two).
inline constexpr const char* kLongInputName = "Aufnahme Kanal 9-10 Signalweg \xC3\xBC";

struct Setting {
  zel44::machine::Machine* machine = nullptr;
  std::filesystem::path root;
  std::filesystem::path system;
  fake_wave::Control* a = nullptr;
  fake_wave::Control* b = nullptr;
  std::string a_log;  // every message of every process, one line each
  std::string b_log;
  std::string c_log;
  std::string load_errors;  // what the process's first wave call wrote on standard error
};

// The setting, made by the test environment before the first test.
Setting& setting();

// Writes FakeC.dll's setup (its log line is added) for its next load.
void write_c_setup(const std::string& directives);

// A program of the tests started as a client of the machine, with pipes.
zel44::machine::Program start_child(const std::string& executable, const std::vector<std::string>& arguments = {});

// The messages of one entry, in order.
std::vector<Message> of_entry(const std::vector<Message>& log, Entry entry);
std::vector<UINT> message_numbers(const std::vector<Message>& log, Entry entry);
int count(const std::vector<Message>& log, Entry entry, UINT msg);

// A 16-bit stereo PCM format.
WAVEFORMATEX pcm_format(DWORD rate = 44100);

// Each test starts with the fakes' logs empty and their answers and holds cleared, and
// ends with no message having reached a fake with a stale instance.
class WinmmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  fake_wave::Control& a() { return *setting().a; }
  fake_wave::Control& b() { return *setting().b; }
};

}  // namespace winmm_test
