// Sequences of the playback and record controls (write, pause, restart,
// reset; add, start, stop, reset; an open) on simulated cards, alone and in
// the synchronised modes, some with a meter on an input: what each output's
// capture heard, what the input buffers received, the positions the devices
// report, and that no step restarts an engine that runs.
//
// Every output buffer holds a ramp (left = first value + frame, right its
// negative), so that what an output heard reads as runs of consecutive
// values; the record sources send the frame number since they were attached
// (right before the first step), never silence, so that what an input
// received reads as rising frame numbers ending where its last stop came.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/core/group_control.h"
#include "kernel/core/wave_io.h"
#include "tests/frame/wave_card.h"

namespace zel44::frame {
namespace {

using core::kGroupAnalog;
using core::kGroupSpdif;
using testing::pcm_format;
using testing::WaveBuffer;
using testing::WaveCards;

std::vector<std::uint8_t> ramp(std::uint32_t frames, std::int16_t first) {
  std::vector<std::uint8_t> v(4 * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const auto left = static_cast<std::int16_t>(first + static_cast<std::int16_t>(f));
    const auto right = static_cast<std::int16_t>(-left);
    std::memcpy(&v[4 * f], &left, 2);
    std::memcpy(&v[4 * f + 2], &right, 2);
  }
  return v;
}

// A run of consecutive left values; a count of 0 stands for any length (a
// buffer cut short by a reset).
struct Run {
  int first;
  int count;
  bool operator==(const Run& o) const { return first == o.first && (count == 0 || o.count == 0 || count == o.count); }
};

std::string show(const std::vector<Run>& runs) {
  std::string s;
  for (const Run& r : runs) {
    s += "[" + std::to_string(r.first) + " x" + std::to_string(r.count) + "] ";
  }
  return s;
}

// The runs of a stream of left samples, silence left out.
std::vector<Run> runs_of(const std::vector<int>& left) {
  std::vector<Run> runs;
  for (int v : left) {
    if (v == 0) {
      continue;
    }
    if (!runs.empty() && runs.back().first + runs.back().count == v) {
      ++runs.back().count;
    } else {
      runs.push_back({v, 1});
    }
  }
  return runs;
}

enum class Op { Write, Pause, Restart, Reset, Add, Start, Stop, Advance, Open };

struct Step {
  Op op;
  int device;       // index into the sequence's devices
  int value = 0;   // Write: the ramp's first value
  int frames = 0;  // Write, Advance
};

struct DeviceRef {
  int group;
  std::uint8_t direction;
  int index;
};

struct Sequence {
  const char* name;
  int group;
  bool play_sync, rec_sync, group_sync;
  std::vector<DeviceRef> devices;
  std::vector<Step> steps;
  // Per device: the runs an output heard, or for an input how many runs of
  // frame numbers its buffers received (each start after a stop begins one).
  std::vector<std::vector<Run>> heard;
  std::vector<int> record_runs;
  // Inputs of the group metered from the start, as the manager meters them.
  std::vector<int> metered_inputs = {};
  // Record buffers every input gets before the first step.
  int record_buffers = 6;
  // Devices that an Open step opens; the others are opened before the first step.
  std::vector<int> opened_later = {};
};

constexpr std::uint8_t kOut = core::kDirectionOutput;
constexpr std::uint8_t kIn = core::kDirectionInput;

Step write(int d, int first, int frames) { return {Op::Write, d, first, frames}; }
Step advance(int frames) { return {Op::Advance, -1, 0, frames}; }
Step pause(int d) { return {Op::Pause, d}; }
Step Restart(int d) { return {Op::Restart, d}; }
Step reset(int d) { return {Op::Reset, d}; }
Step add(int d) { return {Op::Add, d}; }
Step start(int d) { return {Op::Start, d}; }
Step stop(int d) { return {Op::Stop, d}; }
Step open(int d) { return {Op::Open, d}; }

class SequenceRun {
 public:
  explicit SequenceRun(const Sequence& s) : s_(s) {
    core::GroupStruc* g = w_.group(s.group);
    g->PlaySync = s.play_sync ? 1 : 0;
    g->RecSync = s.rec_sync ? 1 : 0;
    g->GroupSync = s.group_sync ? 1 : 0;
    std::vector<std::int32_t> numbers;
    for (int i = 1; i <= 30000; ++i) {
      numbers.push_back(i * 256);
      numbers.push_back(-i * 256);
    }
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
      const DeviceRef& d = s.devices[i];
      core::DevStruc* device = device_of(d);
      if (d.direction == kOut) {
        w_.m.card().capture_to_memory(capture(d));
      }
      if (std::find(s.opened_later.begin(), s.opened_later.end(), static_cast<int>(i)) != s.opened_later.end()) {
        continue;
      }
      EXPECT_EQ(w_.open(device, pcm_format(2, 2, 44100)), STATUS_OK);
      if (d.direction == kIn) {
        for (int b = 0; b < s.record_buffers; ++b) {
          add_record_buffer(device);
        }
      }
    }
    for (int i : s.metered_inputs) {
      std::uint32_t handle = 0;
      EXPECT_EQ(core::WIO_EnableLevel(w_.in(s.group, i), &handle), STATUS_OK);
    }
    // The sources are attached last, so that their frame numbers count the
    // frames the steps advance.
    for (const DeviceRef& d : s.devices) {
      if (d.direction == kIn && d.group == kGroupAnalog) {
        w_.m.card().set_analog_source(d.index, card::InputSource::Line, card::AudioSource::frames(numbers, false));
      } else if (d.direction == kIn) {
        w_.m.card().set_spdif_source(card::AudioSource::frames(numbers, false));
      }
    }
    last_pos_.assign(s.devices.size(), 0);
    received_before_reset_.assign(s.devices.size(), 0);
    frames_at_stop_.assign(s.devices.size(), 0);
    frames_at_open_.assign(s.devices.size(), 0);
  }

