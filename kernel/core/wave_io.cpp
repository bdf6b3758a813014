/*
 * Turns requests for one wave device into changes of its marks, its clock source and its group's
 * shared engine. An open settles the rate of the clock source and raises the open counts; a close
 * resets the device, lowers the counts and puts a rate back. Outside PlaySync and RecSync,
 * running_outputs and running_inputs tell when the last active device lets the engine pause, stop
 * or reset; in those modes the wave_sync steps act on the whole group instead. Where both locks
 * are held, the group lock is taken before the device's transfer lock. Level meters work apart
 * from streams, through slots reached by handles.
 */
#include "kernel/core/wave_io.h"

#include <atomic>
#include <cstring>

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_bringup.h"
#include "kernel/core/clock_sources.h"
#include "kernel/core/group_control.h"
#include "kernel/core/kernel_strings.h"
#include "kernel/core/level_meter.h"
#include "kernel/core/transfer_engine.h"
#include "kernel/core/wave_sync.h"
#include "shared/dev_caps.h"

namespace zel44::core {

namespace {

// These are mute values for monSetMute, so "on" is the zero: the monitor is heard when nothing is
// muted.
constexpr std::uint32_t kMonitorOn = 0;
constexpr std::uint32_t kMonitorOff = 0x00010001;
constexpr std::uint32_t kAutomatic = 1;

// Four bits per rate, one for each pairing of 8 or 16 bits with mono or stereo, as in the
// WAVE_FORMAT_ masks. The three masks share no bit, so adding them equals an OR.
constexpr std::uint32_t kFormats11k = 0x00F;
constexpr std::uint32_t kFormats22k = 0x0F0;
constexpr std::uint32_t kFormats44k = 0xF00;

// A level handle: the device's card, group, direction and index above the
// slot number + 1, so that it is never 0 and names one slot of one device.
std::uint32_t device_code(const DevStruc* device) {
  // Card 1, group 2, direction 1, index 3 gives 0x10000 + 0x2000 + 0x800 + 0x300 = 0x12B00. The
  // low byte stays free for the slot. An index above 7 would lose its upper bits, and a group
  // index above 15 would run into the card bits.
  return (device->header.card->number & 0xFF) << 16 | std::uint32_t{device->group->index} << 12 |
         std::uint32_t{device->direction} << 11 | (device->index & 0x7) << 8;
}

std::uint32_t level_handle(const DevStruc* device, int slot) {
  return device_code(device) | static_cast<std::uint32_t>(slot + 1);
}

// The in-use slot the handle names on this device, or null.
LevelSlot* slot_of(DevStruc* device, std::uint32_t handle) {
  const std::uint32_t slot = handle & 0xFF;
  // Handles come from callers, so everything above the low byte must match this device exactly,
  // and the slot is range-checked before it indexes the array. Handle 0 fails here because slot
  // numbers start at 1.
  if ((handle & ~0xFFu) != device_code(device) || slot < 1 || slot > kLevelSlots) {
    return nullptr;
  }
  LevelSlot* s = &device->level_slots[slot - 1];
  // A handle kept after its slot was disabled yields null until the slot is enabled again; from
  // then on the same number names the new use.
  return s->in_use != 0 ? s : nullptr;
}

bool is_output(const DevStruc* device) { return device->direction == kDirectionOutput; }

// Shared by the format query and the open. Frame size is not part of it: WIO_Open checks
// BlockAlign itself.
bool format_fits_group(const GroupStruc* group, const TWaveOpenFormat* format) {
  return format->FormatTag == WAVE_FORMAT_PCM && format->BytesPerSample >= group->min_bytes_per_sample &&
         format->BytesPerSample <= group->max_bytes_per_sample && (format->Channels == 1 || format->Channels == 2);
}

void choose_peak_finder(DevStruc* device, const TWaveOpenFormat* format) {
  static constexpr SampleScanner kMono[3] = {FindPeak8BitMono, FindPeak16BitMono, FindPeak24BitMono};
  static constexpr SampleScanner kStereo[3] = {FindPeak8BitStereo, FindPeak16BitStereo, FindPeak24BitStereo};
  const std::uint32_t bytes = format->BytesPerSample;
  // The sample size indexes the tables as bytes - 1, so anything outside 1 to 3 must leave before
  // that. The device then keeps the peak finder it had.
  if (bytes < 1 || bytes > 3) {
    return;
  }
  if (format->Channels == 1) {
    device->peak_finder = kMono[bytes - 1];
  } else if (format->Channels == 2) {
    device->peak_finder = kStereo[bytes - 1];
  }
}

// Rewinds the ring and clears the marks in one hold of the transfer lock, so a transfer pass under
// that lock sees them change together. The queues are emptied after the lock is released.
void ResetOutDevice(DevStruc* device) {
  {
    SpinLockHold hold(&device->transfer_lock);
    out_rewind_ring(device);
    device->paused = 0;
    device->running = 0;
    device->position = 0;
  }
  ClearQueue(device, &device->played_queue);
  ClearQueue(device, &device->pending_queue);
}

void ResetInpDevice(DevStruc* device) {
  // The current block is returned while transfer_count and write_pointer still describe it; the
  // zeroing below would lose that state. This call and ClearQueue both run outside the transfer
  // lock.
  inpReturnCurrentBlock(device);
  {
    SpinLockHold hold(&device->transfer_lock);
    device->write_pointer = device->ring_base;
    device->transfer_count = 0;
    device->position = 0;
    device->running = 0;
    device->paused = 0;
  }
  ClearQueue(device, &device->pending_queue);
}

// A prepared or stopped recording counts as busy too. Meters are not covered, so WI_Reset tests
// input_meter_count beside it.
bool group_idle(const GroupStruc* group) {
  return group->recording == 0 && group->record_stopped == 0 && group->record_prepared == 0;
}

// Recomputes the pending mark from all inputs of the group after one of them was reset, so another
// input that has buffers queued or is running keeps the start pending. When none is left and
// nothing records, the preparation is undone. WI_Reset calls it with the group lock held.
void UpdateInputPending(GroupStruc* group) {
  bool pending = false;
  for (std::uint32_t i = 0; i < group->input_count; ++i) {
    DevStruc* input = group->inputs[i];
    if (queue_head(&input->pending_queue) != nullptr || input->running != 0) {
      pending = true;
    }
  }
  group->record_start_pending = pending ? 1 : 0;
  if (!pending && group->recording == 0) {
    inpStartUnPrepare(group);
  }
}

void switch_monitor(DevStruc* device, std::uint32_t value) { monSetMute(device, value, kAutomatic); }

}  // namespace

std::uint32_t WIO_CheckSampleRate(DevStruc* device, std::uint32_t rate) {
  const GroupStruc* group = device->group;
  const ClockSourceStruc* source = device->clock_source;
  if (rate < group->min_rate || rate > group->max_rate || source == nullptr) {
    return 0;
  }
  // With a synced source any rate within the group's range passes, and its rate list and range are
  // not consulted. WIO_Open still compares the request with the nominal rate.
  if (source->synced != 0) {
    return 1;
  }
  // A rate list takes precedence over the range: with 44100 and 48000 listed, 46000 is refused
  // even if it lies between min_rate and max_rate. The kMaxSourceRates bound keeps the loop within
  // that limit whatever rate_count says.
  if (source->rate_count > 0) {
    for (std::uint32_t i = 0; i < source->rate_count && i < kMaxSourceRates; ++i) {
      if (source->rate_list[i] == rate) {
        return 1;
      }
    }
    return 0;
  }
  return rate >= source->min_rate && rate <= source->max_rate ? 1 : 0;
}

std::uint32_t WIO_CheckFormat(DevStruc* device, const TWaveOpenFormat* format) {
  if (format->ControlOnly != 0) {
    return 1;
  }
  return format_fits_group(device->group, format) && WIO_CheckSampleRate(device, format->Rate) != 0 ? 1 : 0;
}

void WIO_GetDevCaps(DevStruc* device, void* destination, std::uint32_t length) {
  if (destination == nullptr) {
    return;
  }
  const GroupCapsEntry& entry = GlobCaps.GlobGroupCaps[device->group->index];
  // A local copy: the changes below depend on this device's current clock source and must not
  // reach the shared table.
  DevCapsRecord caps = GlobCaps.Records[is_output(device) ? entry.OutputCaps : entry.InputCaps];
  const ClockSourceStruc* source = device->clock_source;
  if (source != nullptr && source->continuous != 0) {
    caps.Support |= WAVECAPS_PITCH;
  } else {
    caps.Support &= ~WAVECAPS_PITCH;
  }
  caps.Support |= WAVECAPS_SAMPLEACCURATE;
  // Rebuilt from the rates the device takes at this moment, so the answer can change with the
  // clock source. If all three rates pass, the sum is 0xFFF.
  caps.Formats = 0;
  if (WIO_CheckSampleRate(device, 11025) != 0) {
    caps.Formats += kFormats11k;
  }
  if (WIO_CheckSampleRate(device, 22050) != 0) {
    caps.Formats += kFormats22k;
  }
  if (WIO_CheckSampleRate(device, 44100) != 0) {
    caps.Formats += kFormats44k;
  }
  StrToWideChars(device->name.bytes, caps.Name);
  // A shorter length gets a truncated record; a longer one gets the record and nothing beyond it.
  std::memcpy(destination, &caps, length < sizeof caps ? length : sizeof caps);
}

Status WIO_Open(DevStruc* device, const TWaveOpenFormat* format, std::uint32_t* rate_out) {
  if (format->ControlOnly != 0) {
    return STATUS_OK;
  }
  if (device->open != 0) {
    return ERR_ALREADY_OPEN;
  }
  // Any program can send an open: a format the group has no converter for,
  // or frames smaller than their samples, would leave the device without a
  // converter or make it run past the client's buffers.
  if (!format_fits_group(device->group, format) || format->BlockAlign < format->Channels * format->BytesPerSample) {
    return ERR_IO;
  }
  ClockSourceStruc* source = device->clock_source;
  if (source == nullptr) {
    return ERR_NO_CARD;  // the card never came up: no clock reaches the device
  }
  const Status entered = hws_EnterDevice(device);
  if (entered != STATUS_OK) {
    return entered;
  }
  // A bitstream switch that failed left the card's groups inactive: the
  // transfer serves neither, so the buffers of a stream opened now would never
  // complete. Until a later switch succeeds the FPGA holds no usable bitstream.
  if (std::atomic_ref<std::uint32_t>(device->group->active).load(std::memory_order_acquire) == 0) {
    return ERR_FPGA;
  }
  // The first device on a source sets its rate; later ones must ask for the same. With the source
  // open at 44100, a request for 48000 ends in ERR_RATE_CONFLICT with 44100 in *rate_out.
  if (source->open_count == 0) {
    SetSampleRate(device, format->Rate);
  }
  if (source->nominal_rate != format->Rate) {
    *rate_out = source->nominal_rate;
    return ERR_RATE_CONFLICT;
  }
  // The last refusal lies above this line. From here on the device is open and counted, so the
  // rate statuses returned below are warnings and the client still has to close it.
  device->open = 1;
  device->block_align = format->BlockAlign;
  ++source->open_count;
  ++device->group->open_device_count;
  ++device->header.card->open_device_count;
  device->open_routine(device, format);
  choose_peak_finder(device, format);
  const std::uint32_t rate = GetSampleRate(device, 0);
  *rate_out = rate;
  // The rate read back may differ from the nominal one, most plainly when an external clock drives
  // the source; synced selects which of the two warnings is returned.
  if (rate != source->nominal_rate) {
    return source->synced != 0 ? ERR_EXTERNAL_RATE : ERR_RATE_MISMATCH;
  }
  return STATUS_OK;
}

Status WIO_Close(DevStruc* device, std::int32_t control_only) {
  if (control_only != 0 || device->open == 0) {
    return STATUS_OK;
  }
  if (BuffersInQueue(device, &device->played_queue) != 0 || BuffersInQueue(device, &device->pending_queue) != 0) {
    return ERR_BUSY;
  }
  // Must come before the open mark is cleared: WO_Reset and WI_Reset return at once for a device
  // that is not open, which would leave the engine and the running counts untouched.
  WIO_Reset(device);
  ClockSourceStruc* source = device->clock_source;
  {
    // The transfer pass reads the marks under these locks.
    SpinLockHold group_hold(&device->group->group_lock);
    SpinLockHold hold(&device->transfer_lock);
    device->open = 0;
    device->running = 0;
    device->paused = 0;
  }
  --device->group->open_device_count;
  --device->header.card->open_device_count;
  if (source->open_count > 0) {
    --source->open_count;
  }
  device->close_routine(device);
  hws_LeaveDevice(device);
  // The last device to leave returns the source to its default rate. If others remain and this
  // device had changed the pitch, the nominal rate is set again so that they no longer run at the
  // altered speed.
  if (source->open_count == 0) {
    SetSampleRate(device, source->default_rate);
  } else if (device->pitched != 0) {
    SetSampleRate(device, source->nominal_rate);
    device->pitched = 0;
  }
  return STATUS_OK;
}

void WIO_Reset(DevStruc* device) {
  if (is_output(device)) {
    WO_Reset(device);
  } else {
    WI_Reset(device);
  }
}

// The device's own data goes in first, so the silence fill reaches outputs that still have none.
// The transfer lock is released before the fill, which works on the whole group.
void PrefillGroup(DevStruc* device) {
  {
    SpinLockHold hold(&device->transfer_lock);
    TransferChannel(device);
  }
  FillUpGroupSilence(device->group);
}

void WO_Write(DevStruc* device, std::uint32_t queue_was_empty) {
  // A buffer queued behind others needs no start: the write that found the queue empty has already
  // done this work.
  if (queue_was_empty == 0) {
    return;
  }
  GroupStruc* group = device->group;
  outStartPrepare(group);
  // Taken before running is set below. A paused output is left out of running_outputs here and is
  // counted by WO_Restart instead.
  const bool newly_started = device->running == 0 && device->paused == 0;
  if (newly_started && group->PlaySync == 0) {
    ++group->running_outputs;
  }
  {
    // The play pass of a group that plays reads the mark under this lock.
    SpinLockHold hold(&device->transfer_lock);
    device->running = 1;
  }
  // Prefill happens just before a fresh start. While the engine plays or stands paused the rings
  // are in use, so this step is skipped.
  if ((group->PlaySync != 0 || device->paused == 0) && group->playing == 0 && group->play_paused == 0) {
    PrefillGroup(device);
  }
  // A play start waits only while the group does not play: a start still
  // marked on a playing group would make a later record start restart the
  // running playback together with the recording.
  if (group->playing == 0) {
    group->play_start_pending = 1;
  }
  // A paused output stops here with its start left pending; WO_Restart starts the engine later.
  if (device->paused == 0 && group->playing == 0) {
    if (group->PlaySync != 0) {
      SyncStart(device);
    } else {
      outStart(group);
    }
  }
}

void WO_Pause(DevStruc* device) {
  if (device->open == 0 || device->paused != 0) {
    return;
  }
  GroupStruc* group = device->group;
  if (group->PlaySync != 0) {
    SyncPause(device);
    return;
  }
  // With two outputs running, the first pause takes the count from 2 to 1 and the engine plays on;
  // the second takes it to 0 and pauses the engine. An output that never ran was not counted and
  // must not lower the count.
  if (device->running != 0 && group->running_outputs > 0 && --group->running_outputs == 0) {
    outPause(group);
    // The engine waits for its next start, which a synchronised record start
    // may bring, as after a PlaySync pause.
    if (queue_head(&device->pending_queue) != nullptr) {
      group->play_start_pending = 1;
    }
  }
  SpinLockHold hold(&device->transfer_lock);
  device->paused = 1;
}

void WO_Restart(DevStruc* device) {
  if (device->open == 0 || device->paused == 0) {
    return;
  }
  GroupStruc* group = device->group;
  // In PlaySync the paused marks of all open outputs are cleared by the start step, so nothing is
  // changed on this device directly.
  if (group->PlaySync != 0) {
    if (device->running == 0) {
      FillUpGroupSilence(group);
    }
    SyncStart(device);
    return;
  }
  if (group->play_paused == 0 && group->playing == 0) {
    PrefillGroup(device);
  }
  {
    SpinLockHold hold(&device->transfer_lock);
    device->paused = 0;
  }
  if (group->playing == 0) {
    outStartPrepare(group);
    outStart(group);
  }
  // Counterpart of the decrement in WO_Pause. An output without the running mark is counted by its
  // next WO_Write, so counting it here would count it twice.
  if (device->running != 0) {
    ++group->running_outputs;
  }
}

void WO_Reset(DevStruc* device) {
  if (device->open == 0) {
    return;
  }
  GroupStruc* group = device->group;
  if (group->PlaySync != 0) {
    if (device->running != 0) {
      // The reset step that SyncReset runs takes no group lock itself, so it is held here.
      // SyncStart differs: its steps take the lock, and a caller must not hold it.
      SpinLockHold hold(&group->group_lock);
      SyncReset(device);
    }
  } else if (device->running != 0) {
    // A paused output already left the count in WO_Pause; lowering it again would reset the engine
    // under an output that still plays.
    if (device->paused == 0 && group->running_outputs > 0) {
      --group->running_outputs;
    }
    if (group->running_outputs == 0) {
      outReset(group);
    }
  }
  // Runs for outputs that never started as well, so buffers queued on them are also cleared.
  ResetOutDevice(device);
}

// The preparation may stop the meters' recording and move the record
// position and base, which the record pass moves under the group lock.
void WI_Add(DevStruc* device) {
  GroupStruc* group = device->group;
  SpinLockHold hold(&group->group_lock);
  if (device->paused == 0) {
    inpStartPrepare(group);
  }
  if (device->running == 0) {
    group->record_start_pending = 1;
  }
}

void WI_Start(DevStruc* device) {
  GroupStruc* group = device->group;
  if (device->running == 0 || device->paused != 0) {
    if (group->RecSync != 0) {
      {
        // Held in a scope of its own: SyncStart's steps take this same spin lock, so calling it
        // with the lock held would deadlock. The pending mark has to be set by then, because those
        // steps start inputs only where it is set.
        SpinLockHold hold(&group->group_lock);
        if (device->paused == 0) {
          inpStartPrepare(group);
        }
        group->record_start_pending = 1;
      }
      SyncStart(device);
    } else {
      SpinLockHold hold(&group->group_lock);
      if (device->paused == 0) {
        inpStartPrepare(group);
      }
      // Read before inpStart, which would otherwise make a fresh recording look like one that was
      // already under way.
      const bool continues = group->recording != 0 || group->record_stopped != 0;
      if (group->recording == 0) {
        inpStart(group);
      }
      SpinLockHold transfer(&device->transfer_lock);
      device->running = 1;
      device->paused = 0;
      if (continues) {
        // The input joins the others where the group's recording stands.
        device->write_pointer = device->ring_base + group->record_position * group->bytes_per_frame;
      }
      ++group->running_inputs;
    }
  }
  switch_monitor(device, kMonitorOn);
}

void WI_Stop(DevStruc* device) {
  // An input with nothing to stop still gets its monitor switched off.
  if (device->open == 0 || device->running == 0 || device->paused != 0) {
    switch_monitor(device, kMonitorOff);
    return;
  }
  GroupStruc* group = device->group;
  {
    SpinLockHold hold(&group->group_lock);
    if (group->RecSync != 0) {
      SyncStop(device);
      inpReturnCurrentBlock(device);
      device->paused = 1;
    } else {
      if (group->running_inputs > 0 && --group->running_inputs == 0) {
        inpStop(group);
      }
      // Measured after the possible inpStop: the frames up to the hardware's current position that
      // still have to be added to the device's counts.
      const std::uint32_t n = inpSamplesToCurrentPos(group);
      {
        SpinLockHold transfer(&device->transfer_lock);
        // The sum is formed unsigned and wrapped to the ring: with a mask of 1023, a count of 1000
        // and n = 50 gives 1050 & 1023 = 26. This works for masks of the form 2^k - 1. position
        // below is not wrapped by the mask.
        device->transfer_count =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(device->transfer_count) + n) & group->frame_mask);
        device->position += n;
      }
      inpReturnCurrentBlock(device);
      // The group's position moves here only when no input is left running; while others record,
      // it must stay where their transfer expects it.
      if (group->running_inputs == 0) {
        advance_record_position(group, n);
      }
      // running stays set, so running together with paused marks a stopped input. WI_Start resumes
      // from that state, and WI_Reset still treats it as active.
      device->paused = 1;
    }
  }
  switch_monitor(device, kMonitorOff);
}

