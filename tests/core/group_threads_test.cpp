// The group layer beside the transfer pass in a DPC thread: a set-configuration
// rewrites the words the pass reads, the position request reads the counter,
// the base and the position while the pass moves them, and the wave requests
// change what the pass shares with them (whether the group records, the record
// position and base beside the meters' pass, the outputs' rings behind a
// prefill, the level slots' peaks). The threads run a fixed number of rounds
// and are joined.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/card_configuration.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/group_control.h"
#include "kernel/core/sample_converters.h"
#include "kernel/core/transfer_engine.h"
#include "kernel/core/wave_io.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::ClientBuffer;

// The hardware's positions, moved by the DPC thread and read by both.
struct Positions {
  std::atomic<std::uint32_t> play[kCardGroups] = {0, 0};
  std::atomic<std::uint32_t> record[kCardGroups] = {0, 0};
};

// The fixture's position register, fed from `positions` instead of its plain
// counters.
void feed_positions(CardFixture& f, Positions& positions) {
  f.fake.on_register_read = [&f, &positions](const volatile std::uint32_t* reg, std::uint32_t stored) {
    if (reg != card_register(f.card(), kFpgaWindow, kControlRegister)) {
      return stored;
    }
    std::uint32_t value = 0;
    for (const GroupStruc* g : f.card()->groups) {
      const auto put = [&value](const CounterDesc& d, std::uint32_t frames) {
        value |= ((frames >> d.left_shift) << d.right_shift) & d.mask;
      };
      put(g->play_counter_desc, positions.play[g->index].load());
      put(g->record_counter_desc, positions.record[g->index].load());
    }
    return value;
  };
}

// A DPC thread: `rounds` passes, each after the hardware moved on by `step`.
std::thread start_dpc(CardFixture& f, Positions& positions, int rounds, std::uint32_t step) {
  return std::thread([&f, &positions, rounds, step] {
    for (int i = 0; i < rounds; ++i) {
      for (int g = 0; g < kCardGroups; ++g) {
        positions.play[g].fetch_add(step);
        positions.record[g].fetch_add(step);
      }
      f.pass();
      std::this_thread::yield();
    }
  });
}

// The buffers go back under the locks a device reset takes.
void hand_back_input(DevStruc* in) {
  SpinLockHold group_hold(&in->group->group_lock);
  SpinLockHold hold(&in->transfer_lock);
  ClearQueue(in, &in->pending_queue);
}

void hand_back(DevStruc* out, DevStruc* in) {
  {
    SpinLockHold hold(&out->transfer_lock);
    ClearQueue(out, &out->played_queue);
    ClearQueue(out, &out->pending_queue);
  }
  hand_back_input(in);
}

// A set-configuration that changes the synchronised modes and the DC removal
// while the pass plays, records and meters: the pass sees each word whole and
// the groups end with the last record's words.
TEST(GroupThreads, SetConfigurationWhileTheDpcTransfers) {
  CardFixture f;
  Positions positions;
  feed_positions(f, positions);
  GroupStruc* analog = f.group(kGroupAnalog);
  GroupStruc* spdif = f.group(kGroupSpdif);
  DevStruc* out = f.output(kGroupAnalog, 0);
  DevStruc* in = f.input(kGroupAnalog, 0);
  f.OpenOutput(out, Copy16BitStereo_To16BitStereo, 4);
  f.OpenInput(in, Copy16BitStereo_From16BitStereo, 4);
  std::vector<std::unique_ptr<ClientBuffer>> buffers;
  for (int i = 0; i < 4; ++i) {
    buffers.push_back(std::make_unique<ClientBuffer>(4 * 100000));
    f.AddBuffer(i % 2 == 0 ? out : in, buffers.back().get());
  }
  out->running = 1;
  in->running = 1;
  analog->playing = 1;
  analog->recording = 1;
  spdif->input_meter_count = 1;  // metering an idle group, without a lock

  TCardConfigArray configs[2] = {CfgData, CfgData};
  for (int k = 0; k < 2; ++k) {
    for (TGroupConfig& g : configs[k].Cards[0].Groups) {
      g.PlaySync = k;
      g.RecSync = k;
      g.GroupSync = 1 - k;
      g.RemoveDc = k;
    }
  }
  constexpr int kConfigs = 200;
  std::thread dpc = start_dpc(f, positions, 2000, 8);
  for (int i = 0; i < kConfigs; ++i) {
    DriverSetConfig(f.card(), &configs[i % 2]);
  }
  dpc.join();
  const TGroupConfig& last = configs[(kConfigs - 1) % 2].Cards[0].Groups[kGroupAnalog];
  EXPECT_EQ(analog->PlaySync, static_cast<std::uint32_t>(last.PlaySync));
  EXPECT_EQ(analog->RecSync, static_cast<std::uint32_t>(last.RecSync));
  EXPECT_EQ(analog->GroupSync, static_cast<std::uint32_t>(last.GroupSync));
  EXPECT_GT(out->position, 0u);
  EXPECT_GT(in->position, 0u);
  hand_back(out, in);
}

