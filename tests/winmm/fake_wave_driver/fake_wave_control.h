#pragma once
// The tests' own wave driver, as a test sees it: a loadable module with DriverProc,
// wodMessage and widMessage, configurable devices and capability records, a log of
// every message with the process and thread it came on, chosen answers for chosen
// messages, and done callbacks made from a thread of its own.
//
// Configuration at load: when DRV_LOAD arrives the module reads "<its file>.setup"
// beside it, if there is one; each line is one directive ('#' starts a comment):
//   outputs N | inputs N        device counts (default 1 and 1)
//   rates out|in K R1,R2,...    the sample rates device K accepts (default: all)
//   name out|in K TEXT          the device's name (default "<file stem> Out K", "In K")
//   caps out|in K MID PID VERSION FORMATS CHANNELS SUPPORT   the rest of its record
//                               (default 0x7A, 0x66 out / 0x65 in, 0x100, 44.1 and 48 kHz
//                               stereo 16-bit, 2, volume and L/R volume for outputs)
//   answer driver|wod|wid MSG RESULT   answer MSG with RESULT and do nothing else
//   log PATH                    append every message to PATH too (one line each)
// In the process that loaded it, a test reaches the module's control through its
// exported FakeWaveControl (dlopen with RTLD_NOLOAD, then dlsym).
#include <mmddk.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fake_wave {

enum class Entry : int { kDriver = 0, kWod = 1, kWid = 2 };

// One message as the fake saw it. For DriverProc, device is 0, user the driver
// identifier and handle the driver handle; for the wave entries, user is dwUser. For
// WODM_WRITE and WIDM_ADDBUFFER, data_hash is the FNV-1a hash of the header's
// dwBufferLength bytes (what was played, or the buffer as it was added).
struct Message {
  Entry entry = Entry::kDriver;
  pid_t pid = 0;
  pid_t thread = 0;
  UINT device = 0;
  UINT msg = 0;
  DWORD_PTR user = 0;
  DWORD_PTR param1 = 0;
  DWORD_PTR param2 = 0;
  DWORD_PTR handle = 0;
  DWORD_PTR result = 0;
  std::uint64_t data_hash = 0;
};

// One WODM_OPEN or WIDM_OPEN, a query included: what the multimedia system handed over.
struct OpenSeen {
  Entry entry = Entry::kWod;
  UINT device = 0;
  DWORD flags = 0;
  WAVEOPENDESC desc{};
  DWORD_PTR instance = 0;  // the instance stored at dwUser, 0 for a query or a refusal
};

// A device of the fake. For an input only the first 80 bytes of caps (a WAVEINCAPSW)
// are handed out.
struct DeviceSetup {
  WAVEOUTCAPSW caps{};
  std::vector<DWORD> rates;  // accepted sample rates; empty: every rate
};

class Control {
 public:
  virtual std::vector<DeviceSetup> devices(Entry entry) = 0;
  // Answers every later msg of the entry with result, doing nothing else (a driver
  // message is answered so too). DRV_DISABLE and DRV_FREE still stop the fake's thread.
  virtual void answer(Entry entry, UINT msg, DWORD_PTR result) = 0;
  virtual void clear_answers() = 0;
  // The next msg of the entry waits inside the fake until release(); wait_held
  // returns once it is inside.
  virtual void hold(Entry entry, UINT msg) = 0;
  virtual void wait_held() = 0;
  virtual void release() = 0;
  // With auto_done (the default) a written output buffer comes back done at once from
  // the fake's thread; without, written buffers stay queued until a reset returns them.
  virtual void set_auto_done(bool auto_done) = 0;
  virtual std::vector<Message> log() = 0;
  virtual void clear_log() = 0;
  virtual std::vector<OpenSeen> opens() = 0;
  // The thread of the fake's own that makes the done and data callbacks (0 before
  // DRV_ENABLE).
  virtual pid_t callback_thread() = 0;
  // Messages that came with a dwUser that is no live instance of this fake.
  virtual int bad_instances() = 0;

 protected:
  ~Control() = default;
};

using ControlEntry = Control* (*)();
inline constexpr const char* kControlEntry = "FakeWaveControl";

}  // namespace fake_wave

extern "C" __attribute__((visibility("default"))) fake_wave::Control* FakeWaveControl();

namespace fake_wave {

// The line a log file holds for a message, and back.
inline std::string format_message(const Message& m) {
  char line[256];
  std::snprintf(line, sizeof line, "%d %d %d %u %#x %#lx %#lx %#lx %#lx %#lx %#llx", static_cast<int>(m.entry), m.pid,
                m.thread, m.device, m.msg, static_cast<unsigned long>(m.user), static_cast<unsigned long>(m.param1),
                static_cast<unsigned long>(m.param2), static_cast<unsigned long>(m.handle),
                static_cast<unsigned long>(m.result), static_cast<unsigned long long>(m.data_hash));
  return line;
}

inline bool parse_message(const std::string& line, Message& m) {
  std::istringstream in(line);
  int entry = 0;
  in >> entry >> m.pid >> m.thread >> m.device;
  in >> std::hex >> m.msg >> m.user >> m.param1 >> m.param2 >> m.handle >> m.result >> m.data_hash;
  m.entry = static_cast<Entry>(entry);
  return !in.fail();
}

// The messages a log file holds, of one process when pid is not 0.
inline std::vector<Message> read_log_file(const std::string& path, pid_t pid = 0) {
  std::vector<Message> messages;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Message m;
    if (parse_message(line, m) && (pid == 0 || m.pid == pid)) messages.push_back(m);
  }
  return messages;
}

inline std::uint64_t fnv1a(const void* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace fake_wave