void WI_Reset(DevStruc* device) {
  if (device->open == 0) {
    return;
  }
  GroupStruc* group = device->group;
  {
    SpinLockHold hold(&group->group_lock);
    const bool active = device->running != 0 || device->paused != 0;
    if (group->RecSync != 0) {
      if (active) {
        SyncReset(device);
      }
      ResetInpDevice(device);
      UpdateInputPending(group);
    } else {
      if (active) {
        // A stopped input already left the count in WI_Stop, so only one that was still recording
        // lowers it.
        if (device->paused == 0 && group->running_inputs > 0) {
          --group->running_inputs;
        }
        if (group->running_inputs == 0) {
          inpStop(group);
        }
        const std::uint32_t n = inpSamplesToCurrentPos(group);
        // This hold ends with the enclosing block, before ResetInpDevice takes the same lock. The
        // count is brought up to date although it is zeroed soon, because ResetInpDevice returns
        // the current block first.
        SpinLockHold transfer(&device->transfer_lock);
        device->transfer_count =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(device->transfer_count) + n) & group->frame_mask);
      }
      ResetInpDevice(device);
      if (group->running_inputs == 0) {
        UpdateInputPending(group);
        // Tested after UpdateInputPending, which may just have undone the preparation that
        // group_idle looks at. Active input meters keep the engine from being reset, since they
        // need the recording too.
        if (group_idle(group) && group->input_meter_count == 0) {
          inpReset(group);
        }
      }
    }
  }
  switch_monitor(device, kMonitorOff);
}

