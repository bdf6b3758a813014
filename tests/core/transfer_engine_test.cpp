// The transfer pass: played frames counted against the queued buffers, the rings
// refilled or silenced, record buffers filled and completed, idle inputs metered.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/dc_removal.h"
#include "kernel/core/sample_converters.h"
#include "kernel/core/transfer_engine.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::ClientBuffer;

// Marks ring memory that no transfer has touched. It differs from silence, which is 0, and from
// every test frame: the two halves of a test frame differ by one, while the halves of this word
// are equal.
constexpr std::uint32_t kFill = 0xAAAAAAAAu;

// A 16-bit stereo client buffer whose frame i holds the word 0x10000 * i + i + 1,
// so that every frame is distinct and none is silence.
std::unique_ptr<ClientBuffer> frames16(std::uint32_t frames, std::uint32_t first = 0) {
  // Four bytes to a frame. With `first` the numbering continues over several buffers, so a frame
  // found in the ring tells which buffer it came from.
  auto b = std::make_unique<ClientBuffer>(frames * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint32_t v = 0x10000u * (first + i) + first + i + 1;
    std::memcpy(b->data.data() + 4 * i, &v, 4);
  }
  return b;
}

// The value frames16 stores for frame i: the left sample, in the low half, is i + 1 and the right
// one is i. Frame 0 is therefore 1 and cannot be taken for silence.
std::uint32_t frame16(std::uint32_t i) { return 0x10000u * i + i + 1; }

// Writes the whole ring as 32-bit words whatever the layout, so with 8-byte frames both channels
// get the word.
void fill_ring(DevStruc* device, std::uint32_t word = kFill) {
  for (std::uint32_t i = 0; i < kRingBytes / 4; ++i) {
    std::memcpy(device->ring_base + 4 * i, &word, 4);
  }
}

// Copies the word out instead of casting the byte pointer, which avoids any demand on alignment.
std::uint32_t host_word(const ClientBuffer& b, std::uint32_t frame) {
  std::uint32_t v;
  std::memcpy(&v, b.data.data() + 4 * frame, 4);
  return v;
}

// An analog output opened 16-bit stereo in a playing group.
DevStruc* playing_output(CardFixture& f, int g = kGroupAnalog) {
  // The analog ring holds 16-bit samples and the other layout used here 32-bit ones, so the
  // converter depends on the group; the client side is 16-bit stereo at 4 bytes a frame in both.
  // The output's running and the group's playing are both set because the tests want data moved,
  // not only silence.
  DevStruc* out = f.output(g, 0);
  f.OpenOutput(out, g == kGroupAnalog ? Copy16BitStereo_To16BitStereo : Copy16BitStereo_To32BitStereo, 4);
  out->running = 1;
  f.group(g)->playing = 1;
  return out;
}

// An analog input opened 16-bit stereo in a recording group, its ring holding
// frame i as frame16(i).
DevStruc* recording_input(CardFixture& f) {
  // Fills all 2048 frames of the analog ring, so a recorded word names the ring frame it was taken
  // from.
  DevStruc* in = f.input(kGroupAnalog, 0);
  f.OpenInput(in, Copy16BitStereo_From16BitStereo, 4);
  in->running = 1;
  f.group(kGroupAnalog)->recording = 1;
  for (std::uint32_t i = 0; i < 2048; ++i) {
    const std::uint32_t v = frame16(i);
    std::memcpy(in->ring_base + 4 * i, &v, 4);
  }
  return in;
}

// Two buffers of 100 frames are loaded ahead. At 64 played frames none is finished; at 128 the
// first is, and the 28 frames beyond it count for the second, leaving it 72.
TEST(TransferEngine, PlayedFramesCompleteBuffersAndTheSurplusCountsForTheNext) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  auto first = frames16(100);
  auto second = frames16(100, 100);
  first->block.header_value = 0x1111;
  f.AddBuffer(out, first.get());
  f.AddBuffer(out, second.get());
  // Called directly to put both buffers into the ring before the play counter moves. They then
  // wait in the played queue until their frames have been heard.
  TransferChannel(out);
  FillUpGroupSilence(out->group);
  EXPECT_EQ(queue_head(&out->played_queue), &first->block);

  f.SetPlay(kGroupAnalog, 64);
  f.pass();
  EXPECT_TRUE(f.notifications().empty());
  f.SetPlay(kGroupAnalog, 128);
  f.pass();
  ASSERT_EQ(f.notifications().size(), 1u);
  EXPECT_EQ(f.notifications()[0].message.MessageCode, WOM_DONE);
  EXPECT_EQ(f.notifications()[0].message.HeaderValue, 0x1111u);
  EXPECT_EQ(second->block.frames_played, 28);
  EXPECT_EQ(second->block.frames_unplayed, 72);
  EXPECT_EQ(out->position, 128u);
}

