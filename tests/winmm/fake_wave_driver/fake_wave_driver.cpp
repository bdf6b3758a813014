// The tests' fake wave driver module (fake_wave_control.h says what it does). Several
// copies of the file under other names are separate modules with state of their own.
#include <dlfcn.h>
#include <mmddk.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/winmm/thread_blocking.h"
#include "tests/winmm/fake_wave_driver/fake_wave_control.h"

namespace fake_wave {

namespace {

// A blocked thread of a program connected to a machine on its manual clock must say
// so, or it holds time still: the fake blocks as the multimedia system's own threads do.
using winmm::wait_idle;

// The path comes from the address of a static inside this module, so each copy of the file finds
// the path it was loaded from itself, and with it a setup file and default device names of its
// own. An empty result means dladdr could not place the address.
std::string module_path() {
  Dl_info info{};
  static int anchor = 0;
  if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

// Base 0 lets the prefix choose the base: 0x7A and 122 give the same value, while 010 is octal and
// gives 8. Text that does not start with a number makes stoull throw, and nothing here catches it.
DWORD_PTR parse_number(const std::string& text) { return static_cast<DWORD_PTR>(std::stoull(text, nullptr, 0)); }

// A UTF-8 name, as many characters as fit before the terminator.
void set_name(WCHAR (&name)[MAXPNAMELEN], const std::string& text) {
  std::memset(name, 0, sizeof name);
  // UTF-8 text never takes more UTF-16 units than it has bytes, so size() + 1 has room for the
  // whole name and its terminator.
  std::u16string wide(text.size() + 1, u'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  // With a length of -1 the returned count includes the terminator, hence the minus one; a failed
  // conversion returns 0 and leaves the name empty. A name of 40 ASCII letters gives units 41 and
  // a wide size of 40, of which the copy below takes 31. The zeroed last element ends the string.
  wide.resize(units > 0 ? static_cast<std::size_t>(units - 1) : 0);
  std::memcpy(name, wide.data(), std::min<std::size_t>(wide.size(), MAXPNAMELEN - 1) * sizeof(WCHAR));
}

// One open device. Its address is what open() stores at dwUser, and the program's later messages
// bring it back. open() creates it and close() deletes it, which it refuses to do while queue or
// in_flight still refers to a header.
struct Instance {
  Entry entry;
  UINT device;
  DWORD flags;
  WAVEOPENDESC desc;
  std::deque<WAVEHDR*> queue;  // written or added, not yet handed back
  // Counted apart from queue because a header leaves queue when its job is made, though the
  // callback thread has yet to touch both the header and this instance. close() has to see that
  // time as still playing.
  int in_flight = 0;           // handed to the callback thread, not yet marked done
  bool started = false;        // input
  DWORD bytes_done = 0;
  std::uint8_t next_byte = 0;  // the ramp an input records
};

// The callback target is copied in here because run() calls the program with the mutex released,
// and by then another thread may have closed and deleted the instance.
struct Job {
  Instance* instance;
  WAVEHDR* header;
  UINT msg;  // WOM_DONE or WIM_DATA
  DWORD_PTR callback;
  DWORD callback_kind;
  DWORD_PTR hwave;
  DWORD_PTR user;
};

// Each entry may be called from several threads, so state is reached under mutex_. That mutex is
// not recursive: methods that lock it must not call each other while holding it, and no
// DriverCallback is made with it held, since the program may send a new message from inside its
// callback.
class FakeDriver final : public Control {
 public:
  FakeDriver() = default;
  // A process that ends without the orderly end still stops the thread here.
  ~FakeDriver() { stop_thread(); }
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;

  // ------------------------------------------------------------------ control
  std::vector<DeviceSetup> devices(Entry entry) override {
    std::lock_guard lock(mutex_);
    return entry == Entry::kWid ? inputs_ : outputs_;
  }
  void answer(Entry entry, UINT msg, DWORD_PTR result) override {
    std::lock_guard lock(mutex_);
    answers_[{entry, msg}] = result;
  }
  void clear_answers() override {
    std::lock_guard lock(mutex_);
    answers_.clear();
  }
  // There is one hold at a time, and a second call replaces one that has not been met yet. Both
  // flags are cleared so that what is left from an earlier hold cannot satisfy wait_held() or let
  // the next held message straight through.
  void hold(Entry entry, UINT msg) override {
    std::lock_guard lock(mutex_);
    hold_ = std::make_pair(entry, msg);
    held_inside_ = false;
    released_ = false;
  }
  void wait_held() override {
    std::unique_lock lock(mutex_);
    wait_idle(changed_, lock, [&] { return held_inside_; });
  }
  void release() override {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // This affects only later writes. Headers already in an instance's queue stay there until
  // WODM_RESET.
  void set_auto_done(bool auto_done) override {
    std::lock_guard lock(mutex_);
    auto_done_ = auto_done;
  }
  std::vector<Message> log() override {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_log() override {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  std::vector<OpenSeen> opens() override {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  pid_t callback_thread() override {
    std::lock_guard lock(mutex_);
    return thread_id_;
  }
  int bad_instances() override {
    std::lock_guard lock(mutex_);
    return bad_instances_;
  }

  // ------------------------------------------------------------------ entries
  LRESULT driver_proc(DWORD_PTR id, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2) {
    // The setup is read before anything else so that its answers and log path already apply to
    // this first DRV_LOAD.
    if (msg == DRV_LOAD) read_setup();
    Message m{Entry::kDriver,
              getpid(),
              gettid(),
              0,
              msg,
              id,
              static_cast<DWORD_PTR>(lParam1),
              static_cast<DWORD_PTR>(lParam2),
              reinterpret_cast<DWORD_PTR>(hdrvr),
              0,
              0};
    enter(m);
    // The thread is stopped before the answers are looked up, so a chosen answer for these two
    // messages changes the result but cannot leave the thread running.
    if (msg == DRV_DISABLE || msg == DRV_FREE) stop_thread();
    LRESULT result = 0;
    if (const auto answer = answered(Entry::kDriver, msg)) {
      result = static_cast<LRESULT>(*answer);
    } else {
      switch (msg) {
        case DRV_LOAD:
        case DRV_CLOSE:
        case DRV_DISABLE:
        case DRV_FREE:
          result = 1;
          break;
        case DRV_ENABLE:
          start_thread();
          result = 1;
          break;
        // Each open gets a new identifier: the first is 0xD0000001, the next 0xD0000002. They are
        // not taken back on DRV_CLOSE.
        case DRV_OPEN: {
          std::lock_guard lock(mutex_);
          result = static_cast<LRESULT>(next_driver_id_++);
          break;
        }
        default:
          result = DefDriverProc(id, hdrvr, msg, lParam1, lParam2);
      }
    }
    m.result = static_cast<DWORD_PTR>(result);
    record(m);
    return result;
  }

  DWORD wave_message(Entry entry, UINT device, UINT msg, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
    Message m{entry, getpid(), gettid(), device, msg, user, param1, param2, 0, 0, 0};
    const bool output = entry == Entry::kWod;
    if ((msg == WODM_WRITE && output) || (msg == WIDM_ADDBUFFER && !output)) {
      const auto* header = reinterpret_cast<const WAVEHDR*>(param1);
      // The hash is taken before the message is handled, because afterwards the callback thread
      // may give the buffer back to the program or record over it. Without a header or data it
      // stays 0.
      if (header != nullptr && header->lpData != nullptr) m.data_hash = fnv1a(header->lpData, header->dwBufferLength);
    }
    // Answers are looked up only after a hold has ended, so an answer set while the message is
    // held still applies to it.
    enter(m);
    DWORD result = 0;
    if (const auto answer = answered(entry, msg)) {
      result = static_cast<DWORD>(*answer);
    } else {
      result = output ? wod(device, msg, user, param1, param2) : wid(device, msg, user, param1, param2);
    }
    m.result = result;
    record(m);
    return result;
  }

 private:
  // ------------------------------------------------------------------ setup
  void read_setup() {
    std::lock_guard lock(mutex_);
    // Only the first DRV_LOAD reads the file. A later load keeps the devices, and also the answers
    // a test has set or cleared since.
    if (setup_read_) return;
    setup_read_ = true;
    const std::string path = module_path();
    const std::string stem = std::filesystem::path(path).stem().string();
    int outputs = 1;
    int inputs = 1;
    // The keys are (is output, device number). Directives are gathered first and applied once the
    // counts are known, so the order of lines does not matter, and one for a device beyond the
    // count has no effect.
    std::map<std::pair<bool, int>, std::vector<DWORD>> rates;
    std::map<std::pair<bool, int>, std::string> names;
    std::map<std::pair<bool, int>, WAVEOUTCAPSW> caps_of;
    // A file that does not exist gives no lines, which leaves one output and one input with the
    // default records.
    std::ifstream in(path + ".setup");
    for (std::string line; std::getline(in, line);) {
      // The cut comes before the line is split into words, so a device name or log path cannot
      // contain '#'.
      if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      std::string directive;
      if (!(words >> directive)) continue;
      if (directive == "outputs") {
        words >> outputs;
      } else if (directive == "inputs") {
        words >> inputs;
      } else if (directive == "rates" || directive == "name") {
        std::string direction;
        int device = 0;
        std::string rest;
        words >> direction >> device;
        std::getline(words >> std::ws, rest);
        const std::pair<bool, int> key{direction == "out", device};
        if (directive == "name") {
          names[key] = rest;
        } else {
          // For "rates out 0 44100,48000" the key is (true, 0) and the list gets 44100 and 48000.
          // A second rates line for the same device adds to the list, whereas a second name line
          // replaces the first.
          std::istringstream list(rest);
          for (std::string rate; std::getline(list, rate, ',');)
            rates[key].push_back(static_cast<DWORD>(std::stoul(rate)));
        }
      } else if (directive == "caps") {
        std::string direction, mid, pid, version, formats, channels, support;
        int device = 0;
        // All six values have to be present, for an input too, since parse_number throws on a
        // missing one. The name is not part of this directive; it is filled in when the devices
        // are made.
        words >> direction >> device >> mid >> pid >> version >> formats >> channels >> support;
        WAVEOUTCAPSW caps{};
        caps.wMid = static_cast<WORD>(parse_number(mid));
        caps.wPid = static_cast<WORD>(parse_number(pid));
        caps.vDriverVersion = static_cast<MMVERSION>(parse_number(version));
        caps.dwFormats = static_cast<DWORD>(parse_number(formats));
        caps.wChannels = static_cast<WORD>(parse_number(channels));
        caps.dwSupport = static_cast<DWORD>(parse_number(support));
        caps_of[{direction == "out", device}] = caps;
      } else if (directive == "answer") {
        std::string entry, msg, result;
        words >> entry >> msg >> result;
        const Entry e = entry == "driver" ? Entry::kDriver : entry == "wod" ? Entry::kWod : Entry::kWid;
        answers_[{e, static_cast<UINT>(parse_number(msg))}] = parse_number(result);
      } else if (directive == "log") {
        std::getline(words >> std::ws, log_file_);
      }
    }
    auto make = [&](bool output, int count) {
      // A negative count is taken as 0; cast to size_t unchecked, it would ask for an enormous
      // vector.
      std::vector<DeviceSetup> devices(static_cast<std::size_t>(std::max(count, 0)));
      for (std::size_t k = 0; k < devices.size(); ++k) {
        WAVEOUTCAPSW& caps = devices[k].caps;
        caps.wMid = 0x7A;
        caps.wPid = output ? 0x66 : 0x65;
        caps.vDriverVersion = 0x0100;
        const std::pair<bool, int> key{output, static_cast<int>(k)};
        // Without a name directive, a module file with the stem "fake" calls its first output
        // "fake Out 0" and its first input "fake In 0".
        set_name(caps.szPname,
                 names.count(key) != 0 ? names[key] : stem + (output ? " Out " : " In ") + std::to_string(k));
        caps.dwFormats = WAVE_FORMAT_4S16 | WAVE_FORMAT_48S16;
        caps.wChannels = 2;
        caps.dwSupport = output ? (WAVECAPS_VOLUME | WAVECAPS_LRVOLUME) : 0;
        if (const auto it = caps_of.find(key); it != caps_of.end()) {
          const WCHAR* name = caps.szPname;
          WAVEOUTCAPSW chosen = it->second;
          // The record from the caps directive has no name, so the one just set is copied into it
          // before it replaces the whole of caps.
          std::memcpy(chosen.szPname, name, sizeof chosen.szPname);
          caps = chosen;
        }
        if (rates.count(key) != 0) devices[k].rates = rates[key];
      }
      return devices;
    };
    outputs_ = make(true, outputs);
    inputs_ = make(false, inputs);
  }

  std::optional<DWORD_PTR> answered(Entry entry, UINT msg) {
    std::lock_guard lock(mutex_);
    const auto it = answers_.find({entry, msg});
    if (it == answers_.end()) return std::nullopt;
    return it->second;
  }

  // A held message waits here, logged as having arrived.
  void enter(const Message& m) {
    // The hold is consumed by the first message that matches, so a second one of the same kind
    // passes. Waiting gives up the lock, which lets release() and messages on other threads get
    // through meanwhile.
    std::unique_lock lock(mutex_);
    if (!hold_ || hold_->first != m.entry || hold_->second != m.msg) return;
    hold_.reset();
    held_inside_ = true;
    changed_.notify_all();
    wait_idle(changed_, lock, [&] { return released_; });
  }

  // This runs once the result is known, so the log is in the order in which messages finished. A
  // message that is still held, or a reset still waiting for its callbacks, is not in it yet.
  void record(const Message& m) {
    std::lock_guard lock(mutex_);
    log_.push_back(m);
    if (!log_file_.empty()) {
      // The file is opened in append mode and closed for each message, so a line is written out at
      // once and several processes can add to the same file.
      std::ofstream out(log_file_, std::ios::app);
      out << format_message(m) << '\n';
    }
  }

  // ------------------------------------------------------------------ devices
  Instance* instance_of(DWORD_PTR user, Entry entry) {
    auto* instance = reinterpret_cast<Instance*>(user);
    // The set is asked first, so an address that is not a live instance is counted and refused
    // without being dereferenced. An output's instance sent to widMessage is refused too. The
    // caller holds the mutex.
    if (instances_.count(instance) == 0 || instance->entry != entry) {
      ++bad_instances_;
      return nullptr;
    }
    return instance;
  }

  // Only the sample rate is compared; channels and sample size do not matter. With rates 44100 and
  // 48000 a 22050 Hz format is refused, with an empty list it is accepted.
  bool accepts(const DeviceSetup& device, const WAVEFORMATEX* format) {
    if (format == nullptr) return false;
    return device.rates.empty() ||
           std::find(device.rates.begin(), device.rates.end(), format->nSamplesPerSec) != device.rates.end();
  }

  DWORD open(Entry entry, UINT device, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR flags) {
    const auto* desc = reinterpret_cast<const WAVEOPENDESC*>(param1);
    Instance* instance = nullptr;
    {
      std::lock_guard lock(mutex_);
      const auto& devices = entry == Entry::kWod ? outputs_ : inputs_;
      if (device >= devices.size()) return MMSYSERR_BADDEVICEID;
      if (desc == nullptr || user == 0) return MMSYSERR_INVALPARAM;
      // The description is copied for the test to read later, but lpFormat inside it still points
      // at the caller's format. Opens turned away above, for a bad device number or a missing
      // pointer, are not recorded.
      OpenSeen seen{entry, device, static_cast<DWORD>(flags), *desc, 0};
      if (!accepts(devices[device], desc->lpFormat)) {
        opens_.push_back(seen);
        return WAVERR_BADFORMAT;
      }
      // The rate has been checked by now, so a query gets the same verdict on the format as a real
      // open, but makes no instance, writes nothing to dwUser and sends no WOM_OPEN or WIM_OPEN.
      if ((flags & WAVE_FORMAT_QUERY) != 0) {
        opens_.push_back(seen);
        return MMSYSERR_NOERROR;
      }
      instance = new Instance{entry, device, static_cast<DWORD>(flags), *desc, {}, 0, false, 0, 0};
      instances_.insert(instance);
      seen.instance = reinterpret_cast<DWORD_PTR>(instance);
      opens_.push_back(seen);
    }
    *reinterpret_cast<DWORD_PTR*>(user) = reinterpret_cast<DWORD_PTR>(instance);
    // The open callback comes on the caller's thread, inside the open.
    notify(*instance, entry == Entry::kWod ? WOM_OPEN : WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
  }

  DWORD close(DWORD_PTR user, Entry entry) {
    Instance* instance = nullptr;
    {
      std::lock_guard lock(mutex_);
      instance = instance_of(user, entry);
      if (instance == nullptr) return MMSYSERR_INVALHANDLE;
      if (!instance->queue.empty() || instance->in_flight != 0) return WAVERR_STILLPLAYING;
      // Once erased, the instance is no longer found by any other message, so the callback and the
      // delete can follow without the lock.
      instances_.erase(instance);
    }
    notify(*instance, entry == Entry::kWod ? WOM_CLOSE : WIM_CLOSE, 0);
    delete instance;
    return MMSYSERR_NOERROR;
  }

  // The high word of the open flags is the callback kind DriverCallback expects:
  // CALLBACK_FUNCTION, 0x00030000, gives 3, which is DCB_FUNCTION. Call it with the mutex
  // released.
  void notify(const Instance& instance, UINT msg, DWORD_PTR param1) {
    DriverCallback(instance.desc.dwCallback, HIWORD(instance.flags), reinterpret_cast<HDRVR>(instance.desc.hWave), msg,
                   instance.desc.dwInstance, param1, 0);
  }

  DWORD prepare(DWORD_PTR param1, bool prepare) {
    auto* header = reinterpret_cast<WAVEHDR*>(param1);
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if (!prepare && (header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    if (prepare) {
      header->dwFlags |= WHDR_PREPARED;
    } else {
      header->dwFlags &= ~WHDR_PREPARED;
    }
    return MMSYSERR_NOERROR;
  }

  // Hands a header to the callback thread; the caller holds the mutex.
  void hand_back(Instance& instance, WAVEHDR* header, UINT msg) {
    ++instance.in_flight;
    // The job goes to the back of the one queue that all instances share, so headers are finished
    // in the order they were handed back.
    jobs_.push_back({&instance, header, msg, instance.desc.dwCallback, HIWORD(instance.flags),
                     reinterpret_cast<DWORD_PTR>(instance.desc.hWave), instance.desc.dwInstance});
    ++jobs_queued_;
    work_.notify_all();
  }

  // Hands back every queued header of the instance and waits until the callbacks of
  // everything handed back so far have returned; the lock is not held meanwhile, so a
  // callback may call into the fake.
  DWORD hand_back_all_and_wait(Instance& instance, UINT msg, std::unique_lock<std::mutex>& lock) {
    while (!instance.queue.empty()) {
      hand_back(instance, instance.queue.front(), msg);
      instance.queue.pop_front();
    }
    // The counters cover all instances, and jobs run in order, so reaching the target means all
    // earlier callbacks have returned. With 5 jobs queued, 3 done and 2 headers waiting here, the
    // target is 7; a buffer written by one of those callbacks makes job 8 and does not prolong the
    // wait.
    const std::uint64_t target = jobs_queued_;
    // Without the test of running_ a reset would wait for ever when the thread has not been
    // started or is being stopped.
    wait_idle(done_, lock, [&] { return jobs_done_ >= target || !running_; });
    return MMSYSERR_NOERROR;
  }

  DWORD queue_header(Instance& instance, DWORD_PTR param1, bool output) {
    auto* header = reinterpret_cast<WAVEHDR*>(param1);
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    // A header used before arrives as done and prepared, 0x3, and becomes prepared and queued,
    // 0x12; run() turns it back to 0x3. Clearing the done flag keeps a program that polls it from
    // taking the earlier round for this one.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    // An output header comes back at once only with auto_done_, an input header only after
    // WIDM_START. Otherwise it waits in the queue for a start or a reset.
    if ((output && auto_done_) || (!output && instance.started)) {
      hand_back(instance, header, output ? WOM_DONE : WIM_DATA);
    } else {
      instance.queue.push_back(header);
    }
    return MMSYSERR_NOERROR;
  }

  DWORD device_caps(Entry entry, UINT device, DWORD_PTR param1, DWORD_PTR param2) {
    std::lock_guard lock(mutex_);
    const auto& devices = entry == Entry::kWod ? outputs_ : inputs_;
    if (device >= devices.size()) return MMSYSERR_BADDEVICEID;
    const std::size_t record = entry == Entry::kWod ? sizeof(WAVEOUTCAPSW) : sizeof(WAVEINCAPSW);
    // WAVEINCAPSW has the same layout as the start of WAVEOUTCAPSW, so one record serves both
    // kinds and an input just gets less of it. The caller's size shortens the copy further if it
    // is smaller.
    std::memcpy(reinterpret_cast<void*>(param1), &devices[device].caps, std::min<std::size_t>(record, param2));
    return MMSYSERR_NOERROR;
  }

  // The answer is in bytes whatever time format was asked for; the changed wType tells the caller
  // so.
  DWORD position(Instance& instance, DWORD_PTR param1) {
    auto* time = reinterpret_cast<MMTIME*>(param1);
    time->wType = TIME_BYTES;
    time->u.cb = instance.bytes_done;
    return MMSYSERR_NOERROR;
  }

  DWORD wod(UINT device, UINT msg, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
    // The messages in this first switch need no instance, or take the lock themselves. open(),
    // close() and device_caps() must stay here, since the code after it runs with the mutex held.
    switch (msg) {
      case WODM_GETNUMDEVS: {
        std::lock_guard lock(mutex_);
        return static_cast<DWORD>(outputs_.size());
      }
      case WODM_GETDEVCAPS:
        return device_caps(Entry::kWod, device, param1, param2);
      case WODM_OPEN:
        return open(Entry::kWod, device, user, param1, param2);
      case WODM_CLOSE:
        return close(user, Entry::kWod);
      case WODM_GETVOLUME:
      case WODM_SETVOLUME: {
        std::lock_guard lock(mutex_);
        // A dwUser of 0 addresses the device itself rather than an open instance, so it must not
        // reach instance_of(), which would count it as bad. The volume is kept per device number,
        // outlives a close, and reads 0 until it is set.
        if (user != 0 && instance_of(user, Entry::kWod) == nullptr) return MMSYSERR_INVALHANDLE;
        if (msg == WODM_SETVOLUME) {
          volumes_[device] = static_cast<DWORD>(param1);
        } else {
          *reinterpret_cast<DWORD*>(param1) = volumes_[device];
        }
        return MMSYSERR_NOERROR;
      }
      default:
        break;
    }
    std::unique_lock lock(mutex_);
    Instance* instance = instance_of(user, Entry::kWod);
    if (instance == nullptr) return MMSYSERR_INVALHANDLE;
    switch (msg) {
      case WODM_PREPARE:
        return prepare(param1, true);
      case WODM_UNPREPARE:
        return prepare(param1, false);
      case WODM_WRITE:
        return queue_header(*instance, param1, true);
      case WODM_PAUSE:
      case WODM_RESTART:
        return MMSYSERR_NOERROR;
      case WODM_RESET:
        return hand_back_all_and_wait(*instance, WOM_DONE, lock);
      case WODM_GETPOS:
        return position(*instance, param1);
      default:
        return MMSYSERR_NOTSUPPORTED;
    }
  }

  DWORD wid(UINT device, UINT msg, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
    switch (msg) {
      case WIDM_GETNUMDEVS: {
        std::lock_guard lock(mutex_);
        return static_cast<DWORD>(inputs_.size());
      }
      case WIDM_GETDEVCAPS:
        return device_caps(Entry::kWid, device, param1, param2);
      case WIDM_OPEN:
        return open(Entry::kWid, device, user, param1, param2);
      case WIDM_CLOSE:
        return close(user, Entry::kWid);
      default:
        break;
    }
    std::unique_lock lock(mutex_);
    Instance* instance = instance_of(user, Entry::kWid);
    if (instance == nullptr) return MMSYSERR_INVALHANDLE;
    switch (msg) {
      case WIDM_PREPARE:
        return prepare(param1, true);
      case WIDM_UNPREPARE:
        return prepare(param1, false);
      case WIDM_ADDBUFFER:
        return queue_header(*instance, param1, false);
      case WIDM_START:
        // From here on added buffers are handed back at once; the loop does the same for those
        // added before the start, oldest first.
        instance->started = true;
        while (!instance->queue.empty()) {
          hand_back(*instance, instance->queue.front(), WIM_DATA);
          instance->queue.pop_front();
        }
        return MMSYSERR_NOERROR;
      case WIDM_STOP:
        instance->started = false;
        return MMSYSERR_NOERROR;
      case WIDM_RESET:
        // Clearing started first makes run() return the waiting buffers with 0 bytes recorded, and
        // keeps buffers added by a callback during the wait in the queue.
        instance->started = false;
        return hand_back_all_and_wait(*instance, WIM_DATA, lock);
      case WIDM_GETPOS:
        return position(*instance, param1);
      default:
        return MMSYSERR_NOTSUPPORTED;
    }
  }

  // ------------------------------------------------------------------ callback thread
  void start_thread() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    // The new thread waits in run() for the mutex held here, so callback_thread() may still give 0
    // for a moment after DRV_ENABLE.
    thread_ = std::thread([this] { run(); });
  }

  void stop_thread() {
    {
      std::lock_guard lock(mutex_);
      if (!running_) return;
      running_ = false;
      work_.notify_all();
      done_.notify_all();
    }
    // The join is made without the lock because the thread needs it to finish its remaining jobs.
    // A second call finds running_ false and returns above, so the thread is joined once for each
    // start.
    thread_.join();
  }

  void run() {
    std::unique_lock lock(mutex_);
    thread_id_ = gettid();
    for (;;) {
      wait_idle(work_, lock, [&] { return !jobs_.empty() || !running_; });
      // The queue can be empty here only when the thread is being stopped. Jobs still waiting at
      // that point are finished first, so their headers do come back.
      if (jobs_.empty()) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      // The header is done before the program hears of it; the instance may close as
      // soon as the program knows.
      Instance& instance = *job.instance;
      WAVEHDR* header = job.header;
      if (job.msg == WIM_DATA && instance.started) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(header->lpData);
        // The ramp runs on from buffer to buffer and wraps after 255. A first buffer of 300 bytes
        // holds 0 to 255 and then 0 to 43, and the next begins at 44, so a lost or swapped buffer
        // shows up in the data.
        for (DWORD i = 0; i < header->dwBufferLength; ++i) bytes[i] = instance.next_byte++;
        header->dwBytesRecorded = header->dwBufferLength;
      }
      // An input header handed back after a stop or reset has 0 bytes recorded, and so does not
      // move the position.
      instance.bytes_done += job.msg == WIM_DATA ? header->dwBytesRecorded : header->dwBufferLength;
      header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      // This has to come before the callback, or a program that closes the device from it would
      // get WAVERR_STILLPLAYING. Once the lock is released, neither the instance nor the header's
      // contents are touched again.
      --instance.in_flight;
      lock.unlock();
      DriverCallback(job.callback, job.callback_kind, reinterpret_cast<HDRVR>(job.hwave), job.msg, job.user,
                     reinterpret_cast<DWORD_PTR>(header), 0);
      lock.lock();
      // The job counts as done only after its callback has returned, which is what a waiting reset
      // relies on.
      ++jobs_done_;
      done_.notify_all();
    }
  }

  std::mutex mutex_;  // protects everything below
  std::condition_variable changed_;
  std::condition_variable work_;
  std::condition_variable done_;
  bool setup_read_ = false;
  std::vector<DeviceSetup> outputs_;
  std::vector<DeviceSetup> inputs_;
  std::map<std::pair<Entry, UINT>, DWORD_PTR> answers_;
  std::vector<Message> log_;
  std::string log_file_;
  std::vector<OpenSeen> opens_;
  std::optional<std::pair<Entry, UINT>> hold_;
  bool held_inside_ = false;
  bool released_ = false;
  bool auto_done_ = true;
  std::set<Instance*> instances_;
  int bad_instances_ = 0;
  std::map<UINT, DWORD> volumes_;
  DWORD_PTR next_driver_id_ = 0xD0000001;
  std::deque<Job> jobs_;
  // Both counters only grow, also across a stop and a new start, so a target taken from one stays
  // valid for the other.
  std::uint64_t jobs_queued_ = 0;
  std::uint64_t jobs_done_ = 0;
  bool running_ = false;
  pid_t thread_id_ = 0;
  std::thread thread_;
};

// The object is made on the first call from any of the exported functions, and they all share it,
// so what a test sets through FakeWaveControl acts on the messages that arrive at the three
// entries.
FakeDriver& driver() {
  static FakeDriver fake;
  return fake;
}

}  // namespace

}  // namespace fake_wave

extern "C" LRESULT DriverProc(DWORD_PTR dwDriverId, HDRVR hdrvr, UINT msg, LPARAM lParam1, LPARAM lParam2) {
  return fake_wave::driver().driver_proc(dwDriverId, hdrvr, msg, lParam1, lParam2);
}

extern "C" DWORD wodMessage(UINT uDeviceID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
  return fake_wave::driver().wave_message(fake_wave::Entry::kWod, uDeviceID, uMsg, dwUser, dwParam1, dwParam2);
}

extern "C" DWORD widMessage(UINT uDeviceID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
  return fake_wave::driver().wave_message(fake_wave::Entry::kWid, uDeviceID, uMsg, dwUser, dwParam1, dwParam2);
}

// The module keeps ownership: the pointer is good while the module stays loaded, and Control's
// protected destructor prevents deleting through it.
extern "C" fake_wave::Control* FakeWaveControl() { return &fake_wave::driver(); }