  ~SequenceRun() {
    // The buffers go back before they are freed.
    for (const DeviceRef& d : s_.devices) {
      static_cast<void>(w_.close(device_of(d)));
    }
  }

  void play() {
    for (std::size_t i = 0; i < s_.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = s_.steps[i];
      core::DevStruc* device =
          step.device >= 0 ? device_of(s_.devices[static_cast<std::size_t>(step.device)]) : nullptr;
      bool goes_back = false;
      const EngineState before = engines();
      switch (step.op) {
        case Op::Write:
          queue(device, ramp(static_cast<std::uint32_t>(step.frames), static_cast<std::int16_t>(step.value)));
          break;
        case Op::Pause:
          core::WO_Pause(device);
          goes_back = true;  // a paused output reports its last pass
          break;
        case Op::Restart:
          core::WO_Restart(device);
          break;
        case Op::Reset:
          core::WIO_Reset(device);
          received_before_reset_[static_cast<std::size_t>(step.device)] =
              left(static_cast<std::size_t>(step.device)).size();
          goes_back = true;
          break;
        case Op::Add:
          add_record_buffer(device);
          break;
        case Op::Start:
          core::WI_Start(device);
          break;
        case Op::Stop:
          core::WI_Stop(device);
          frames_at_stop_[static_cast<std::size_t>(step.device)] = frames_;
          break;
        case Op::Open:
          EXPECT_EQ(w_.open(device, pcm_format(2, 2, 44100)), STATUS_OK);
          frames_at_open_[static_cast<std::size_t>(step.device)] = frames_;
          break;
        case Op::Advance:
          frames_ += step.frames;
          if (s_.group == kGroupAnalog) {
            w_.advance_analog(step.frames);
          } else {
            w_.advance_spdif(step.frames);
          }
          break;
      }
      check_positions(goes_back);
      check_engines_kept_running(before, step.op == Op::Reset);
    }
  }

  // Frames the device's capture or buffers hold.
  std::vector<int> left(std::size_t d) {
    const DeviceRef& ref = s_.devices[d];
    std::vector<int> left;
    if (ref.direction == kOut) {
      if (ref.group == kGroupSpdif) {
        const auto c = w_.m.card().spdif_capture();
        for (std::size_t i = 0; i < c.size(); i += 2) {
          left.push_back(c[i] >> 8);
        }
      } else {
        const auto c = w_.m.card().analog_capture(ref.index);
        for (std::size_t i = 0; i < c.size(); i += 2) {
          left.push_back(c[i]);
        }
      }
      return left;
    }
    core::DevStruc* device = device_of(ref);
    for (const auto& b : buffers_) {
      if (b.first != device) {
        continue;
      }
      for (std::uint32_t f = 0; f < b.second->header.BytesRecorded / 4; ++f) {
        std::int16_t v;
        std::memcpy(&v, &b.second->data[4 * f], 2);
        left.push_back(v);
      }
    }
    return left;
  }