// With the write pointer at the ring's base, the first pass moves it 128 frames ahead of the play
// counter. Counter 1000 gives frame 1128 in the 2048-frame ring and 1128 - 1024 = 104 in the
// 1024-frame one. The room is the ring less the lead: 1920 and 896 frames.
TEST(TransferEngine, AnOutputStartedInAPlayingGroupLeadsTheHardwareBy128Frames) {
  struct Case {
    int group;
    std::uint32_t lead_frame;  // (1000 + 128) masked to the ring
    std::int32_t transfer_count;
  };
  const Case cases[] = {{kGroupAnalog, 1128, 1920}, {kGroupSpdif, 104, 896}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    CardFixture f;
    DevStruc* out = playing_output(f, c.group);
    fill_ring(out);
    // More frames than either ring has room for, so the transfer count sets the limit and not the
    // buffer.
    auto data = frames16(3000);
    f.AddBuffer(out, data.get());
    f.group(c.group)->play_counter_base = 900;
    f.SetPlay(c.group, 1000);
    f.pass();
    const std::uint32_t ring_frames = out->group->ring_frames;
    // Everything the transfer count allowed, from the lead position on, with wrap.
    EXPECT_EQ(data->block.frames_left, 3000 - c.transfer_count);
    EXPECT_EQ(out->transfer_count, 0);
    EXPECT_EQ(f.ring_word(out, (c.lead_frame + ring_frames - 1) % ring_frames), kFill);
    // In the 32-bit layout the word at a frame is its left sample in bits 31-16. Shifting the test
    // frame left by 16 keeps just that low half.
    EXPECT_EQ(f.ring_word(out, c.lead_frame), c.group == kGroupAnalog ? frame16(0) : frame16(0) << 16);
    // The last frame written is 999 in both rings, directly before the play counter at 1000: (1128
    // + 1920 - 1) mod 2048 and (104 + 896 - 1) mod 1024.
    const std::uint32_t last = (c.lead_frame + static_cast<std::uint32_t>(c.transfer_count) - 1) % ring_frames;
    EXPECT_EQ(f.ring_word(out, last), c.group == kGroupAnalog
                                          ? frame16(static_cast<std::uint32_t>(c.transfer_count) - 1)
                                          : frame16(static_cast<std::uint32_t>(c.transfer_count) - 1) << 16);
    EXPECT_EQ(out->write_pointer, out->ring_base + ((last + 1) % ring_frames) * out->group->bytes_per_frame);
    // The position counts frames played since the counter base, 1000 - 900, and does not include
    // the lead.
    EXPECT_EQ(out->position, 100u);
  }
}

// The count of 1944 and the 104 frames just played add up to 2048, the whole ring. That full count
// becomes 0, so this pass moves no data and writes no silence even though a buffer is waiting.
TEST(TransferEngine, AFreedRingCountsNothingInThatPass) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  auto data = frames16(4000);
  f.AddBuffer(out, data.get());
  // Any position other than the base keeps the 128-frame lead out of this test.
  out->write_pointer = out->ring_base + 4 * 500;
  out->silence_pointer = out->write_pointer;
  out->transfer_count = 1944;
  fill_ring(out);
  f.SetPlay(kGroupAnalog, 104);
  f.pass();
  EXPECT_EQ(out->transfer_count, 0);
  EXPECT_EQ(data->block.frames_left, 4000);
  for (std::uint32_t i = 0; i < 2048; ++i) {
    ASSERT_EQ(f.ring_word(out, i), kFill) << "frame " << i;
  }
}

