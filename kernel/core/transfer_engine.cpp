#include "kernel/core/transfer_engine.h"

#include <atomic>

#include "kernel/core/card_init.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/dc_removal.h"
#include "kernel/core/level_meter.h"

namespace zel44::core {
namespace {

// An output placed into a playing group starts this far ahead of the hardware.
constexpr std::uint32_t kLateStartLead = 128;

std::int64_t min(std::int64_t a, std::int64_t b) { return a < b ? a : b; }

// Bytes of client data the block holds behind its data pointer.
std::uint64_t data_bytes_left(const QueuedBuffer* block) {
  const auto used = static_cast<std::uint64_t>(block->data_pointer - block->data_start);
  return used < block->data_length ? block->data_length - used : 0;
}

// Whatever the header copy claims, an output block converts no more frames than
// its data holds behind the data pointer; a count that came in negative counts
// as what the data holds. The frames not to be played leave the unplayed count
// with them, so that the block still completes when its last real frame is heard.
void bound_to_data(QueuedBuffer* block, std::uint32_t block_align) {
  const std::uint64_t bytes = data_bytes_left(block);
  if (block->frames_left >= 0 &&
      static_cast<std::uint64_t>(block->frames_left) * block_align <= bytes) {
    return;
  }
  const std::int64_t held = block_align == 0 ? 0 : static_cast<std::int64_t>(bytes / block_align);
  const std::int64_t cut = static_cast<std::int64_t>(block->frames_left) - held;
  block->frames_unplayed = static_cast<std::int32_t>(block->frames_unplayed - cut);
  block->frames_left = static_cast<std::int32_t>(held);
}

// Whole frames a record block can still take, never below 0 and never beyond its
// data; a block align of 0 holds no frame. Only whether it takes more than
// `wanted` matters beyond that, so the division is left to the pass that fills it.
std::int64_t record_room(const QueuedBuffer* block, std::uint32_t block_align, std::int32_t wanted) {
  if (block_align == 0) {
    return 0;
  }
  const TKernelWaveHeader* header = block->header_copy;
  std::int64_t bytes = static_cast<std::int64_t>(header->BufferLength) - static_cast<std::int64_t>(header->BytesRecorded);
  bytes = min(bytes, static_cast<std::int64_t>(data_bytes_left(block)));
  if (bytes <= 0) {
    return 0;
  }
  if (bytes >= (static_cast<std::int64_t>(wanted) + 1) * block_align) {
    return static_cast<std::int64_t>(wanted) + 1;
  }
  return bytes / block_align;
}

void charge_played(DevStruc* output, QueuedBuffer* block, std::int32_t frames) {
  MeterPlayed(output, block, frames);
  block->frames_played += frames;
  block->frames_unplayed -= frames;
}

// One play-side pass over the group's outputs; the group plays. It takes
// each output's transfer lock, and no group lock.
void play_pass(GroupStruc* group) {
  group->play_counter = GetPlayCounter(group);
  std::atomic_ref<std::uint32_t> base(group->play_counter_base);
  const std::uint32_t played = (group->play_counter - base.load(std::memory_order_relaxed)) & group->frame_mask;
  group->frames_played = played;
  if (played == 0) {
    return;
  }
  for (std::uint32_t i = 0; i < group->output_count; ++i) {
    DevStruc* output = group->outputs[i];
    SpinLockHold hold(&output->transfer_lock);
    if (output->running != 0 && output->paused == 0) {
      AdvancePlayed(output, static_cast<std::int32_t>(played));
      output->position += played;
      if (nothing_written(output)) {
        // Nothing written since the open or reset: the output starts while its
        // group already plays, so it goes in a little ahead of the hardware.
        output->write_pointer = output->ring_base +
                                ((group->play_counter + kLateStartLead) & group->frame_mask) * group->bytes_per_frame;
        output->transfer_count = static_cast<std::int32_t>(group->ring_frames - kLateStartLead);
      } else {
        // A ring that has become completely free counts 0 here.
        output->transfer_count =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(output->transfer_count) + played) & group->frame_mask);
      }
      TransferChannel(output);
    } else if (std::atomic_ref<std::uint32_t>(group->PlaySync).load(std::memory_order_relaxed) == 0) {
      TransferSilence(output, &output->silence_pointer, static_cast<std::int32_t>(played));
    }
  }
  base.store(group->play_counter, std::memory_order_relaxed);
  group->frames_played = 0;
}

// The pass count is odd from before the pass looks whether the group plays
// until it has moved everything: a position read between the outputs' advance
// and the base's move would count the same frames twice, so it reads again;
// and a request that stops the group waits for a pass under way (it sees the
// odd count, or the pass sees the group stopped) before it rewinds or
// restarts what the pass moves.
void play_side(GroupStruc* group) {
  std::atomic_ref<std::uint32_t> pass(group->play_pass);
  pass.fetch_add(1, std::memory_order_seq_cst);
  if (std::atomic_ref<std::uint32_t>(group->playing).load(std::memory_order_seq_cst) != 0) {
    play_pass(group);
  }
  pass.fetch_add(1, std::memory_order_release);
}

