/*
 * Turns the constant capability tables into one card's linked tree of groups, devices and clock
 * sources, and takes that tree down again. PasInit works from the card downwards, and each builder
 * runs the oss_ hook of a card, group or device before its hws_ hook, because later steps read
 * what the earlier ones stored. A new record goes into its parent's slot before it is checked, so
 * a builder that fails simply returns and frees nothing itself. PasDone can then find whatever was
 * built by walking the same slots, skipping null groups and devices. Both share NumCards, which
 * supplies the next card's number.
 */
#include "kernel/core/card_init.h"

#include <cstring>
#include <iterator>

#include "kernel/core/card_configuration.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/card_tables.h"
#include "kernel/core/dc_removal.h"
#include "kernel/core/group_control.h"
#include "kernel/core/kernel_list.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/kernel_strings.h"
#include "kernel/core/volume_block.h"
#include "shared/dev_caps.h"

namespace zel44::core {

std::uint32_t NumCards = 0;

namespace {

// The driver-wide slot counter that pairs records with device objects; reset
// when card 0 is built.
std::uint32_t g_device_context_counter = 0;

// Both scratch blocks hold the largest ring as 16-bit stereo frames.
constexpr std::uint32_t kScratchBytes = 4 * (kRingBytes / 4);

std::uint32_t device_count(const GroupStruc* group, std::uint8_t direction) {
  return direction == kDirectionInput ? group->input_count : group->output_count;
}

DevStruc* build_device(GroupStruc* group, std::uint8_t direction, std::uint32_t index) {
  // Filling the slot before the null check lets release_group find this device if a later step
  // here fails.
  DevStruc* device = allocate_record<DevStruc>();
  (direction == kDirectionInput ? group->inputs : group->outputs)[index] = device;
  if (device == nullptr) {
    return nullptr;
  }
  // The header comes before the hooks: both reach the card through header.card, and
  // oss_InitDevStruc takes os_context from it.
  device->header = {kKindDevice, group->card};
  device->direction = direction;
  device->index = index;
  // Each device covers two neighbouring channels: index 3 starts at channel 6 and also takes 7.
  device->first_channel = 2 * index;
  device->group = group;
  // Only inputs of a group whose table row allows DC removal get this state; for other devices
  // dc_state gets no block.
  if (direction == kDirectionInput && KrnlGroupCaps[group->index].dc_removal_allowed != 0) {
    device->dc_state = allocate_record<DcState>();
    if (device->dc_state == nullptr) {
      return nullptr;
    }
  }
  if (oss_InitDevStruc(device) == 0 || hws_InitDevStruc(device) == 0) {
    return nullptr;
  }
  // ring_base is set by hws_InitDevStruc, so the ring pointers can be derived from it only after
  // the hooks have succeeded.
  device->write_pointer = device->ring_base;
  if (direction == kDirectionOutput) {
    device->silence_pointer = device->ring_base;
    device->open_routine = outOpen;
    device->close_routine = outClose;
  } else {
    device->open_routine = inpOpen;
    device->close_routine = inpClose;
  }
  return device;
}

GroupStruc* build_group(CardStruc* card, std::uint8_t g) {
  GroupStruc* group = allocate_record<GroupStruc>();
  card->groups[g] = group;
  if (group == nullptr) {
    return nullptr;
  }
  group->header = {kKindGroup, card};
  group->index = g;
  group->card = card;
  if (oss_InitGroupStruc(group) == 0 || hws_InitGroupStruc(group) == 0) {
    return nullptr;
  }
  const KrnlGroupCapsRow& caps = KrnlGroupCaps[g];
  group->min_bytes_per_sample = caps.min_bytes_per_sample;
  group->max_bytes_per_sample = caps.max_bytes_per_sample;
  group->min_rate = caps.min_rate;
  group->max_rate = caps.max_rate;
  group->card_bytes_per_sample = caps.card_bytes_per_sample;
  group->card_channels = caps.card_channels;
  group->bytes_per_frame = caps.card_bytes_per_sample * caps.card_channels;
  group->ring_frames = kRingBytes / group->bytes_per_frame;
  // Masking wraps a frame position correctly only if ring_frames is a power of two: 4096 frames
  // would give 0xFFF, and position 4096 would wrap to 0. A new sample width or channel count in
  // the table must keep that true.
  group->frame_mask = group->ring_frames - 1;
  group->record_counter_desc = caps.record_counter;
  group->play_counter_desc = caps.play_counter;
  group->handlers = caps.handlers;
  group->reset_handlers = caps.reset_handlers;
  group->silence_writer = caps.silence_writer;
  group->meter_reader = caps.meter_reader;
  group->ring_word_writer = caps.ring_word_writer;
  // The counts have to be in place before the loop below, which takes its bounds from them through
  // device_count; release_group later uses the same counts to find the devices.
  group->input_count = GlobCaps.GlobGroupCaps[g].InputCount;
  group->output_count = GlobCaps.GlobGroupCaps[g].OutputCount;
  // Inputs before outputs: the order in which the device objects are paired.
  for (const std::uint8_t direction : {kDirectionInput, kDirectionOutput}) {
    for (std::uint32_t i = 0; i < device_count(group, direction); ++i) {
      if (build_device(group, direction, i) == nullptr) {
        return nullptr;
      }
    }
  }
  return group;
}

bool build_clock_source(CardStruc* card, std::uint32_t c) {
  ClockSourceStruc* source = allocate_record<ClockSourceStruc>();
  card->clock_sources[c] = source;
  if (source == nullptr) {
    return false;
  }
  const ClockSourceCapsRow& caps = ClockSourceCaps[c];
  source->header = {kKindClockSource, card};
  source->card = card;
  source->id = caps.id;
  // At most kClockSourceNameChars - 1 characters are copied, so for a name of that length or
  // longer strncpy writes no terminator; the final zero then comes from the record's initial
  // contents.
  std::strncpy(source->name, caps.name, kClockSourceNameChars - 1);
  source->rate_count = caps.rate_count;
  std::memcpy(source->rate_list, caps.rate_list, sizeof source->rate_list);
  source->min_rate = caps.min_rate;
  source->max_rate = caps.max_rate;
  source->continuous = caps.continuous;
  source->set_rate = caps.set_rate;
  source->measure_rate = caps.measure_rate;
  return true;
}

void release_device(DevStruc* device) {
  oss_ReleaseDevStruc(device);
  hws_ReleaseDevStruc(device);
  ReleaseMemory(&device->dc_state);
  // This frees through a local copy of the pointer, so the group's slot still holds the old
  // address. The group itself must therefore go soon after, as release_group does.
  ReleaseMemory(&device);
}

void release_group(GroupStruc* group) {
  for (const std::uint8_t direction : {kDirectionInput, kDirectionOutput}) {
    DevStruc** devices = direction == kDirectionInput ? group->inputs : group->outputs;
    for (std::uint32_t i = 0; i < device_count(group, direction); ++i) {
      if (devices[i] != nullptr) {
        release_device(devices[i]);
      }
    }
  }
  oss_ReleaseGroupStruc(group);
  // The hook frees the volume block through the group, so it has to run before the group's own
  // memory is released.
  hws_ReleaseGroupStruc(group);
  ReleaseMemory(&group);
}

void append_name(DevStruc* device, const std::uint8_t* piece) { StrCat(device->name.bytes, kDeviceNameMax, piece); }

void append_number(DevStruc* device, std::int32_t value) {
  ShortString<3> digits;
  IntToStr(value, digits.bytes, digits.kMax);
  append_name(device, digits.bytes);
}

}  // namespace

std::uint32_t oss_InitCardStruc(CardStruc* card, void* os_context) {
  if (card->number == 0) {
    g_device_context_counter = 0;
  }
  card->os_context = os_context;
  // The card takes its place in the counter here, before any device does; moving this call behind
  // the group construction would change the pairing.
  RegisterDeviceContext(card, &g_device_context_counter, os_context);
  return 1;
}

std::uint32_t oss_InitGroupStruc(GroupStruc* group) {
  InitializeSpinLock(&group->group_lock);
  return 1;
}

std::uint32_t oss_InitDevStruc(DevStruc* device) {
  InitializeSpinLock(&device->pending_queue.lock);
  InitializeSpinLock(&device->played_queue.lock);
  InitializeSpinLock(&device->transfer_lock);
  lstInit(&device->instance_list);
  RegisterDeviceContext(device, &g_device_context_counter, device->header.card->os_context);
  return 1;
}

std::uint32_t hws_InitCardStruc(CardStruc* card) {
  std::memcpy(card->bitstream_name, dplayRbt, sizeof card->bitstream_name);
  return 1;
}

std::uint32_t hws_InitGroupStruc(GroupStruc* group) {
  // Only the analog group owns a volume block. A failed allocation returns 0, which ends
  // build_group and with it PasInit.
  if (group->index == kGroupAnalog) {
    group->volume_block = allocate_record<VolumeBlock>();
    if (group->volume_block == nullptr) {
      return 0;
    }
    InitVolumeStructs(group);
  }
  return 1;
}

std::uint32_t hws_InitDevStruc(DevStruc* device) {
  const std::uint32_t g = device->group->index;
  if (g > 1 || device->direction > 1) {
    return 0;
  }
  CardStruc* card = device->header.card;
  const bool output = device->direction == kDirectionOutput;
  // Needs the card memory window's address, which PasInit stores before it builds the groups.
  device->ring_base = card->windows[kCardMemoryWindow] + ring_offset(g, device->direction, device->index);
  device->name.bytes[0] = 0;
  append_name(device, short_literal("Zel44").bytes);
  if (g == kGroupAnalog) {
    append_name(device, output ? short_literal(" Analog Playback ").bytes : short_literal(" Analog Record ").bytes);
    // Channel numbers count from 1 and run on across cards. On card 0, the input with index 1 has
    // first_channel 2, so a is 3 and the name becomes "Zel44 Analog Record 3-4".
    const auto a = static_cast<std::int32_t>(std::uint32_t{kMixerChannels} * card->number + device->first_channel + 1);
    append_number(device, a);
    append_name(device, short_literal("-").bytes);
    append_number(device, a + 1);
  } else {
    std::memcpy(device->bitstream_name, output ? dplayRbt : drecRbt, sizeof device->bitstream_name);
    append_name(device, output ? short_literal(" S/PDIF Playback ").bytes : short_literal(" S/PDIF Record ").bytes);
    // Card 0 gets no suffix, and neither does a card whose number lies beyond the table.
    if (card->number > 0 && card->number < std::size(Roemisch)) {
      append_name(device, Roemisch[card->number].bytes);
    }
  }
  return 1;
}

void oss_ReleaseCardStruc(CardStruc* /*card*/) {}
void oss_ReleaseGroupStruc(GroupStruc* /*group*/) {}
void oss_ReleaseDevStruc(DevStruc* /*device*/) {}
void hws_ReleaseCardStruc(CardStruc* /*card*/) {}
void hws_ReleaseDevStruc(DevStruc* /*device*/) {}
void hws_ReleaseGroupStruc(GroupStruc* group) { ReleaseMemory(&group->volume_block); }

void hws_OnInterrupt(CardStruc* /*card*/) {}

std::uint32_t PasInit(CardStruc** card_cell, CardStruc* previous, const CardResources* resources, void* os_context) {
  CardStruc* card = allocate_record<CardStruc>();
  *card_cell = card;
  if (card == nullptr) {
    return 0;
  }
  // The number is needed at once: oss_InitCardStruc tests it for 0, ReadConfiguration picks the
  // record by it, and the device names are computed from it.
  card->number = NumCards;
  card->header = {kKindCard, card};
  if (previous != nullptr) {
    // The card joins the chain while still incomplete, so after a failure PasDone must run to
    // unlink it from its predecessor.
    previous->next_card = card;
    card->previous_card = previous;
  }
  if (oss_InitCardStruc(card, os_context) == 0) {
    return 0;
  }
  ReadConfiguration(card);
  for (int w = 0; w < kCardWindows; ++w) {
    card->windows[w] = resources->window_addresses[w];
    card->window_lengths[w] = resources->window_lengths[w];
  }
  // A register outside its mapped window gets no address: SetRegister then
  // writes nothing.
  for (const RegCapsRow& row : RegCaps) {
    // The window addresses and lengths must already be stored, since card_register works from the
    // card's own fields.
    card->register_descriptors[row.register_number].address = card_register(card, row.window, row.offset);
  }
  if (hws_InitCardStruc(card) == 0) {
    return 0;
  }
  for (std::uint8_t g = 0; g < kCardGroups; ++g) {
    if (build_group(card, g) == nullptr) {
      return 0;
    }
  }
  card->meter_scratch = static_cast<std::uint8_t*>(AllocateMemory(kScratchBytes));
  if (card->meter_scratch == nullptr) {
    return 0;
  }
  card->silence_scratch = static_cast<std::uint8_t*>(AllocateMemory(kScratchBytes));
  if (card->silence_scratch == nullptr) {
    return 0;
  }
  card->ring_scratch = static_cast<std::uint8_t*>(AllocateMemory(kRingBytes));
  if (card->ring_scratch == nullptr) {
    return 0;
  }
  for (std::uint32_t c = 0; c < kCardClockSources; ++c) {
    if (!build_clock_source(card, c)) {
      return 0;
    }
  }
  // Passing CfgData itself makes DriverSetConfig skip the copy and apply the record just read to
  // the new groups. It comes after the clock sources because applying a record can lead to clock
  // routing, which happens only once came_up is set.
  DriverSetConfig(card, &CfgData);
  // Counting comes last, so a failed build leaves its number free. If the second card fails,
  // NumCards stays 1, counted stays unset, and PasDone does not lower the count.
  ++NumCards;
  card->counted = 1;
  return 1;
}

void PasDone(CardStruc** card_cell) {
  CardStruc* card = *card_cell;
  if (card == nullptr) {
    return;
  }
  // Saving comes first because it reads the mixer values through the groups, and next_card to
  // decide whether CardSync is stored.
  SaveConfiguration(card);
  for (GroupStruc* group : card->groups) {
    if (group != nullptr) {
      // card->groups keeps the freed addresses, so nothing after this loop may follow them.
      release_group(group);
    }
  }
  oss_ReleaseCardStruc(card);
  hws_ReleaseCardStruc(card);
  ReleaseMemory(&card->meter_scratch);
  ReleaseMemory(&card->silence_scratch);
  ReleaseMemory(&card->ring_scratch);
  for (ClockSourceStruc*& source : card->clock_sources) {
    ReleaseMemory(&source);
  }
  // Its neighbours must not keep a reference to the freed card.
  if (card->previous_card != nullptr) {
    card->previous_card->next_card = card->next_card;
  }
  if (card->next_card != nullptr) {
    card->next_card->previous_card = card->previous_card;
  }
  if (card->counted != 0) {
    --NumCards;
  }
  // Only the local pointer is passed here, so the caller's cell has to be cleared separately.
  ReleaseMemory(&card);
  *card_cell = nullptr;
}

}  // namespace zel44::core