// No buffer is queued. The 296 played frames add to the room, 500 + 296 = 796, and the same number
// of silent frames goes in from the silence pointer, 100 to 395. The write pointer stays at 40, so
// data arriving later overwrites silence not yet played.
TEST(TransferEngine, UnderrunWritesSilenceAheadAndTheWritePointerWaits) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  fill_ring(out);
  out->write_pointer = out->ring_base + 4 * 40;
  out->silence_pointer = out->ring_base + 4 * 100;
  out->transfer_count = 500;
  f.SetPlay(kGroupAnalog, 296);
  f.pass();
  EXPECT_EQ(out->transfer_count, 796);
  EXPECT_EQ(out->write_pointer, out->ring_base + 4 * 40);
  EXPECT_EQ(out->silence_pointer, out->ring_base + 4 * 396);
  EXPECT_EQ(f.ring_word(out, 99), kFill);
  EXPECT_EQ(f.ring_word(out, 100), 0u);
  EXPECT_EQ(f.ring_word(out, 395), 0u);
  EXPECT_EQ(f.ring_word(out, 396), kFill);
}

// 296 frames come free but the buffer holds 50. Data goes to frames 10 to 59, silence to the other
// 246 frames, 60 to 305, and the transfer count keeps those 246 as room for later data.
TEST(TransferEngine, APassThatRunsOutOfBuffersEndsWithSilenceBehindTheData) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  fill_ring(out);
  out->transfer_count = 0;
  out->write_pointer = out->ring_base + 4 * 10;  // not at the base: no lead
  out->silence_pointer = out->write_pointer;
  auto data = frames16(50);
  f.AddBuffer(out, data.get());
  f.SetPlay(kGroupAnalog, 296);
  f.pass();
  EXPECT_EQ(f.ring_word(out, 10), frame16(0));
  EXPECT_EQ(f.ring_word(out, 59), frame16(49));
  EXPECT_EQ(f.ring_word(out, 60), 0u);
  EXPECT_EQ(f.ring_word(out, 305), 0u);
  EXPECT_EQ(f.ring_word(out, 306), kFill);
  EXPECT_EQ(out->write_pointer, out->ring_base + 4 * 60);
  EXPECT_EQ(out->transfer_count, 246);
}

// An output that is paused or not running still has to be silenced while its group plays, or old
// ring contents would be heard again. With PlaySync set its ring is left as it is.
TEST(TransferEngine, OutputsNotRunningGetSilenceOnlyOutsidePlaySync) {
  struct Case {
    const char* what;
    std::uint32_t play_sync;
    std::uint32_t running;
    std::uint32_t paused;
    bool silenced;
  };
  const Case cases[] = {
      {"paused", 0, 1, 1, true},
      {"paused in PlaySync", 1, 1, 1, false},
      {"not running", 0, 0, 0, true},
      {"not running in PlaySync", 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardFixture f;
    // Another output keeps the group playing; the one under test is opened separately and has its
    // own state.
    playing_output(f);
    DevStruc* other = f.output(kGroupAnalog, 1);
    f.OpenOutput(other, Copy16BitStereo_To16BitStereo, 4);
    other->running = c.running;
    other->paused = c.paused;
    other->silence_pointer = other->ring_base + 4 * 10;
    f.group(kGroupAnalog)->PlaySync = c.play_sync;
    fill_ring(other);
    f.SetPlay(kGroupAnalog, 64);
    f.pass();
    EXPECT_EQ(f.ring_word(other, 10), c.silenced ? 0u : kFill);
    // 64 played frames bring 64 silent ones, frames 10 to 73, and frame 74 keeps the fill.
    EXPECT_EQ(f.ring_word(other, 73), c.silenced ? 0u : kFill);
    EXPECT_EQ(f.ring_word(other, 74), kFill);
    // Silence does not count as playback for an output that is not playing.
    EXPECT_EQ(other->position, 0u);
  }
}

// The counter ran over the ring's end, from 2040 to 16. The difference is taken modulo 2048: 8
// frames up to the end and 16 after it make 24, not a negative number.
TEST(TransferEngine, PlayCountersAreTakenModuloTheRing) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  out->write_pointer = out->ring_base + 4;  // no lead
  f.group(kGroupAnalog)->play_counter_base = 2040;
  f.SetPlay(kGroupAnalog, 16);
  f.pass();
  EXPECT_EQ(out->position, 24u);
  EXPECT_EQ(f.group(kGroupAnalog)->play_counter_base, 16u);
  // The group's count serves a single pass and is back at 0 afterwards, so the same frames are not
  // counted twice.
  EXPECT_EQ(f.group(kGroupAnalog)->frames_played, 0u);
}