// One record-side pass over the group's inputs; with `clients` the group
// records (the caller holds the group lock), else it only meters.
void record_pass(GroupStruc* group, bool clients) {
  const std::uint32_t counter = GetRecordCounter(group);
  group->record_counter = counter;
  const std::uint32_t recorded = (counter - group->record_position) & group->frame_mask;
  group->frames_recorded = recorded;
  const std::uint32_t n = (counter - group->record_counter_base) & group->frame_mask;
  if (n == 0) {
    return;
  }
  for (std::uint32_t i = 0; i < group->input_count; ++i) {
    DevStruc* input = group->inputs[i];
    if (!clients) {
      MeterIdleInput(input, n);
      continue;
    }
    SpinLockHold hold(&input->transfer_lock);
    if (input->running != 0 && input->paused == 0) {
      input->position += n;
      input->transfer_count =
          static_cast<std::int32_t>((static_cast<std::uint32_t>(input->transfer_count) + recorded) & group->frame_mask);
      TransferChannel(input);
    } else {
      MeterIdleInput(input, n);
    }
  }
  group->record_position = (group->record_position + recorded) & group->frame_mask;
  group->record_counter_base = counter;
}

// The record position and its counter base are moved here and by the input
// requests, and both under the group lock, also when the pass only meters.
void record_side(GroupStruc* group) {
  if (std::atomic_ref<std::uint32_t>(group->recording).load(std::memory_order_acquire) == 0 &&
      std::atomic_ref<std::uint32_t>(group->input_meter_count).load(std::memory_order_relaxed) == 0) {
    return;
  }
  SpinLockHold hold(&group->group_lock);
  if (group->recording != 0) {
    record_pass(group, true);
  } else if (group->input_meter_count > 0) {
    record_pass(group, false);
  }
}

}  // namespace

void DataTransfer(CardStruc* card) {
  hws_OnInterrupt(card);
  for (GroupStruc* group : card->groups) {
    // A bitstream switch clears the flag from a request on another processor.
    if (group == nullptr || std::atomic_ref<std::uint32_t>(group->active).load(std::memory_order_acquire) == 0) {
      continue;
    }
    // The play engine is started and stopped by requests on another processor
    // (the play side looks again once its pass count is odd).
    if (std::atomic_ref<std::uint32_t>(group->playing).load(std::memory_order_acquire) != 0) {
      play_side(group);
    }
    record_side(group);
  }
}

bool nothing_written(const DevStruc* output) {
  return output->transfer_count == static_cast<std::int32_t>(output->group->ring_frames) &&
         output->write_pointer == output->ring_base;
}

std::int32_t TransferChannel(DevStruc* device) {
  return device->transfer_routine != nullptr ? device->transfer_routine(device) : 0;
}

void TransferSilence(DevStruc* device, std::uint8_t** ring_cell, std::int32_t frames) {
  GroupStruc* group = device->group;
  if (frames > 0 && group->silence_writer != nullptr) {
    // A copy of the card's zero block: the writer advances it, the card's own
    // reference stays.
    std::uint8_t* zeros = group->card->silence_scratch;
    group->silence_writer(zeros, *ring_cell, device->ring_base, static_cast<std::uint32_t>(frames));
  }
}

void FillUpGroupSilence(GroupStruc* group) {
  for (std::uint32_t i = 0; i < group->output_count; ++i) {
    DevStruc* output = group->outputs[i];
    SpinLockHold hold(&output->transfer_lock);
    if (output->filled == 0) {
      const std::int32_t frames =
          output->running != 0 ? output->transfer_count : static_cast<std::int32_t>(group->ring_frames);
      TransferSilence(output, &output->silence_pointer, frames);
      output->filled = 1;
    }
  }
}

std::int32_t TransToCard(DevStruc* output) {
  std::int32_t taken = 0;
  for (;;) {
    QueuedBuffer* block = queue_head(&output->pending_queue);
    if (block == nullptr) {
      UnderrunSilence(output);
      return taken;
    }
    if (output->transfer_count <= 0) {
      return taken;
    }
    bound_to_data(block, output->block_align);
    if (output->transfer_count < block->frames_left) {
      const std::int32_t n = output->transfer_count;
      output->converter(block->data_pointer, output->write_pointer, output->ring_base, static_cast<std::uint32_t>(n));
      output->silence_pointer = output->write_pointer;
      block->frames_left -= n;
      taken += n;
      output->transfer_count = 0;
      return taken;
    }
    const std::int32_t n = block->frames_left;
    output->converter(block->data_pointer, output->write_pointer, output->ring_base, static_cast<std::uint32_t>(n));
    output->silence_pointer = output->write_pointer;
    output->transfer_count -= n;
    taken += n;
    MoveToPlayedQueue(output);
    // With frames still owed the loop goes on, so a pass that runs out of blocks
    // ends with underrun silence behind the last data.
    if (output->transfer_count <= 0) {
      return taken;
    }
  }
}