std::uint32_t WIO_GetPitch(DevStruc* device, std::uint32_t* pitch_out) {
  const ClockSourceStruc* source = device->clock_source;
  if (source == nullptr || source->continuous == 0) {
    *pitch_out = 0;
    return 0;
  }
  *pitch_out = source->pitch;
  return 1;
}

std::uint32_t WIO_SetPitch(DevStruc* device, std::uint32_t pitch) {
  ClockSourceStruc* source = device->clock_source;
  if (source == nullptr || source->continuous == 0) {
    return 0;
  }
  if (pitch == source->pitch) {
    return 1;
  }
  device->pitched = 1;
  // The integer part is signed: a factor of 0 or below asks for no rate.
  const auto whole = static_cast<std::int16_t>(pitch >> 16);
  // Factors from 0x80000000 up are negative as signed 16.16. Like 0 they are accepted with 1, but
  // neither the rate nor the stored pitch changes.
  if (whole < 0 || pitch == 0) {
    return 1;
  }
  // nominal x pitch / 65536, halves to even.
  const std::uint64_t product = std::uint64_t{source->nominal_rate} * pitch;
  std::uint64_t rate = product >> 16;
  const std::uint64_t rest = product & 0xFFFF;
  // At a pitch of 0x8000, a nominal 11025 gives 5512.5 and stays at the even 5512, while 11027
  // gives 5513.5 and rises to 5514.
  if (rest > 0x8000 || (rest == 0x8000 && (rate & 1) != 0)) {
    ++rate;
  }
  static_cast<void>(SetRate(device, rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rate)));
  source->pitch = pitch;
  return 1;
}

