// The group operations on one card over the fake services: what a start, a
// pause and a reset write to the card and in which order, the hardware
// position counters cut from the position register, and the turning of a
// paused group's rings, which writes card memory in the card's bursts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/core/card_registers.h"
#include "kernel/core/group_control.h"
#include "kernel/core/sample_converter_maps.h"
#include "kernel/core/sample_converters.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardAccess;
using testing::CardFixture;

// Every register access of the group's card.
std::vector<CardAccess> writes_of(CardFixture& f) {
  std::vector<CardAccess> writes;
  for (const CardAccess& a : f.card_accesses()) {
    if (a.write) {
      writes.push_back(a);
    }
  }
  return writes;
}

// A start of a group that plays, and a pause of a group that does not, write
// nothing to the card and change no mark.
TEST(GroupControl, AStartOnAPlayingGroupAndAPauseOnAStoppedOneWriteNothing) {
  for (int g : {kGroupAnalog, kGroupSpdif}) {
    SCOPED_TRACE(g);
    CardFixture f;
    GroupStruc* group = f.group(g);
    outStart(group);
    ASSERT_EQ(group->playing, 1u);
    f.fake.clear_register_log();
    outStart(group);
    EXPECT_TRUE(writes_of(f).empty());
    EXPECT_EQ(group->playing, 1u);
    outReset(group);
    f.fake.clear_register_log();
    outPause(group);
    EXPECT_TRUE(writes_of(f).empty());
    EXPECT_EQ(group->play_paused, 0u);
    EXPECT_EQ(group->playing, 0u);
  }
}

// A record reset of a recording group stops its engine before it resets the
// counter; of a stopped group it only resets. Analog: the record enable in
// parameter 9, then the pulse of the record run bit; S/PDIF: the record run
// bit cleared, then the pulse (which leaves it clear).
TEST(GroupControl, ARecordResetStopsARecordingGroupFirst) {
  CardFixture f;
  GroupStruc* analog = f.group(kGroupAnalog);
  const std::uint32_t held = ControlRegister(f.card())->current_value;
  inpStart(analog);
  f.fake.clear_register_log();
  inpReset(analog);
  const std::vector<CardAccess> writes = writes_of(f);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].window, 2);  // parameter 9 without the record enable
  EXPECT_EQ(writes[1].window, 2);
  EXPECT_EQ(writes[1].value & 0x2u, 0u);
  EXPECT_EQ(f.control_writes(), (std::vector<std::uint32_t>{held & ~0x40u, held}));
  EXPECT_EQ(analog->recording, 0u);
  EXPECT_EQ(analog->record_stopped, 0u);

  inpStop(analog);
  f.fake.clear_register_log();
  inpReset(analog);
  EXPECT_TRUE(f.param_writes().empty()) << "a stopped group is only reset";
  EXPECT_EQ(f.control_writes(), (std::vector<std::uint32_t>{held & ~0x40u, held}));

  GroupStruc* spdif = f.group(kGroupSpdif);
  inpStart(spdif);
  const std::uint32_t running = ControlRegister(f.card())->current_value;
  ASSERT_NE(running & 0x10u, 0u);
  f.fake.clear_register_log();
  inpReset(spdif);
  EXPECT_EQ(f.control_writes(), (std::vector<std::uint32_t>{running & ~0x10u, running & ~0x10u, running & ~0x10u}));
}

// The counters are cut from the position register: the analog counts in
// steps of 8 frames, the S/PDIF counts in steps of 4, one turn a ring.
TEST(GroupControl, CountersMoveInStepsOfEightAndFour) {
  CardFixture f;
  std::uint32_t raw = 0;
  f.fake.on_register_read = [&](const volatile std::uint32_t* reg, std::uint32_t stored) {
    return reg == card_register(f.card(), kFpgaWindow, kControlRegister) ? raw : stored;
  };
  raw = 0x05030201;
  EXPECT_EQ(GetPlayCounter(f.group(kGroupAnalog)), 40u);
  EXPECT_EQ(GetRecordCounter(f.group(kGroupAnalog)), 24u);
  EXPECT_EQ(GetPlayCounter(f.group(kGroupSpdif)), 8u);
  EXPECT_EQ(GetRecordCounter(f.group(kGroupSpdif)), 4u);
  raw = 0xFFFFFFFF;
  EXPECT_EQ(GetPlayCounter(f.group(kGroupAnalog)), 2040u);
  EXPECT_EQ(GetRecordCounter(f.group(kGroupAnalog)), 2040u);
  EXPECT_EQ(GetPlayCounter(f.group(kGroupSpdif)), 1020u);
  EXPECT_EQ(GetRecordCounter(f.group(kGroupSpdif)), 1020u);
}

// The ring writer with the card's bursts, recording the discarded reads.
std::vector<const std::uint8_t*>* g_reads = nullptr;
struct RecordingAccess {
  static void DiscardRead(const std::uint8_t* word) {
    if (g_reads != nullptr) {
      g_reads->push_back(word);
    }
  }
};
void recording_ring_writer(std::uint8_t*& source, std::uint8_t*& destination, std::uint8_t* ring_base,
                           std::uint32_t frames) {
  conversion::ToCard<conversion::Map16BitStereo_To16BitStereo, RecordingAccess>(source, destination, ring_base,
                                                                                frames);
}

// A start that restarts the play position of a paused group turns its
// outputs' rings so that the frame where the engine stopped comes first. The
// turn writes the ring as every write into card memory is made: from the
// ring's start in bursts of 64 bytes, each after a discarded read of its
// first word.
TEST(GroupControl, APausedGroupsRingsAreTurnedInTheCardsBursts) {
  CardFixture f;
  GroupStruc* spdif = f.group(kGroupSpdif);
  DevStruc* out = f.output(kGroupSpdif, 0);
  f.OpenOutput(out, Copy16BitStereo_To32BitStereo, 4);
  constexpr std::uint32_t kWords = kRingBytes / 4;
  for (std::uint32_t w = 0; w < kWords; ++w) {
    const std::uint32_t v = (w + 1) << 8;
    std::memcpy(out->ring_base + 4 * w, &v, 4);
  }
  out->running = 1;
  out->write_pointer = out->ring_base + 8 * 600;
  out->silence_pointer = out->write_pointer;
  out->transfer_count = 300;
  spdif->play_paused = 1;
  spdif->play_counter_base = 200;
  f.SetPlay(kGroupSpdif, 256);  // where the engine stopped
  spdif->ring_word_writer = recording_ring_writer;
  std::vector<const std::uint8_t*> reads;
  g_reads = &reads;
  outStart(spdif);
  g_reads = nullptr;

  // 256 frames of 8 bytes are 512 words.
  for (std::uint32_t w = 0; w < kWords; ++w) {
    std::uint32_t v;
    std::memcpy(&v, out->ring_base + 4 * w, 4);
    ASSERT_EQ(v, (((w + 512) % kWords) + 1) << 8) << "ring word " << w;
  }
  ASSERT_EQ(reads.size(), kRingBytes / 64);
  for (std::size_t b = 0; b < reads.size(); ++b) {
    EXPECT_EQ(reads[b], out->ring_base + 64 * b) << "burst " << b;
  }
  EXPECT_EQ(out->write_pointer, out->ring_base + 8 * (600 - 256));
  EXPECT_EQ(spdif->play_counter_base, (200u - 256u) & spdif->frame_mask);
  EXPECT_EQ(spdif->playing, 1u);
}

}  // namespace
}  // namespace zel44::core