  // The source frames that had passed at the input's last stop.
  std::int64_t frames_at_stop(std::size_t d) const { return frames_at_stop_[d]; }
  // The source frames that had passed when the device was opened.
  std::int64_t frames_at_open(std::size_t d) const { return frames_at_open_[d]; }

  // Frames the input received since its last reset.
  std::size_t received_since_reset(std::size_t d) { return left(d).size() - received_before_reset_[d]; }

  core::DevStruc* device_of(const DeviceRef& d) {
    return d.direction == kOut ? w_.out(d.group, d.index) : w_.in(d.group, d.index);
  }

 private:
  static int capture(const DeviceRef& d) { return d.group == kGroupSpdif ? 4 : d.index; }

  void queue(core::DevStruc* device, std::vector<std::uint8_t> bytes) {
    buffers_.emplace_back(device, std::make_unique<WaveBuffer>(std::move(bytes)));
    w_.queue(device, buffers_.back().second.get());
  }

  void add_record_buffer(core::DevStruc* device) { queue(device, std::vector<std::uint8_t>(4 * 1500)); }

  // The group's two engines as the card runs them.
  struct EngineState {
    bool running[2];
    std::int64_t count[2];
  };
  EngineState engines() {
    const card::Engine play = s_.group == kGroupAnalog ? card::Engine::AnalogPlay : card::Engine::SpdifPlay;
    const card::Engine record = s_.group == kGroupAnalog ? card::Engine::AnalogRecord : card::Engine::SpdifRecord;
    EngineState e{};
    int k = 0;
    for (card::Engine engine : {play, record}) {
      e.running[k] = w_.m.card().engine_running(engine);
      e.count[k] = w_.m.card().engine_count(engine);
      ++k;
    }
    return e;
  }

  // An engine that ran before a step and runs after it was not restarted by
  // the step (only a reset may start a running engine's count again).
  void check_engines_kept_running(const EngineState& before, bool reset) {
    const EngineState after = engines();
    for (int k = 0; k < 2; ++k) {
      if (before.running[k] && after.running[k] && !reset) {
        EXPECT_GE(after.count[k], before.count[k]) << (k == 0 ? "the play engine" : "the record engine")
                                                    << " was restarted while it ran";
      }
    }
  }

  // A position never goes back, except through a reset or a pause.
  void check_positions(bool goes_back) {
    for (std::size_t d = 0; d < s_.devices.size(); ++d) {
      const std::uint32_t pos = core::GetPos(device_of(s_.devices[d]));
      if (!goes_back) {
        EXPECT_GE(pos, last_pos_[d]) << "device " << d;
      }
      last_pos_[d] = pos;
    }
  }

  const Sequence& s_;
  WaveCards w_;
  std::vector<std::pair<core::DevStruc*, std::unique_ptr<WaveBuffer>>> buffers_;
  std::vector<std::uint32_t> last_pos_;
  std::vector<std::size_t> received_before_reset_;
  std::int64_t frames_ = 0;  // source frames since the sources were attached
  std::vector<std::int64_t> frames_at_stop_;
  std::vector<std::int64_t> frames_at_open_;