Status WIO_EnableLevel(DevStruc* device, std::uint32_t* handle_out, const void* owner) {
  *handle_out = 0;
  for (int i = 0; i < kLevelSlots; ++i) {
    LevelSlot& slot = device->level_slots[i];
    if (slot.in_use != 0) {
      continue;
    }
    Status result = STATUS_OK;
    if (is_output(device)) {
      // Metering is enabled once per slot, and WIO_DisableLevel disables it once per slot, which
      // keeps the group's meter use balanced. Only the input side can report a failure.
      outEnableLeveling(device->group);
    } else {
      result = inpEnableLeveling(device->group);
    }
    // A slot whose meters did not start stays free: its handle would lower
    // another client's meter count when it is disabled.
    if (result != STATUS_OK) {
      return result;
    }
    slot.in_use = 1;
    device->level_owners[i] = owner;
    // The peak finders raise every slot's peaks from the DPC, in use or not.
    std::atomic_ref<std::int32_t>(slot.peak_left).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::int32_t>(slot.peak_right).store(0, std::memory_order_relaxed);
    *handle_out = level_handle(device, i);
    return STATUS_OK;
  }
  return ERR_NO_MEMORY;
}

void WIO_GetLevel(DevStruc* device, std::uint32_t handle, std::uint32_t* peaks_out) {
  LevelSlot* slot = slot_of(device, handle);
  if (slot == nullptr) {
    peaks_out[0] = 0;
    peaks_out[1] = 0;
    return;
  }
  // Read and cleared in one step each: the DPC raises the peaks meanwhile.
  peaks_out[0] = static_cast<std::uint32_t>(
      std::atomic_ref<std::int32_t>(slot->peak_left).exchange(0, std::memory_order_relaxed));
  peaks_out[1] = static_cast<std::uint32_t>(
      std::atomic_ref<std::int32_t>(slot->peak_right).exchange(0, std::memory_order_relaxed));
}

