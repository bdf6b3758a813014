// The group layer beside the transfer pass in a DPC thread: a set-configuration
// rewrites the words the pass reads, and the position request reads the
// counter, the base and the position while the pass moves them. Both threads
// run a fixed number of rounds and are joined.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/card_configuration.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/group_control.h"
#include "kernel/core/sample_converters.h"
#include "kernel/core/transfer_engine.h"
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
void FeedPositions(CardFixture& f, Positions& positions) {
  f.fake.on_register_read = [&f, &positions](const volatile std::uint32_t* reg, std::uint32_t stored) {
    if (reg != CardRegister(f.card(), kFpgaWindow, kControlRegister)) {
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
std::thread Dpc(CardFixture& f, Positions& positions, int rounds, std::uint32_t step) {
  return std::thread([&f, &positions, rounds, step] {
    for (int i = 0; i < rounds; ++i) {
      for (int g = 0; g < kCardGroups; ++g) {
        positions.play[g].fetch_add(step);
        positions.record[g].fetch_add(step);
      }
      f.Pass();
      std::this_thread::yield();
    }
  });
}

// The buffers go back under the locks a device reset takes.
void HandBack(DevStruc* out, DevStruc* in) {
  {
    SpinLockHold hold(&out->transfer_lock);
    ClearQueue(out, &out->played_queue);
    ClearQueue(out, &out->pending_queue);
  }
  SpinLockHold group_hold(&in->group->group_lock);
  SpinLockHold hold(&in->transfer_lock);
  ClearQueue(in, &in->pending_queue);
}

// A set-configuration that changes the synchronised modes and the DC removal
// while the pass plays, records and meters: the pass sees each word whole and
// the groups end with the last record's words.
TEST(GroupThreads, SetConfigurationWhileTheDpcTransfers) {
  CardFixture f;
  Positions positions;
  FeedPositions(f, positions);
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
  std::thread dpc = Dpc(f, positions, 2000, 8);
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
  HandBack(out, in);
}

// The position of a playing output and of a recording input, read again and
// again while the pass advances positions and bases: never back, never beyond
// what the hardware has done.
TEST(GroupThreads, PositionsNeverGoBackWhileTheDpcAdvances) {
  for (int g : {kGroupAnalog, kGroupSpdif}) {
    SCOPED_TRACE(g);
    CardFixture f;
    Positions positions;
    FeedPositions(f, positions);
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
    std::thread dpc = Dpc(f, positions, kRounds, step);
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
    HandBack(out, in);
  }
}

}  // namespace
}  // namespace zel44::core