 public:
  WaveCards& cards() { return w_; }
};

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> kSequences = {
      {"analog alone: pause, restart",
       kGroupAnalog, false, false, false, {{kGroupAnalog, kOut, 1}},
       {write(0, 1000, 3000), advance(1100), pause(0), advance(700), Restart(0), advance(2600)},
       {{{1000, 3000}}}, {}},
      {"analog alone: reset, write again",
       kGroupAnalog, false, false, false, {{kGroupAnalog, kOut, 1}},
       {write(0, 1000, 3000), advance(1100), reset(0), advance(300), write(0, 9000, 2500), advance(3000)},
       {{{1000, 0}, {9000, 2500}}}, {}},
      {"PlaySync: pause one, restart the other",
       kGroupAnalog, true, false, false, {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kOut, 2}},
       {write(0, 1000, 3000), write(1, 9000, 3000), advance(900), pause(0), advance(500), Restart(1),
        advance(2800)},
       {{{1000, 3000}}, {{9000, 3000}}}, {}},
      {"PlaySync: reset one output resets the group's playback",
       kGroupAnalog, true, false, false, {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kOut, 2}},
       {write(0, 1000, 3000), write(1, 9000, 3000), advance(900), reset(0), advance(400), write(0, 17000, 2000),
        advance(2600)},
       {{{1000, 0}, {17000, 2000}}, {{9000, 0}}}, {}},
      {"RecSync: one stop stops both, its start starts both",
       kGroupAnalog, false, true, false, {{kGroupAnalog, kIn, 0}, {kGroupAnalog, kIn, 3}},
       {start(0), advance(1000), stop(0), advance(600), start(0), advance(900), stop(1), stop(0)},
       {}, {2, 2}},
      {"RecSync: reset, start again",
       kGroupAnalog, false, true, false, {{kGroupAnalog, kIn, 1}},
       {start(0), advance(800), reset(0), advance(300), add(0), add(0), start(0), advance(700), stop(0)},
       {}, {2}},
      {"GroupSync: play paused, a record start restarts both together",
       kGroupAnalog, false, true, true, {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kIn, 0}},
       {write(0, 1000, 4000), advance(1200), pause(0), advance(500), start(1), advance(3500), stop(1)},
       {{{1000, 4000}}, {}}, {0, 1}},
      {"S/PDIF: pause, restart",
       kGroupSpdif, false, false, false, {{kGroupSpdif, kOut, 0}},
       {write(0, 1000, 3000), advance(1300), pause(0), advance(400), Restart(0), advance(2200)},
       {{{1000, 3000}}}, {}},
      // The position register counts in steps of 4: the frames played past
      // the last step before the pause are heard again.
      {"S/PDIF: pause between two counter steps",
       kGroupSpdif, false, false, false, {{kGroupSpdif, kOut, 0}},
       {write(0, 1000, 3000), advance(1302), pause(0), advance(400), Restart(0), advance(2200)},
       {{{1000, 1302}, {2300, 1700}}}, {}},
      {"S/PDIF: pause twice across the ring's end",
       kGroupSpdif, false, false, false, {{kGroupSpdif, kOut, 0}},
       {write(0, 1000, 5000), advance(700), pause(0), advance(100), Restart(0), advance(1000), pause(0),
        advance(100), Restart(0), advance(3800)},
       {{{1000, 5000}}}, {}},
      {"S/PDIF: reset, write again",
       kGroupSpdif, false, false, false, {{kGroupSpdif, kOut, 0}},
       {write(0, 1000, 3000), advance(900), reset(0), advance(200), write(0, 9000, 2000), advance(2500)},
       {{{1000, 0}, {9000, 2000}}}, {}},
      {"S/PDIF: record stop, start",
       kGroupSpdif, false, false, false, {{kGroupSpdif, kIn, 0}},
       {start(0), advance(900), stop(0), advance(500), start(0), advance(800), stop(0)},
       {}, {2}},
      {"S/PDIF RecSync: record stop, start",
       kGroupSpdif, false, true, false, {{kGroupSpdif, kIn, 0}},
       {start(0), advance(900), stop(0), advance(500), start(0), advance(800), stop(0)},
       {}, {2}},
  };
  return kSequences;
}