void WIO_DisableLevel(DevStruc* device, std::uint32_t handle) {
  LevelSlot* slot = slot_of(device, handle);
  // Leaving here for a freed or foreign handle keeps a repeated disable from lowering the meter
  // count twice.
  if (slot == nullptr) {
    return;
  }
  if (is_output(device)) {
    outDisableLeveling(device->group);
  } else {
    inpDisableLeveling(device->group);
  }
  slot->in_use = 0;
  device->level_owners[slot - device->level_slots] = nullptr;
}

// A handle that names no slot in use gives false, so the caller may pass it on: WIO_GetLevel
// answers it with zeros and WIO_DisableLevel ignores it.
bool level_held_by_another(DevStruc* device, std::uint32_t handle, const void* owner) {
  const LevelSlot* slot = slot_of(device, handle);
  return slot != nullptr && device->level_owners[slot - device->level_slots] != owner;
}

std::uint32_t disable_levels_of(DevStruc* device, const void* owner) {
  std::uint32_t disabled = 0;
  for (int i = 0; i < kLevelSlots; ++i) {
    if (device->level_slots[i].in_use != 0 && device->level_owners[i] == owner) {
      // Goes through a rebuilt handle so that the meter bookkeeping is the same as for a single
      // disable. The slots do not move, so freeing one during the loop is harmless.
      WIO_DisableLevel(device, level_handle(device, i));
      ++disabled;
    }
  }
  return disabled;
}

}  // namespace zel44::core