// The position of a playing output and of a recording input, read again and
// again while the pass advances positions and bases: never back, never beyond
// what the hardware has done.
TEST(GroupThreads, PositionsNeverGoBackWhileTheDpcAdvances) {
  for (int g : {kGroupAnalog, kGroupSpdif}) {
    SCOPED_TRACE(g);
    CardFixture f;
    Positions positions;
    feed_positions(f, positions);
    GroupStruc* group = f.group(g);
    DevStruc* out = f.output(g, 0);
    DevStruc* in = f.input(g, 0);
    const SampleConverter to = g == kGroupAnalog ? Copy16BitStereo_To16BitStereo : Copy16BitStereo_To32BitStereo;
    const SampleConverter from =
        g == kGroupAnalog ? Copy16BitStereo_From16BitStereo : Copy16BitStereo_From32BitStereo;
    f.OpenOutput(out, to, 4);
    f.OpenInput(in, from, 4);
    ClientBuffer played(4 * 400000), recorded(4 * 400000);
    f.AddBuffer(out, &played);
    f.AddBuffer(in, &recorded);
    out->running = 1;
    in->running = 1;
    group->playing = 1;
    group->recording = 1;

    constexpr int kRounds = 3000;
    const std::uint32_t step = g == kGroupAnalog ? 64 : 32;
    std::thread dpc = start_dpc(f, positions, kRounds, step);
    std::uint32_t last_out = 0, last_in = 0;
    int failed_read = -1;
    for (int i = 0; i < 3 * kRounds && failed_read < 0; ++i) {
      const std::uint32_t p = GetPos(out);
      const std::uint32_t r = GetPos(in);
      if (p < last_out || r < last_in || p > positions.play[g].load()) {
        failed_read = i;
      }
      last_out = p;
      last_in = r;
    }
    dpc.join();
    EXPECT_EQ(failed_read, -1) << "a position went back or beyond the hardware";
    EXPECT_EQ(GetPos(out), kRounds * step);
    EXPECT_EQ(GetPos(in), kRounds * step);
    hand_back(out, in);
  }
}

// The DPC thread of the request tests: the hardware moves on by `step` frames
// (writing each recorded frame's number into the input rings, under the group
// lock here so that the sanitizer watches the driver's own fields and not the
// card's memory), then a pass; until `stop`.
class RunningDpc {
 public:
  RunningDpc(CardFixture& f, Positions& positions, std::uint32_t step) : f_(f), positions_(positions) {
    thread_ = std::thread([this, step] {
      while (!stop_.load()) {
        GroupStruc* analog = f_.group(kGroupAnalog);
        {
          SpinLockHold hold(&analog->group_lock);
          const std::uint32_t from = positions_.record[kGroupAnalog].load();
          for (std::uint32_t k = from; k < from + step; ++k) {
            for (std::uint32_t i = 0; i < analog->input_count; ++i) {
              std::memcpy(analog->inputs[i]->ring_base + 4 * (k % 2048), &k, 4);
            }
          }
        }
        for (int g = 0; g < kCardGroups; ++g) {
          positions_.play[g].fetch_add(step);
          positions_.record[g].fetch_add(step);
        }
        f_.pass();
        passes_.fetch_add(1);
        std::this_thread::yield();
      }
    });
  }
  ~RunningDpc() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Returns once the DPC has run `n` more passes.
  void wait_passes(int n) const {
    const int until = passes_.load() + n;
    while (passes_.load() < until) std::this_thread::yield();
  }

 private:
  CardFixture& f_;
  Positions& positions_;
  std::atomic<bool> stop_{false};
  std::atomic<int> passes_{0};
  std::thread thread_;
};

// A card whose position register follows `positions`, its analog group in
// none of the synchronised modes, for a request thread beside a DPC thread.
class RequestsBesideTheDpc : public ::testing::Test {
 protected:
  RequestsBesideTheDpc() {
    feed_positions(f, positions);
    GroupStruc* analog = f.group(kGroupAnalog);
    analog->PlaySync = 0;
    analog->RecSync = 0;
    analog->GroupSync = 0;
  }
  Positions positions;  // outlives the card, whose register reads it feeds
  CardFixture f;
};