// A start of one direction while the group's other direction runs, for every
// combination of the three synchronised modes, with and without a meter on
// input 2: the running engine is never restarted, the output hears its ramp
// once and whole, the input's frame numbers rise without a gap, and both
// positions only move forward.
std::vector<Sequence> starts_while_the_other_direction_runs() {
  std::vector<Sequence> rows;
  for (int flags = 0; flags < 8; ++flags) {
    const bool play_sync = (flags & 4) != 0, rec_sync = (flags & 2) != 0, group_sync = (flags & 1) != 0;
    for (bool meter : {false, true}) {
      const std::string mode = std::string(play_sync ? "PlaySync" : "-") + " " + (rec_sync ? "RecSync" : "-") + " " +
                               (group_sync ? "GroupSync" : "-") + (meter ? ", input 2 metered" : "");
      const std::vector<int> metered = meter ? std::vector<int>{2} : std::vector<int>{};
      static std::deque<std::string> names;  // the rows keep pointers to their names
      const auto name = [&](const char* what) {
        names.push_back(mode + ": " + what);
        return names.back().c_str();
      };
      const auto add_five = [](int d) { return std::vector<Step>(5, add(d)); };
      const auto concat = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
      };
      rows.push_back({name("a record start while play runs"), kGroupAnalog, play_sync, rec_sync, group_sync,
                      {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kIn, 0}},
                      concat({{write(0, 1000, 8000), advance(1000)}, add_five(1),
                              {start(1), advance(3000), stop(1), advance(4500)}}),
                      {{{1000, 8000}}, {}}, {0, 1}, metered, 0});
      rows.push_back({name("a play start while recording"), kGroupAnalog, play_sync, rec_sync, group_sync,
                      {{kGroupAnalog, kIn, 0}, {kGroupAnalog, kOut, 0}},
                      concat({add_five(0), {start(0), advance(1000), write(1, 1000, 3000), advance(3600), stop(0)}}),
                      {{}, {{1000, 3000}}}, {1, 0}, metered, 0});
      rows.push_back({name("a play restart while recording"), kGroupAnalog, play_sync, rec_sync, group_sync,
                      {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kIn, 0}},
                      concat({{write(0, 1000, 6000), advance(800)}, add_five(1),
                              {start(1), advance(800), pause(0), advance(400), Restart(0), advance(5600), stop(1)}}),
                      {{{1000, 6000}}, {}}, {0, 1}, metered, 0});
    }
  }
  // The default modes: input 0 records; input 1 is opened later and gets a
  // buffer (and in the second row is started and joins where the recording
  // stands); then an idle output is written.
  rows.push_back({"default modes: an input opened later waits, an idle output starts", kGroupAnalog, true, true,
                  true, {{kGroupAnalog, kIn, 0}, {kGroupAnalog, kIn, 1}, {kGroupAnalog, kOut, 0}},
                  {add(0), add(0), add(0), add(0), start(0), advance(800), open(1), add(1), advance(200),
                   write(2, 1000, 2000), advance(2600), stop(0)},
                  {{}, {}, {{1000, 2000}}}, {1, 0, 0}, {}, 0, {1}});
  rows.push_back({"default modes: an input opened later joins, an idle output starts", kGroupAnalog, true, true,
                  true, {{kGroupAnalog, kIn, 0}, {kGroupAnalog, kIn, 1}, {kGroupAnalog, kOut, 0}},
                  {add(0), add(0), add(0), add(0), start(0), advance(800), open(1), add(1), add(1), add(1), start(1),
                   advance(600), write(2, 1000, 2000), advance(2600), stop(1), stop(0)},
                  {{}, {}, {{1000, 2000}}}, {1, 1, 0}, {}, 0, {1}});
  rows.push_back({"RecSync: an input opened later joins", kGroupAnalog, false, true, false,
                  {{kGroupAnalog, kIn, 0}, {kGroupAnalog, kIn, 1}},
                  {add(0), add(0), add(0), start(0), advance(900), open(1), add(1), add(1), start(1), advance(1500),
                   stop(1), stop(0)},
                  {{}, {}}, {1, 1}, {}, 0, {1}});
  // An output that played its buffer and was paused stays paused when the
  // group's recording starts: its start was consumed when it began to play.
  for (bool play_sync : {false, true}) {
    rows.push_back({play_sync ? "PlaySync RecSync GroupSync: a paused output stays paused at a record start"
                              : "RecSync GroupSync: a paused output stays paused at a record start",
                    kGroupAnalog, play_sync, true, true, {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kIn, 0}},
                    {write(0, 1000, 1000), advance(1600), pause(0), add(1), add(1), start(1), advance(400),
                     write(0, 5000, 1000), advance(1600), stop(1)},
                    {{{1000, 1000}}, {}}, {0, 1}, {}, 0});
  }
  // An input that the client stopped stays stopped when the group's playback
  // starts: its record start was consumed when it began to record.
  rows.push_back({"PlaySync GroupSync: a stopped input stays stopped at a play start", kGroupAnalog, true, false,
                  true, {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kIn, 0}},
                  {add(1), add(1), add(1), start(1), advance(800), stop(1), advance(300), write(0, 1000, 2000),
                   advance(2500)},
                  {{{1000, 2000}}, {}}, {0, 1}, {}, 0});
  // RecSync and GroupSync: both inputs record while the output plays; the
  // output pauses, a stop of input 0 stops the recording, and its start
  // starts play and record together again. Input 1 still owed the frames up
  // to the stop: they reach its buffers before its ring starts again.
  rows.push_back({"RecSync GroupSync: both start together again after a pause and a stop", kGroupAnalog, false, true,
                  true, {{kGroupAnalog, kOut, 0}, {kGroupAnalog, kIn, 0}, {kGroupAnalog, kIn, 1}},
                  {write(0, 1000, 6000), add(1), add(1), add(1), add(1), add(1), add(2), add(2), add(2), add(2), add(2),
                   start(1), advance(800), pause(0), advance(200), stop(1), advance(300), start(1), advance(5400),
                   stop(2), stop(1)},
                  {{{1000, 6000}}, {}, {}}, {0, 2, 2}, {}, 0});
  // Input 2 metered; one stop of input 0 stops the RecSync group while input
  // 1 stays marked running; input 1 gets more buffers and the group starts
  // again: both inputs record on where they stopped.
  for (bool group_sync : {false, true}) {
    rows.push_back({group_sync ? "RecSync GroupSync, input 2 metered: stop, a buffer, start again"
                               : "RecSync, input 2 metered: stop, a buffer, start again",
                    kGroupAnalog, group_sync, true, group_sync, {{kGroupAnalog, kIn, 0}, {kGroupAnalog, kIn, 1}},
                    {add(0), add(0), add(0), add(1), start(0), advance(1000), stop(0), advance(400), add(1), add(1),
                     start(0), advance(700), add(1), advance(800), stop(1), stop(0)},
                    {{}, {}}, {2, 2}, {2}, 0});
  }
  // Input 2 metered; the RecSync group stops and starts again without a new
  // buffer, then input 1 gets one while the group records: the recording
  // goes on.
  rows.push_back({"RecSync, input 2 metered: a buffer while recording after a restart", kGroupAnalog, false, true,
                  false, {{kGroupAnalog, kIn, 0}, {kGroupAnalog, kIn, 1}},
                  {add(0), add(0), add(0), add(1), add(1), start(0), advance(800), stop(0), advance(300), start(0),
                   advance(500), add(1), advance(1000), stop(1), stop(0)},
                  {{}, {}}, {2, 2}, {2}, 0});
  // The S/PDIF input metered while it records, stops, gets a buffer and
  // starts again.
  for (bool rec_sync : {false, true}) {
    rows.push_back({rec_sync ? "S/PDIF RecSync, metered: stop, a buffer, start again"
                             : "S/PDIF, metered: stop, a buffer, start again",
                    kGroupSpdif, false, rec_sync, false, {{kGroupSpdif, kIn, 0}},
                    {add(0), add(0), add(0), start(0), advance(900), stop(0), advance(300), add(0), start(0),
                     advance(800), stop(0)},
                    {{}}, {2}, {0}, 0});
  }
  return rows;
}