void UnderrunSilence(DevStruc* output) {
  const std::int64_t frames = min(output->transfer_count, output->group->frames_played);
  TransferSilence(output, &output->silence_pointer, static_cast<std::int32_t>(frames));
}

void AdvancePlayed(DevStruc* output, std::int32_t frames) {
  for (;;) {
    QueuedBuffer* block = queue_head(&output->played_queue);
    if (block == nullptr) {
      // The current buffer, partly converted, is never completed from the
      // pending queue; its count may fall below 0 until it has moved.
      block = queue_head(&output->pending_queue);
      if (block != nullptr) {
        charge_played(output, block, frames);
      }
      return;
    }
    charge_played(output, block, frames);
    if (block->frames_unplayed > 0) {
      return;
    }
    // The frames beyond the block's end belong to the next one. Read before the
    // completion: from then on the block is the client's again.
    const std::int32_t surplus = -block->frames_unplayed;
    RemoveBufFromQueue(output, &output->played_queue, 0);
    frames = surplus;
  }
}

void MeterPlayed(DevStruc* output, QueuedBuffer* block, std::int32_t frames) {
  const std::uint32_t align = output->block_align;
  // Meters on outputs are switched by requests while the pass plays.
  if (std::atomic_ref<std::uint32_t>(output->group->output_meter_count).load(std::memory_order_relaxed) == 0 ||
      output->peak_finder == nullptr || align == 0) {
    return;
  }
  std::int64_t n = min(frames, block->frames_unplayed);
  // Never beyond the block's data, whatever its header said.
  if ((static_cast<std::int64_t>(block->frames_played) + n) * align > block->data_length) {
    n = static_cast<std::int64_t>(block->data_length / align) - block->frames_played;
  }
  if (n <= 0) {
    return;
  }
  output->peak_finder(output, block->data_start + static_cast<std::int64_t>(block->frames_played) * align,
                      static_cast<std::int32_t>(n));
}

std::int32_t TransFromCard(DevStruc* input) {
  GroupStruc* group = input->group;
  for (;;) {
    QueuedBuffer* block = queue_head(&input->pending_queue);
    if (block == nullptr || input->transfer_count <= 0) {
      return 0;
    }
    const std::int64_t room = record_room(block, input->block_align, input->transfer_count);
    const bool stays_current = room > input->transfer_count;
    const std::int32_t k = stays_current ? input->transfer_count : static_cast<std::int32_t>(room);
    std::uint8_t* start = block->data_pointer;
    input->converter(input->write_pointer, block->data_pointer, input->ring_base, static_cast<std::uint32_t>(k));
    if (group->RemoveDc != 0 && input->dc_finder != nullptr && input->dc_remover != nullptr &&
        input->dc_state != nullptr) {
      input->dc_finder(input, start, k);
      input->dc_remover(input->dc_state->left_estimate, input->dc_state->right_estimate, start, k);
    }
    if (group->input_meter_count > 0 && input->peak_finder != nullptr) {
      input->peak_finder(input, start, k);
    }
    if (stays_current) {
      block->header_copy->BytesRecorded += static_cast<std::uint32_t>(k) * input->block_align;
      input->transfer_count = 0;
      return 0;
    }
    // Full: the whole length counts as recorded, also when it is not a multiple
    // of the block align.
    block->header_copy->BytesRecorded = block->header_copy->BufferLength;
    input->transfer_count -= k;
    if (!inpNextBlock(input) || input->transfer_count <= 0) {
      return 0;
    }
  }
}

bool inpNextBlock(DevStruc* input) {
  RemoveBufFromQueue(input, &input->pending_queue, 0);
  return queue_head(&input->pending_queue) != nullptr;
}

void MeterIdleInput(DevStruc* input, std::uint32_t frames) {
  GroupStruc* group = input->group;
  if (group->input_meter_count == 0) {
    return;
  }
  // The newest frames: from the first one recorded since the previous pass.
  std::uint8_t* source = input->ring_base + (group->record_counter_base & group->frame_mask) * group->bytes_per_frame;
  std::uint8_t* scratch = group->card->meter_scratch;
  group->meter_reader(source, scratch, input->ring_base, frames);
  std::uint8_t* frames16 = group->card->meter_scratch;
  const auto n = static_cast<std::int32_t>(frames);
  // The set-configuration writes the word whole under the group lock, which
  // the record side holds here.
  if (std::atomic_ref<std::uint32_t>(group->RemoveDc).load(std::memory_order_relaxed) != 0 &&
      input->dc_state != nullptr) {
    FindDc16BitStereo(input, frames16, n);
    RemoveDc16BitStereo(input->dc_state->left_estimate, input->dc_state->right_estimate, frames16, n);
  }
  FindPeak16BitStereo(input, frames16, n);
}

}  // namespace zel44::core