// Two bytes hold no whole 4-byte frame, so the buffer has 0 frames and moves on to the played
// queue without touching the ring. It is given back only by a pass in which frames were played;
// one with an unmoved counter does nothing.
TEST(TransferEngine, AnEmptyOutputBufferCompletesAtTheNextPassThatPlays) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  auto tiny = std::make_unique<ClientBuffer>(2);  // less than one frame
  f.AddBuffer(out, tiny.get());
  TransferChannel(out);
  EXPECT_EQ(queue_head(&out->played_queue), &tiny->block);
  EXPECT_EQ(queue_head(&out->pending_queue), nullptr);
  f.pass();  // nothing played
  EXPECT_TRUE(f.notifications().empty());
  f.SetPlay(kGroupAnalog, 8);
  f.pass();
  ASSERT_EQ(f.notifications().size(), 1u);
  EXPECT_EQ(f.notifications()[0].block, &tiny->block);
}

// Follows four buffers through the ways they can end: one played to its end, one cleared from the
// played queue and two from the pending queue. Clearing in that order makes the notifications
// arrive in the order the buffers were added.
TEST(TransferEngine, CompletionMessages) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  std::vector<std::unique_ptr<ClientBuffer>> buffers;
  for (std::uint32_t i = 0; i < 4; ++i) {
    buffers.push_back(frames16(10));
    buffers[i]->block.header_value = 0x100 + i;
    buffers[i]->header.BytesRecorded = 77 + i;  // what came with the add-buffer request
    // A leftover value in the message that the completion has to clear; the check below wants all
    // four words to be 0.
    buffers[i]->block.notification.message.Zero[2] = 0xDEAD;
    f.AddBuffer(out, buffers[i].get());
  }
  // Room for 20 frames takes exactly the first two buffers of 10 and leaves the others pending.
  out->transfer_count = 20;
  TransferChannel(out);  // buffers 0 and 1 to the played queue
  f.SetPlay(kGroupAnalog, 8);
  f.pass();
  // The second step brings the total to 16: buffer 0 is complete with 10, and buffer 1 has 6 of
  // its 10 frames played when it is cleared.
  f.SetPlay(kGroupAnalog, 16);
  f.pass();  // buffer 0 done
  ClearQueue(out, &out->played_queue);
  ClearQueue(out, &out->pending_queue);
  const auto n = f.notifications();
  ASSERT_EQ(n.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n[i].message.Zero[0] | n[i].message.Zero[1] | n[i].message.Zero[2] | n[i].message.Zero[3], 0u);
    EXPECT_EQ(n[i].message.MessageCode, WOM_DONE);
    EXPECT_EQ(n[i].message.HeaderValue, 0x100 + i);
    EXPECT_EQ(n[i].message.BytesDone, 77 + i);
    EXPECT_EQ(n[i].message.AckWanted, i == 0 ? 0u : 1u) << "only buffers given back by a clear want the acknowledgement";
    EXPECT_EQ(n[i].block->notification.free_after_delivery, 0u);
    EXPECT_EQ(n[i].block->queue, nullptr);
  }
  EXPECT_EQ(BuffersInQueue(out, &out->played_queue), 0u);
  EXPECT_EQ(BuffersInQueue(out, &out->pending_queue), 0u);
  RemoveBufFromQueue(out, &out->pending_queue, 1);
  EXPECT_EQ(f.notifications().size(), 4u) << "an empty queue sends nothing";
}