// Record starts and stops beside the pass, which reads whether the group
// records before it takes the group lock: the frames the input received come
// in the order they were recorded, none twice.
TEST_F(RequestsBesideTheDpc, RecordStartsAndStopsBesideTheDpc) {
  DevStruc* in = f.input(kGroupAnalog, 0);
  f.OpenInput(in, Copy16BitStereo_From16BitStereo, 4);
  std::vector<std::unique_ptr<ClientBuffer>> buffers;
  for (int i = 0; i < 64; ++i) {
    buffers.push_back(std::make_unique<ClientBuffer>(4 * 4096));
    f.AddBuffer(in, buffers.back().get());
    WI_Add(in);
  }
  {
    RunningDpc dpc(f, positions, 16);
    for (int i = 0; i < 200; ++i) {
      WI_Start(in);
      dpc.wait_passes(1);
      WI_Stop(in);
    }
  }
  std::int64_t last = -1;
  std::uint32_t frames = 0;
  for (const auto& b : buffers) {
    for (std::uint32_t k = 0; k < b->header.BytesRecorded / 4; ++k, ++frames) {
      std::uint32_t v;
      std::memcpy(&v, b->data.data() + 4 * k, 4);
      ASSERT_GT(static_cast<std::int64_t>(v), last) << "frame " << frames << " came again or out of order";
      last = v;
    }
  }
  EXPECT_GT(frames, 0u);
  hand_back_input(in);
}

// A client's first record buffer on a metered group stops the meters'
// recording and puts the record position and base to 0, while the meters'
// pass moves them: the two stay one value, whoever came last.
TEST_F(RequestsBesideTheDpc, MeterStopBesideTheMetersPass) {
  GroupStruc* analog = f.group(kGroupAnalog);
  DevStruc* in = f.input(kGroupAnalog, 0);
  f.OpenInput(in, Copy16BitStereo_From16BitStereo, 4);
  std::uint32_t handle = 0;
  ASSERT_EQ(WIO_EnableLevel(f.input(kGroupAnalog, 2), &handle), STATUS_OK);
  ClientBuffer buffer(4 * 1024);
  {
    RunningDpc dpc(f, positions, 24);
    for (int i = 0; i < 300; ++i) {
      f.AddBuffer(in, &buffer);
      WI_Add(in);
      if (i % 3 == 0) {
        dpc.wait_passes(1);
      }
      WIO_Reset(in);  // the buffer goes back; the meters record again
    }
  }
  EXPECT_EQ(analog->record_counter_base, analog->record_position);
  WIO_DisableLevel(f.input(kGroupAnalog, 2), handle);
  EXPECT_EQ(analog->input_meter_count, 0u);
}

// An output written, played a little and reset, again and again, beside the
// pass: the prefill of each write and the reset's rewind change the output's
// ring pointers under its transfer lock, and a pass that saw the group
// playing before the reset has ended before the reset rewinds, so the reset
// output stays at position 0.
TEST_F(RequestsBesideTheDpc, WriteAndResetBesideThePlayPass) {
  DevStruc* out = f.output(kGroupAnalog, 0);
  f.OpenOutput(out, Copy16BitStereo_To16BitStereo, 4);
  ClientBuffer buffer(4 * 3000);
  int moved_after_reset = 0;
  {
    RunningDpc dpc(f, positions, 32);
    for (int i = 0; i < 400; ++i) {
      f.AddBuffer(out, &buffer);
      WO_Write(out, 1);
      if (i % 2 == 0) {
        dpc.wait_passes(1);
      }
      WO_Reset(out);
      std::this_thread::yield();
      if (GetPos(out) != 0) {
        ++moved_after_reset;
      }
    }
  }
  EXPECT_EQ(moved_after_reset, 0) << "a pass moved the output after its reset";
  EXPECT_EQ(f.group(kGroupAnalog)->playing, 0u);
}

// The level request reads and clears the slots' peaks while the meters' pass
// raises them: each word read is its channel's whole peak or 0 (the pass
// raises left before right, so a read between them has only the left).
TEST_F(RequestsBesideTheDpc, LevelReadsBesideTheMetersPass) {
  f.group(kGroupAnalog)->RemoveDc = 0;  // the signal is a constant
  DevStruc* in = f.input(kGroupAnalog, 1);
  const std::uint32_t frame = 1234u | (4321u << 16);
  for (std::uint32_t k = 0; k < 2048; ++k) {
    std::memcpy(in->ring_base + 4 * k, &frame, 4);
  }
  std::uint32_t handle = 0;
  ASSERT_EQ(WIO_EnableLevel(in, &handle), STATUS_OK);
  int whole = 0, other = 0;
  {
    std::thread dpc([&] {
      for (int i = 0; i < 3000; ++i) {
        positions.record[kGroupAnalog].fetch_add(16);
        f.pass();
      }
    });
    for (int i = 0; i < 3000; ++i) {
      std::uint32_t peaks[2] = {9, 9};
      WIO_GetLevel(in, handle, peaks);
      if ((peaks[0] != 0 && peaks[0] != 1234) || (peaks[1] != 0 && peaks[1] != 4321)) {
        ++other;
      } else if (peaks[0] == 1234) {
        ++whole;
      }
    }
    dpc.join();
  }
  EXPECT_EQ(other, 0);
  std::uint32_t peaks[2] = {0, 0};
  WIO_GetLevel(in, handle, peaks);
  EXPECT_TRUE(whole > 0 || peaks[0] == 1234u) << "the pass never raised the peaks";
  WIO_DisableLevel(in, handle);
}

}  // namespace
}  // namespace zel44::core