void check_sequence(const Sequence& s) {
  SCOPED_TRACE(s.name);
  SequenceRun run(s);
  run.play();
  for (std::size_t d = 0; d < s.devices.size(); ++d) {
    SCOPED_TRACE("device " + std::to_string(d));
    const std::vector<int> left = run.left(d);
    if (s.devices[d].direction == kOut) {
      const auto runs = runs_of(left);
      EXPECT_EQ(runs, s.heard[d]) << show(runs);
      continue;
    }
    // Frame numbers rise; each start after a stop begins a new run; the
    // position counts the frames received.
    const auto runs = runs_of(left);
    EXPECT_EQ(static_cast<int>(runs.size()), s.record_runs[d]) << show(runs);
    for (std::size_t i = 1; i < runs.size(); ++i) {
      EXPECT_GT(runs[i].first, runs[i - 1].first + runs[i - 1].count) << show(runs);
    }
    EXPECT_EQ(core::GetPos(run.device_of(s.devices[d])), run.received_since_reset(d));
    // The source never sends silence, so a silent frame is one the input read
    // from where the engine had not recorded; and the last frame received is
    // the one recorded last before the input's stop (the counter moves in
    // steps of 8 frames, 4 on S/PDIF), not an older one read late.
    EXPECT_EQ(std::count(left.begin(), left.end(), 0), 0) << "silent frames received";
    if (!runs.empty()) {
      // Nothing recorded before the input was opened reaches it; an input that
      // joins a recording starts where the last transfer pass left the group
      // (at most one interrupt period, 5 ms, earlier).
      EXPECT_GT(runs.front().first, run.frames_at_open(d) - 256) << show(runs);
      const int last = runs.back().first + runs.back().count - 1;
      EXPECT_LE(last, run.frames_at_stop(d)) << show(runs);
      EXPECT_GT(last, run.frames_at_stop(d) - 8) << show(runs);
    }
  }
}

TEST(WaveSequences, AStartNeverRestartsAnEngineThatRuns) {
  for (const Sequence& s : starts_while_the_other_direction_runs()) {
    check_sequence(s);
  }
}

TEST(WaveSequences, CapturesBuffersAndPositionsFollowTheControls) {
  for (const Sequence& s : sequences()) {
    check_sequence(s);
  }
}

}  // namespace
}  // namespace zel44::frame