// 600 recorded frames meet a first buffer of 250 frames; the other 350 go to the second buffer, or
// stay due when there is none. A length of 1002 bytes still gives 250 frames, yet is reported as
// 1002, while its last two bytes keep their 0xEE.
TEST(TransferEngine, RecordBuffersFillInOrderAndCompleteWithTheirWholeLength) {
  struct Case {
    const char* what;
    std::uint32_t first_bytes;
    bool second;
    std::uint32_t first_frames;
    std::uint32_t first_recorded;
  };
  const Case cases[] = {
      {"1000 bytes, then the next buffer", 1000, true, 250, 1000},
      {"1000 bytes, nothing after it", 1000, false, 250, 1000},
      {"1002 bytes at block align 4", 1002, true, 250, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardFixture f;
    DevStruc* in = recording_input(f);
    ClientBuffer first(c.first_bytes);
    // Marks the buffer so that a partial frame written past the last whole one can be seen.
    std::fill(first.data.begin(), first.data.end(), 0xEE);
    ClientBuffer second(2000);
    f.AddBuffer(in, &first);
    if (c.second) {
      f.AddBuffer(in, &second);
    }
    f.SetRecord(kGroupAnalog, 600);
    f.pass();
    ASSERT_GE(f.notifications().size(), 1u);
    EXPECT_EQ(f.notifications()[0].message.MessageCode, WIM_DATA);
    EXPECT_EQ(f.notifications()[0].message.BytesDone, c.first_recorded);
    EXPECT_EQ(first.header.BytesRecorded, c.first_recorded);
    EXPECT_EQ(host_word(first, 0), frame16(0));
    EXPECT_EQ(host_word(first, c.first_frames - 1), frame16(c.first_frames - 1));
    for (std::size_t i = 4 * c.first_frames; i < first.data.size(); ++i) {
      EXPECT_EQ(first.data[i], 0xEE) << "no partial frame is written, byte " << i;
    }
    if (c.second) {
      EXPECT_EQ(f.notifications().size(), 1u);
      // The second buffer is only partly filled, 350 * 4 = 1400 of its 2000 bytes. It keeps that
      // count and stays queued without a notification.
      EXPECT_EQ(second.header.BytesRecorded, 350u * 4);
      EXPECT_EQ(host_word(second, 0), frame16(250));
      EXPECT_EQ(host_word(second, 349), frame16(599));
      EXPECT_EQ(in->transfer_count, 0);
    } else {
      EXPECT_EQ(in->transfer_count, 350) << "the rest stays due";
    }
    EXPECT_EQ(in->position, 600u);
    EXPECT_EQ(f.group(kGroupAnalog)->record_position, 600u);
    EXPECT_EQ(f.group(kGroupAnalog)->record_counter_base, 600u);
  }
}

// Three bytes have no room for a 4-byte frame, so the buffer completes with its length of 3 and
// takes nothing from the ring. All 8 frames, starting with frame 0, go to the next buffer as 32
// bytes.
TEST(TransferEngine, ARecordBufferWithoutRoomForAFrameCompletesAtOnce) {
  CardFixture f;
  DevStruc* in = recording_input(f);
  ClientBuffer tiny(3);
  ClientBuffer next(40);
  f.AddBuffer(in, &tiny);
  f.AddBuffer(in, &next);
  f.SetRecord(kGroupAnalog, 8);
  f.pass();
  ASSERT_EQ(f.notifications().size(), 1u);
  EXPECT_EQ(tiny.header.BytesRecorded, 3u);
  EXPECT_EQ(next.header.BytesRecorded, 32u);
  EXPECT_EQ(host_word(next, 0), frame16(0));
}

// No input is opened and the group is not recording; the meter count alone makes the pass look at
// the rings. Every input of the group is metered, each on its own data.
TEST(TransferEngine, AGroupThatOnlyMetersMovesNothingAndMetersTheNewestFrames) {
  CardFixture f;
  GroupStruc* g = f.group(kGroupAnalog);
  g->input_meter_count = 1;
  g->RemoveDc = 0;  // the default configuration removes DC; these are the ring's own peaks
  // Input i holds a peak of 1000 * (i + 1) in frame 10, and a louder one in
  // frame 100, which the first pass does not reach.
  for (std::uint32_t i = 0; i < 4; ++i) {
    DevStruc* in = f.input(kGroupAnalog, i);
    // The rest of the ring must be 0, since whatever else it held could become the peak.
    fill_ring(in, 0);
    const std::uint32_t left = 1000 * (i + 1);
    const std::uint32_t right = 500 * (i + 1);
    // The left sample takes the low half of the word and the right the high half. Different values
    // for each channel and each input reveal a mix-up of either.
    const std::uint32_t v = left | (right << 16);
    std::memcpy(in->ring_base + 4 * 10, &v, 4);
    const std::uint32_t loud = 0x7000 | (0x7000u << 16);
    std::memcpy(in->ring_base + 4 * 100, &loud, 4);
  }
  f.SetRecord(kGroupAnalog, 64);
  f.pass();
  for (std::uint32_t i = 0; i < 4; ++i) {
    DevStruc* in = f.input(kGroupAnalog, i);
    for (const LevelSlot& slot : in->level_slots) {
      EXPECT_EQ(slot.peak_left, static_cast<std::int32_t>(1000 * (i + 1)));
      EXPECT_EQ(slot.peak_right, static_cast<std::int32_t>(500 * (i + 1)));
    }
    // Metering alone does not advance an input's position, although the group's counter base moves
    // on below.
    EXPECT_EQ(in->position, 0u);
  }
  EXPECT_TRUE(f.notifications().empty());
  EXPECT_EQ(g->record_counter_base, 64u);
  // The second pass covers frames 64 to 127, and with them the louder frame 100. This works only
  // if the first pass moved the counter base to 64.
  f.SetRecord(kGroupAnalog, 128);
  f.pass();
  EXPECT_EQ(f.input(kGroupAnalog, 3)->level_slots[15].peak_left, 0x7000);
}

// The estimate is updated before the peak is taken, in the same pass: 32300 / 64 truncates to 504,
// and the 800 in frame 5 meters as 296. Without the correction it would meter as 800.
TEST(TransferEngine, IdleMeteringWithDcRemovalMetersTheCorrectedFrames) {
  CardFixture f;
  GroupStruc* g = f.group(kGroupAnalog);
  g->input_meter_count = 1;
  g->RemoveDc = 1;
  DevStruc* in = f.input(kGroupAnalog, 0);
  // A constant offset of +500 with a 300 swing on top in one frame.
  fill_ring(in, 500 | (500u << 16));
  const std::uint32_t swing = 800 | (800u << 16);
  std::memcpy(in->ring_base + 4 * 5, &swing, 4);
  f.SetRecord(kGroupAnalog, 64);
  f.pass();
  // Block mean (64 * 500 + 300) / 64 = 504: the first block sets the estimate.
  EXPECT_EQ(in->dc_state->left_estimate, 504);
  EXPECT_EQ(in->dc_state->count, 1u);
  EXPECT_EQ(in->level_slots[0].peak_left, 800 - 504);
  EXPECT_EQ(in->level_slots[0].peak_right, 800 - 504);
}

// ---- Inputs that would overrun a converter ----------------------------------------

TEST(TransferEngine, AQueuedBlockIsRefusedUntilItIsCompleted) {
  CardFixture f;
  DevStruc* out = playing_output(f);
  DevStruc* other = f.output(kGroupAnalog, 1);
  auto a = frames16(10);
  auto b = frames16(10);
  f.AddBuffer(out, a.get());
  f.AddBuffer(out, b.get());
  EXPECT_FALSE(AddBufToQueue(out, &out->pending_queue, &a->block)) << "head again";
  EXPECT_FALSE(AddBufToQueue(out, &out->pending_queue, &b->block)) << "tail again";
  EXPECT_FALSE(AddBufToQueue(other, &other->pending_queue, &a->block)) << "into another queue";
  // The refused calls must leave the links as they were: a leads to b, and b ends the list.
  EXPECT_EQ(a->block.next, &b->block);
  EXPECT_EQ(b->block.next, nullptr);
  EXPECT_EQ(queue_head(&other->pending_queue), nullptr);
  // Room for exactly one buffer, so a moves to the played queue and b stays pending.
  out->transfer_count = 10;
  TransferChannel(out);  // a moves to the played queue
  EXPECT_FALSE(AddBufToQueue(out, &out->pending_queue, &a->block)) << "while in the played queue";
  // Completion takes the block out of its queue, after which it may be added again. Together with
  // the last clear, which returns b and a, this makes three notifications.
  ClearQueue(out, &out->played_queue);
  EXPECT_TRUE(AddBufToQueue(out, &out->pending_queue, &a->block)) << "completed blocks come back";
  ClearQueue(out, &out->pending_queue);
  EXPECT_EQ(f.notifications().size(), 3u);
}

// The length in the client's header and the real data length can differ, and the smaller one has
// to limit the conversion. 4000 bytes at 4 a frame claim 1000 frames where the data holds 100.
// 0xFFFFFFF0 at 1 byte a frame becomes -16 as a signed count, and still the 64 frames present are
// converted.
TEST(TransferEngine, AnOutputBlockConvertsNoMoreThanItsDataHolds) {
  struct Case {
    const char* what;
    std::uint32_t header_bytes;
    std::uint32_t block_align;
    SampleConverter converter;
    std::uint32_t data_bytes;
    std::int32_t frames;
  };
  const Case cases[] = {
      {"the header claims ten times the data", 4000, 4, Copy16BitStereo_To16BitStereo, 400, 100},
      {"a length that overflows the frame count", 0xFFFFFFF0u, 1, Copy8BitMono_To16BitStereo, 64, 64},
      {"block align 0", 400, 0, Copy16BitStereo_To16BitStereo, 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardFixture f;
    DevStruc* out = f.output(kGroupAnalog, 0);
    f.OpenOutput(out, c.converter, c.block_align);
    out->running = 1;
    f.group(kGroupAnalog)->playing = 1;
    f.group(kGroupAnalog)->output_meter_count = 1;
    // An empty peak finder lets the pass run with output metering switched on and without any
    // effect on the slots.
    out->peak_finder = [](DevStruc*, const std::uint8_t*, std::int32_t) {};
    fill_ring(out);
    ClientBuffer b(c.header_bytes, c.data_bytes);
    // The block is set up by hand here because the header's length and data_length have to
    // disagree.
    b.block.header_copy = &b.header;
    b.block.data_start = b.block.data_pointer = b.data.data();
    b.block.data_length = c.data_bytes;
    b.block.frames_left = b.block.frames_unplayed =
        c.block_align == 0 ? 0 : static_cast<std::int32_t>(c.header_bytes / c.block_align);
    ASSERT_TRUE(AddBufToQueue(out, &out->pending_queue, &b.block));
    EXPECT_EQ(TransferChannel(out), c.frames);
    EXPECT_EQ(queue_head(&out->played_queue), &b.block);
    // The ring frame directly behind the converted ones must still hold the fill; with 0 frames
    // that is frame 0.
    EXPECT_EQ(f.ring_word(out, static_cast<std::uint32_t>(c.frames)), kFill);
    // The unplayed count has to shrink to what was really converted. Left at the claimed 1000, the
    // block would wait for 900 frames that do not exist.
    EXPECT_EQ(b.block.frames_unplayed, c.frames) << "the block completes once its data is played";
    // Eight frames beyond the data, so that the block with 0 frames also sees a pass in which
    // something was played.
    f.SetPlay(kGroupAnalog, static_cast<std::uint32_t>(c.frames) + 8);
    f.pass();
    EXPECT_EQ(f.notifications().size(), 1u);
  }
}

// The room is the header's length less what is already recorded, and the real data limits it
// further. With 2000 recorded of 1000 there is no room, and an unsigned difference must not turn
// into a huge one. In each case the block completes and reports the header's whole length.
TEST(TransferEngine, ARecordBlockTakesNoMoreThanItsRoomAndItsData) {
  struct Case {
    const char* what;
    std::uint32_t header_bytes;
    std::uint32_t already_recorded;
    std::uint32_t block_align;
    std::uint32_t data_bytes;
    std::uint32_t frames_written;
    std::uint32_t recorded_after;
  };
  const Case cases[] = {
      {"more recorded than the length", 1000, 2000, 4, 1000, 0, 1000},
      {"a length beyond the data", 4000, 0, 4, 400, 100, 4000},
      {"block align 0", 1000, 0, 0, 1000, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardFixture f;
    DevStruc* in = recording_input(f);
    // recording_input opens the input with a block align of 4, so the case's value has to be set
    // afterwards.
    in->block_align = c.block_align;
    ClientBuffer b(c.header_bytes, c.data_bytes);
    std::fill(b.data.begin(), b.data.end(), 0xEE);
    b.header.BytesRecorded = c.already_recorded;
    b.block.header_copy = &b.header;
    b.block.data_start = b.block.data_pointer = b.data.data();
    b.block.data_length = c.data_bytes;
    ASSERT_TRUE(AddBufToQueue(in, &in->pending_queue, &b.block));
    f.SetRecord(kGroupAnalog, 600);
    f.pass();
    ASSERT_EQ(f.notifications().size(), 1u);
    EXPECT_EQ(b.header.BytesRecorded, c.recorded_after);
    // The data pointer moves by whole frames actually written, 100 * 4 = 400 bytes in the second
    // case, and not by the number of bytes reported.
    EXPECT_EQ(b.block.data_pointer - b.data.data(), static_cast<std::ptrdiff_t>(c.frames_written * 4));
    if (c.frames_written > 0) {
      EXPECT_EQ(host_word(b, c.frames_written - 1), frame16(c.frames_written - 1));
    } else {
      // With no frame written, the first byte must still be the marker.
      EXPECT_EQ(b.data[0], 0xEE);
    }
  }
}

}  // namespace
}  // namespace zel44::core
