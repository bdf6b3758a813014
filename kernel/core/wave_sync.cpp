#include "kernel/core/wave_sync.h"

#include "kernel/core/group_control.h"

namespace zel44::core {

namespace {

bool joins(const CardStruc* card) { return card->operational != 0 && card->CardSync != 0; }

DevStruc* first_of_direction(const CardStruc* card, const DevStruc* like) {
  const GroupStruc* group = card->groups[like->group->index];
  if (group == nullptr) {
    return nullptr;
  }
  return like->direction == kDirectionInput ? group->inputs[0] : group->outputs[0];
}

// Play and record start together only while neither engine runs: a start
// never restarts a running engine, the waiting direction then starts alone.
bool both_pending(const GroupStruc* group) {
  return group->GroupSync != 0 && group->record_start_pending != 0 && group->play_start_pending != 0 &&
         group->playing == 0 && group->recording == 0;
}

// Every open input records from now on. One that was not running yet joins
// the group's recording where it stands, as a start outside RecSync places it.
// The caller holds the group lock.
void mark_inputs_running(GroupStruc* group) {
  const bool continues = group->recording != 0 || group->record_stopped != 0;
  for (std::uint32_t i = 0; i < group->input_count; ++i) {
    DevStruc* input = group->inputs[i];
    if (input->open == 0) {
      continue;
    }
    SpinLockHold hold(&input->transfer_lock);
    if (input->running == 0 && continues) {
      input->write_pointer = input->ring_base + group->record_position * group->bytes_per_frame;
      input->transfer_count = 0;
    }
    input->running = 1;
    input->paused = 0;
  }
}

// The play pass reads the outputs' marks under their transfer locks.
void clear_outputs_paused(GroupStruc* group) {
  for (std::uint32_t i = 0; i < group->output_count; ++i) {
    DevStruc* output = group->outputs[i];
    if (output->open != 0) {
      SpinLockHold hold(&output->transfer_lock);
      output->paused = 0;
    }
  }
}

// The group's playback or recording was reset. Outputs keep their queued
// buffers, but their rings start again with the hardware position: what a
// ring still held would otherwise be heard from the next start on, and the
// next prefill silences it.
void clear_running(GroupStruc* group, std::uint8_t direction) {
  const std::uint32_t count = direction == kDirectionInput ? group->input_count : group->output_count;
  DevStruc* const* devices = direction == kDirectionInput ? group->inputs : group->outputs;
  for (std::uint32_t i = 0; i < count; ++i) {
    DevStruc* device = devices[i];
    if (direction == kDirectionInput) {
      device->running = 0;
      device->paused = 0;
      continue;
    }
    SpinLockHold hold(&device->transfer_lock);
    device->running = 0;
    out_rewind_ring(device);
  }
}

// The device's card is joined to another: its own CardSync joins it to the
// next card, the previous card's joins it to that one.
bool in_chain(const CardStruc* card) {
  return card->CardSync != 0 || (card->previous_card != nullptr && joins(card->previous_card));
}

// On a card of a chain the step runs over the chain, else on the device's own
// group.
void over_chain_or_own(DevStruc* device, SyncStep step) {
  if (in_chain(device->header.card)) {
    ForEachSyncedCard(device, step);
  } else {
    step(device);
  }
}

}  // namespace

void ForEachSyncedCard(DevStruc* device, SyncStep step) {
  CardStruc* card = device->header.card;
  while (card->previous_card != nullptr && joins(card->previous_card)) {
    card = card->previous_card;
  }
  for (;;) {
    DevStruc* first = first_of_direction(card, device);
    if (first != nullptr) {
      step(first);
    }
    CardStruc* next = card->next_card;
    if (next == nullptr || next->operational == 0 || card->CardSync == 0) {
      return;
    }
    card = next;
  }
}

// Both steps change what the record pass reads under the group lock: each
// takes the lock of the group it acts on.
void MarkSyncStart(DevStruc* device) {
  GroupStruc* group = device->group;
  SpinLockHold hold(&group->group_lock);
  if (both_pending(group)) {
    clear_outputs_paused(group);
    mark_inputs_running(group);
  } else if (device->direction == kDirectionInput) {
    if (group->record_start_pending != 0) {
      mark_inputs_running(group);
    }
  } else {
    clear_outputs_paused(group);
  }
}

void RunSyncStart(DevStruc* device) {
  GroupStruc* group = device->group;
  SpinLockHold hold(&group->group_lock);
  if (both_pending(group)) {
    inpoutStart(group);
    group->record_start_pending = 0;
    group->play_start_pending = 0;
  } else if (device->direction == kDirectionInput) {
    if (group->record_start_pending != 0) {
      inpStart(group);
      group->record_start_pending = 0;
    }
  } else {
    outStart(group);
    group->play_start_pending = 0;
  }
}

void SyncStart(DevStruc* device) {
  over_chain_or_own(device, MarkSyncStart);
  over_chain_or_own(device, RunSyncStart);
}

void ResetGroupOnCard(DevStruc* device) {
  GroupStruc* group = device->group;
  const bool play_active = group->playing != 0 || group->play_paused != 0;
  const bool record_active = group->recording != 0 || group->record_stopped != 0;
  if (group->GroupSync != 0 && play_active && record_active) {
    inpoutReset(group);
    clear_running(group, kDirectionOutput);
    clear_running(group, kDirectionInput);
  } else if (device->direction == kDirectionInput) {
    if (record_active) {
      inpReset(group);
      clear_running(group, kDirectionInput);
    }
  } else if (play_active) {
    outReset(group);
    clear_running(group, kDirectionOutput);
  }
}

void SyncReset(DevStruc* device) { over_chain_or_own(device, ResetGroupOnCard); }

void pause_group_on_card(DevStruc* device) { outPause(device->group); }

void MarkOutputsPaused(DevStruc* device) {
  GroupStruc* group = device->group;
  for (std::uint32_t i = 0; i < group->output_count; ++i) {
    DevStruc* output = group->outputs[i];
    if (output->open == 0 || output->paused != 0) {
      continue;
    }
    {
      SpinLockHold hold(&output->transfer_lock);
      output->paused = 1;
    }
    if (group->play_start_pending == 0 && queue_head(&output->pending_queue) != nullptr) {
      group->play_start_pending = 1;
    }
  }
}

void SyncPause(DevStruc* device) {
  over_chain_or_own(device, pause_group_on_card);
  over_chain_or_own(device, MarkOutputsPaused);
}

void stop_group_on_card(DevStruc* device) { inpStop(device->group); }

void SyncStop(DevStruc* device) {
  if (device->group->recording == 0) {
    return;
  }
  over_chain_or_own(device, stop_group_on_card);
}

}  // namespace zel44::core
