#include "kernel/core/group_control.h"

#include <atomic>

#include "kernel/core/card_bringup.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/converter_selection.h"
#include "kernel/core/group_handlers.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/sample_converters.h"
#include "kernel/core/transfer_engine.h"

namespace zel44::core {

namespace {

// The transfer pass on another processor reads whether the group plays and
// whether it records before it takes any lock of the requests'.
// A stop and a pass that begins at the same moment: either the pass sees the
// group stopped, or the stop sees the pass under way and waits for it
// (sequentially consistent on both sides).
void set_playing(GroupStruc* group, std::uint32_t playing) {
  std::atomic_ref<std::uint32_t>(group->playing).store(playing, std::memory_order_seq_cst);
}
void set_recording(GroupStruc* group, std::uint32_t recording) {
  std::atomic_ref<std::uint32_t>(group->recording).store(recording, std::memory_order_release);
}

// The pass reads the meter counts without a lock; a request is their only
// writer.
void set_meter_count(std::uint32_t& count, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(count).store(value, std::memory_order_relaxed);
}

// A play pass that read the group playing before a request stopped it moves
// the outputs' positions and rings and finally the base: the request waits
// for it to end before it rewinds or restarts what the pass moves. Passes
// that begin later see the group stopped and leave the play side alone.
void wait_for_play_pass(GroupStruc* group) {
  std::atomic_ref<std::uint32_t> pass(group->play_pass);
  while ((pass.load(std::memory_order_seq_cst) & 1) != 0) {
  }
}

void run(GroupHandler handler, GroupStruc* group) {
  if (handler != nullptr) {
    handler(group);
  }
}

// The play counter base is also written by the transfer pass on another
// processor; the pass count brackets each play pass (odd while one runs).
void set_play_base(GroupStruc* group, std::uint32_t base) {
  std::atomic_ref<std::uint32_t>(group->play_counter_base).store(base, std::memory_order_relaxed);
}

std::uint32_t output_position(DevStruc* output) {
  GroupStruc* group = output->group;
  std::atomic_ref<std::uint32_t> pass(group->play_pass);
  for (;;) {
    const std::uint32_t before = pass.load(std::memory_order_acquire);
    if ((before & 1) != 0) {
      continue;  // a pass is moving positions and the base right now
    }
    std::uint32_t position;
    bool moving;
    {
      SpinLockHold hold(&output->transfer_lock);
      position = output->position;
      moving = output->running != 0 && output->paused == 0;
    }
    if (!moving) {
      return position;
    }
    const std::uint32_t base = std::atomic_ref<std::uint32_t>(group->play_counter_base).load(std::memory_order_relaxed);
    const std::uint32_t counter = GetPlayCounter(group);
    // A read-modify-write keeps the reads above before the second look.
    if (pass.fetch_add(0, std::memory_order_acq_rel) == before) {
      return ((counter - base) & group->frame_mask) + position;
    }
  }
}

std::uint32_t input_position(DevStruc* input) {
  GroupStruc* group = input->group;
  SpinLockHold hold(&group->group_lock);
  if (input->running == 0 || input->paused != 0) {
    return input->position;
  }
  return ((GetRecordCounter(group) - group->record_counter_base) & group->frame_mask) + input->position;
}

// Turns one ring by `shift` bytes (whole words): the ring is read straight
// through from there, across its end, into the card's scratch (reads from the
// card need no bursts), and written back from its base through the group's
// ring writer, in the bursts with their discarded reads that every write into
// card memory keeps to.
void turn_ring(DevStruc* output, std::uint32_t shift) {
  constexpr std::uint32_t kWords = kRingBytes / 4;
  std::uint8_t* ring = output->ring_base + shift;
  std::uint8_t* scratch = output->header.card->ring_scratch;
  Copy16BitStereo_From16BitStereo(ring, scratch, output->ring_base, kWords);
  std::uint8_t* from = output->header.card->ring_scratch;
  ring = output->ring_base;
  output->group->ring_word_writer(from, ring, output->ring_base, kWords);
}

// Turns the ring of every open output of the group by `frames`: the frame
// there comes first, and the pointers into the ring move with their frames.
void turn_output_rings(GroupStruc* group, std::uint32_t frames) {
  const std::uint32_t ring_bytes = group->ring_frames * group->bytes_per_frame;
  const std::uint32_t shift = frames * group->bytes_per_frame;
  const auto moved = [&](DevStruc* output, std::uint8_t* pointer) {
    const auto offset = static_cast<std::uint32_t>(pointer - output->ring_base);
    return output->ring_base + (offset + ring_bytes - shift) % ring_bytes;
  };
  for (std::uint32_t i = 0; i < group->output_count; ++i) {
    DevStruc* output = group->outputs[i];
    SpinLockHold hold(&output->transfer_lock);
    if (output->open == 0 || nothing_written(output)) {
      continue;
    }
    turn_ring(output, shift);
    output->write_pointer = moved(output, output->write_pointer);
    output->silence_pointer = moved(output, output->silence_pointer);
  }
}

// Before a start that restarts the play position at 0. A paused group's
// outputs hold their data in the rings from the frame where the engine
// stopped on: the rings are turned so that this frame is the first the
// hardware plays, and the base the next pass counts from lies as far before 0
// as the frames played between the last pass and the pause, which that pass
// then still counts. A stopped group's rings start at their base: base 0.
// The base to set once the engine runs.
std::uint32_t prepare_restarted_play(GroupStruc* group) {
  if (group->play_paused == 0) {
    return 0;
  }
  const std::uint32_t stopped_at = GetPlayCounter(group);
  if (stopped_at != 0) {
    turn_output_rings(group, stopped_at);
  }
  const std::uint32_t base = std::atomic_ref<std::uint32_t>(group->play_counter_base).load(std::memory_order_relaxed);
  return (base - stopped_at) & group->frame_mask;
}

// The hardware's record position went back to 0: every input reads on from
// the ring's start, so that its write pointer and the counter agree again.
// The frames an input was still owed (a stop latched them for every running
// input) go into its buffers first. The caller holds the group lock.
void record_restarted(GroupStruc* group) {
  group->record_counter_base = 0;
  group->record_position = 0;
  for (std::uint32_t i = 0; i < group->input_count; ++i) {
    DevStruc* input = group->inputs[i];
    SpinLockHold hold(&input->transfer_lock);
    if (input->transfer_count > 0) {
      TransferChannel(input);
    }
    input->write_pointer = input->ring_base;
    input->transfer_count = 0;
  }
}

// The record engine runs for the meters alone only while the group neither
// records for a client nor is stopped: a stopped group keeps its counter for
// the start that continues it.
bool record_idle(const GroupStruc* group) { return group->recording == 0 && group->record_stopped == 0; }

}  // namespace

std::uint32_t GetPos(DevStruc* device) {
  return device->direction == kDirectionOutput ? output_position(device) : input_position(device);
}

void outStartPrepare(GroupStruc* group) { group->play_prepared = 1; }

void outStart(GroupStruc* group) {
  // Whatever start brings the engine to run consumes the waiting play start:
  // a mark left behind would make a later synchronised start restart it.
  group->play_start_pending = 0;
  if (group->playing != 0) {
    return;
  }
  const bool restarts = start_restarts_position(group, kDirectionOutput);
  const std::uint32_t restarted_base = restarts ? prepare_restarted_play(group) : 0;
  run(group->handlers.EnablePlay, group);
  if (restarts) {
    set_play_base(group, restarted_base);
  }
  group->play_paused = 0;
  set_playing(group, 1);
}

void outPause(GroupStruc* group) {
  if (group->playing == 0) {
    return;
  }
  run(group->handlers.DisablePlay, group);
  group->play_paused = 1;
  set_playing(group, 0);
  wait_for_play_pass(group);
}

void outReset(GroupStruc* group) {
  group->play_prepared = 0;
  run(group->handlers.DisablePlay, group);
  group->play_paused = 0;
  set_playing(group, 0);
  wait_for_play_pass(group);
  run(group->reset_handlers.ResetOutDevs, group);
  set_play_base(group, 0);
}

// Metering may already have the record engine running, so it is stopped to let the recording start
// afresh. The flag makes a repeated call harmless and keeps inpEnableLeveling from starting the
// engine again in between.
void inpStartPrepare(GroupStruc* group) {
  if (group->record_prepared == 0) {
    inpStopLeveling(group);
    group->record_prepared = 1;
  }
}

void inpStartUnPrepare(GroupStruc* group) {
  group->record_prepared = 0;
  inpRestartLeveling(group);
}

void inpStart(GroupStruc* group) {
  group->record_start_pending = 0;  // consumed, as the play start by outStart
  if (group->recording != 0) {
    return;
  }
  if (start_restarts_position(group, kDirectionInput)) {
    record_restarted(group);
  }
  run(group->handlers.EnableRecord, group);
  group->record_stopped = 0;
  set_recording(group, 1);
}

void inpStop(GroupStruc* group) {
  run(group->handlers.DisableRecord, group);
  set_recording(group, 0);
  if (group->RecSync != 0) {
    LatchRecordPos(group);
  }
  group->record_prepared = 0;
  group->record_stopped = 1;
}

void inpReset(GroupStruc* group) {
  if (group->record_stopped == 0) {
    inpStop(group);
  }
  run(group->reset_handlers.ResetInpDevs, group);
  record_restarted(group);
  group->record_stopped = 0;
}

void inpoutStart(GroupStruc* group) {
  group->play_start_pending = 0;
  group->record_start_pending = 0;
  const bool play_restarts = sync_start_restarts_play(group);
  const std::uint32_t restarted_base = play_restarts ? prepare_restarted_play(group) : 0;
  if (sync_start_restarts_record(group)) {
    record_restarted(group);
  }
  if (play_restarts) {
    set_play_base(group, restarted_base);
  }
  group->record_stopped = 0;
  group->play_paused = 0;
  run(group->handlers.EnableRecAndPlay, group);
  // The pass serves the engines only once they run from their new positions.
  set_recording(group, 1);
  set_playing(group, 1);
}

void inpoutReset(GroupStruc* group) {
  group->play_prepared = 0;
  run(group->handlers.DisableRecAndPlay, group);
  set_playing(group, 0);
  wait_for_play_pass(group);
  if (group->record_stopped == 0) {
    LatchRecordPos(group);
  }
  run(group->reset_handlers.ResetDevGroup, group);
  set_play_base(group, 0);
  record_restarted(group);
  set_recording(group, 0);
  group->record_prepared = 0;
  group->record_stopped = 0;
  group->play_paused = 0;
}

Status inpEnableLeveling(GroupStruc* group) {
  if (group->input_meter_count == 0) {
    // Entering the input for metering may load a bitstream: no lock held.
    const Status entered = hws_EnterDevice(group->inputs[0]);
    if (entered != STATUS_OK) {
      return entered;
    }
  }
  // The meter-only pass runs under the group lock.
  SpinLockHold hold(&group->group_lock);
  if (group->input_meter_count == 0 && group->recording == 0 && group->record_prepared == 0) {
    run(group->handlers.EnableRecord, group);
  }
  set_meter_count(group->input_meter_count, group->input_meter_count + 1);
  return STATUS_OK;
}

void inpDisableLeveling(GroupStruc* group) {
  {
    SpinLockHold hold(&group->group_lock);
    if (group->input_meter_count == 0) {
      return;
    }
    set_meter_count(group->input_meter_count, group->input_meter_count - 1);
    if (group->input_meter_count != 0) {
      return;
    }
    if (group->recording == 0) {
      run(group->handlers.DisableRecord, group);
      // A stopped group keeps its counter for the start that continues it.
      if (group->record_stopped == 0) {
        run(group->reset_handlers.ResetInpDevs, group);
        record_restarted(group);
      }
    }
  }
  hws_LeaveDevice(group->inputs[0]);
}

void inpStopLeveling(GroupStruc* group) {
  // Only an idle group's engine runs for the meters alone; a stopped or
  // recording group's counter is the time line of its clients' inputs.
  if (group->input_meter_count > 0 && record_idle(group)) {
    run(group->handlers.DisableRecord, group);
    run(group->reset_handlers.ResetInpDevs, group);
    record_restarted(group);
  }
}

void inpRestartLeveling(GroupStruc* group) {
  if (group->input_meter_count > 0) {
    run(group->handlers.EnableRecord, group);
  }
}

void outEnableLeveling(GroupStruc* group) { set_meter_count(group->output_meter_count, group->output_meter_count + 1); }

void outDisableLeveling(GroupStruc* group) {
  if (group->output_meter_count > 0) {
    set_meter_count(group->output_meter_count, group->output_meter_count - 1);
  }
}

// Frames since the last advance, modulo the ring: position 2040 and counter 16 give 24 under a
// mask of 2047. A full ring between two calls reads as 0, so advances must come more often than
// that.
std::uint32_t inpSamplesToCurrentPos(GroupStruc* group) {
  return (GetRecordCounter(group) - group->record_position) & group->frame_mask;
}

void advance_record_position(GroupStruc* group, std::uint32_t frames) {
  group->record_position = (group->record_position + frames) & group->frame_mask;
  group->record_counter_base = group->record_position;
}

void LatchRecordPos(GroupStruc* group) {
  const std::uint32_t n = inpSamplesToCurrentPos(group);
  group->frames_recorded = n;
  advance_record_position(group, n);
  for (std::uint32_t i = 0; i < group->input_count; ++i) {
    DevStruc* input = group->inputs[i];
    if (input->running != 0) {
      SpinLockHold hold(&input->transfer_lock);
      input->transfer_count =
          static_cast<std::int32_t>((static_cast<std::uint32_t>(input->transfer_count) + n) & group->frame_mask);
      input->position += n;
    }
  }
}

void out_rewind_ring(DevStruc* device) {
  device->write_pointer = device->ring_base;
  device->silence_pointer = device->ring_base;
  device->transfer_count = static_cast<std::int32_t>(device->group->ring_frames);
  device->filled = 0;
}

void outOpen(DevStruc* device, const TWaveOpenFormat* format) {
  GroupStruc* group = device->group;
  if (group->playing == 0 && group->play_paused == 0 && group->play_prepared == 0) {
    outReset(group);
  }
  {
    SpinLockHold hold(&device->transfer_lock);
    out_rewind_ring(device);
    device->transfer_routine = TransToCard;
  }
  hws_OnOpen(device, format);
}

void outClose(DevStruc* device) {
  {
    SpinLockHold hold(&device->transfer_lock);
    device->played_queue.head = nullptr;
    device->pending_queue.head = nullptr;
    // A local copy is passed by address, so ring_base itself cannot be moved. The whole ring is
    // silenced because the group's engine may play on for other outputs.
    std::uint8_t* ring = device->ring_base;
    TransferSilence(device, &ring, static_cast<std::int32_t>(device->group->ring_frames));
  }
  hws_OnClose(device);
}

void inpOpen(DevStruc* device, const TWaveOpenFormat* format) {
  GroupStruc* group = device->group;
  if (group->recording == 0 && group->record_stopped == 0 && group->record_prepared == 0) {
    SpinLockHold hold(&group->group_lock);  // the meters' pass may run
    inpReset(group);
  }
  device->transfer_routine = TransFromCard;
  hws_OnOpen(device, format);
}

void inpClose(DevStruc* device) { hws_OnClose(device); }

void inpReturnCurrentBlock(DevStruc* device) {
  SpinLockHold hold(&device->transfer_lock);
  TransferChannel(device);
  const QueuedBuffer* block = queue_head(&device->pending_queue);
  if (block != nullptr && block->header_copy != nullptr && block->header_copy->BytesRecorded != 0) {
    static_cast<void>(inpNextBlock(device));
  }
  device->transfer_count = 0;
}

}  // namespace zel44::core
