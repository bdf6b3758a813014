#include "kernel/core/analog_mixer.h"

#include "kernel/core/card_registers.h"
#include "kernel/core/kernel_strings.h"
#include "kernel/core/registry_values.h"
#include "shared/input_routing.h"

namespace zel44::core {
namespace {

// Mode 0 makes monSetMute drop user and automatic requests alike.
constexpr std::uint8_t kMonitorModeIgnored = 0;
// Mode 1 is the one mode in which monSetMute also obeys automatic requests.
constexpr std::uint8_t kMonitorModeFollowsRecording = 1;
constexpr std::uint8_t kMonitorModeDefault = 2;  // only the user's requests switch monitoring

constexpr std::uint16_t low(std::uint32_t stereo) { return static_cast<std::uint16_t>(stereo); }
constexpr std::uint16_t high(std::uint32_t stereo) { return static_cast<std::uint16_t>(stereo >> 16); }
constexpr std::uint32_t stereo(std::uint32_t low, std::uint32_t high) { return (low & 0xFFFF) | (high << 16); }
constexpr std::uint16_t mute_of(std::uint16_t half) { return half != 0 ? 1 : 0; }

// The pair a device of the analog group addresses, or nothing for a device
// without a mixer behind it.
struct MixerPair {
  GroupStruc* group;
  VolumeBlock* block;
  std::uint32_t channel;  // the pair's first channel
  DevStruc* input;
  DevStruc* output;
};

bool find_pair(const DevStruc* device, MixerPair* pair) {
  if (device == nullptr || device->group == nullptr || device->group->volume_block == nullptr ||
      device->index >= kMixerPairs) {
    return false;
  }
  GroupStruc* group = device->group;
  *pair = {group, group->volume_block, 2 * device->index, group->inputs[device->index],
           group->outputs[device->index]};
  return pair->input != nullptr && pair->output != nullptr;
}

void write_reg(GroupStruc* group, const CodecReg* r) { SetParam(group, r->index, r->value, r->port_offset); }

MixerControl* selected_monitor(VolumeBlock* b, std::uint32_t channel) {
  return b->monitor_controls[channel][b->routing[channel].source];
}

// Which of a channel's controls a request addresses: its playback volume, its
// input gain, or the monitor of its selected source.
using ControlOf = MixerControl* (*)(VolumeBlock* b, std::uint32_t channel);

MixerControl* playback_control(VolumeBlock* b, std::uint32_t channel) { return b->playback_controls[channel]; }
MixerControl* gain_control(VolumeBlock* b, std::uint32_t channel) { return b->gain_controls[channel]; }

// Both channels' values (or mutes) of the device's pair of controls as one
// stereo word; 0 for a device without a mixer pair.
std::uint32_t pair_word(DevStruc* device, ControlOf control_of, std::uint16_t (*get)(const MixerControl*)) {
  MixerPair p;
  if (!find_pair(device, &p)) {
    return 0;
  }
  return stereo(get(control_of(p.block, p.channel)), get(control_of(p.block, p.channel + 1)));
}

// The low half of the word to the pair's first channel, the high half to its
// second.
void set_pair_values(DevStruc* device, ControlOf control_of, std::uint32_t value) {
  MixerPair p;
  if (find_pair(device, &p)) {
    SetControlValue(p.group, control_of(p.block, p.channel), low(value));
    SetControlValue(p.group, control_of(p.block, p.channel + 1), high(value));
  }
}

// "AnaInpWhenToMon1-2", "MuteWaveOutOnMon3-4", ...: the prefix and the pair's
// two channel numbers counted from 1.
ShortString<kMixerNameMax> pair_value_name(const std::uint8_t* prefix, std::uint32_t pair) {
  ShortString<kMixerNameMax> name{};
  StrCat(name.bytes, name.kMax, prefix);
  ShortString<3> digits;
  IntToStr(static_cast<std::int32_t>(2 * pair + 1), digits.bytes, digits.kMax);
  StrCat(name.bytes, name.kMax, digits.bytes);
  StrCat(name.bytes, name.kMax, short_literal("-").bytes);
  IntToStr(static_cast<std::int32_t>(2 * pair + 2), digits.bytes, digits.kMax);
  StrCat(name.bytes, name.kMax, digits.bytes);
  return name;
}

const auto kWhenToMonPrefix = short_literal("AnaInpWhenToMon");
const auto kMuteWaveOutPrefix = short_literal("MuteWaveOutOnMon");

}  // namespace

void SetControlValue(GroupStruc* group, MixerControl* control, std::uint16_t value) {
  MixerValue* h = control->holder;
  if (h == nullptr) {
    return;  // a gain control before its first source selection
  }
  CodecReg* r = control->reg;
  h->value = value;
  const auto field = static_cast<std::uint8_t>(((value ^ control->xor_value) >> control->shift) & control->mask);
  h->image = static_cast<std::uint8_t>((h->image & ~control->mask) | field);
  // The whole image goes in: a gain holder carries its source image in bits 7-4.
  r->value = static_cast<std::uint8_t>((r->value & ~control->mask) | h->image);
  write_reg(group, r);
}

std::uint16_t GetControlValue(const MixerControl* control) {
  return control->holder != nullptr ? control->holder->value : 0;
}

void SetControlMute(GroupStruc* group, MixerControl* control, std::uint16_t state) {
  MixerValue* h = control->holder;
  CodecReg* r = control->mute_reg;
  if (h == nullptr || r == nullptr) {
    return;
  }
  h->mute_state = state;
  const std::uint16_t bit_set = state ^ (control->mute_inverted != 0 ? 1 : 0);
  h->mute_image = bit_set != 0 ? control->mute_mask : 0;
  r->value = static_cast<std::uint8_t>((r->value & ~control->mute_mask) | h->mute_image);
  write_reg(group, r);
}

std::uint16_t GetControlMute(const MixerControl* control) {
  return control->holder != nullptr && control->holder->mute_state != 0 ? 1 : 0;
}

void ApplyOutMute(DevStruc* output, std::uint32_t stereo) {
  MixerPair p;
  if (!find_pair(output, &p)) {
    return;
  }
  SetControlMute(p.group, p.block->playback_controls[p.channel], mute_of(low(stereo)));
  SetControlMute(p.group, p.block->playback_controls[p.channel + 1], mute_of(high(stereo)));
}

void SetInputSource(GroupStruc* group, std::uint32_t channel, std::uint32_t source) {
  VolumeBlock* b = group->volume_block;
  if (b == nullptr || channel >= kMixerChannels || !source_valid_for(channel, source)) {
    return;
  }
  MixerValue* v = b->source_values[channel][source];
  MixerControl* gain = b->gain_controls[channel];
  gain->holder = v;
  CodecReg* r = b->source_regs[channel];
  r->value = v->image;
  write_reg(group, r);
  SetControlValue(group, gain, v->value);
  // Only the selected source is ever monitored: the old one is silenced in the
  // codec but keeps its stored state for when it is selected again.
  MixerControl* old_monitor = selected_monitor(b, channel);
  const std::uint16_t kept = old_monitor->holder->mute_state;
  SetControlMute(group, old_monitor, 1);
  old_monitor->holder->mute_state = kept;
  MixerControl* new_monitor = b->monitor_controls[channel][source];
  SetControlMute(group, new_monitor, new_monitor->holder->mute_state);
  b->routing[channel].source = static_cast<std::uint8_t>(source);
}

void outGetVolume(DevStruc* device, std::uint32_t* out) { *out = pair_word(device, playback_control, GetControlValue); }

void outSetVolume(DevStruc* device, std::uint32_t value) { set_pair_values(device, playback_control, value); }

void outGetMute(DevStruc* device, std::uint32_t* out) { *out = pair_word(device, playback_control, GetControlMute); }

void outSetMute(DevStruc* device, std::uint32_t value) {
  MixerPair p;
  if (!find_pair(device, &p)) {
    return;
  }
  // The user's own playback mute, which the end of monitoring restores.
  p.input->SavedOutMute[0] = low(value);
  p.input->SavedOutMute[1] = high(value);
  ApplyOutMute(p.output, value);
}

void outGetRouting(DevStruc* /*device*/, std::uint32_t* out) { *out = 0; }

// Outputs have no routing to choose: reads give 0 and every attempt to set one fails with ERR_IO.
Status outSetRouting(DevStruc* /*device*/, std::uint32_t /*value*/) { return ERR_IO; }

void monGetVolume(DevStruc* device, std::uint32_t* out) { *out = pair_word(device, selected_monitor, GetControlValue); }

void monSetVolume(DevStruc* device, std::uint32_t value) { set_pair_values(device, selected_monitor, value); }

void monGetMute(DevStruc* device, std::uint32_t* out) { *out = pair_word(device, selected_monitor, GetControlMute); }

void monSetMute(DevStruc* device, std::uint32_t value, std::uint32_t automatic) {
  MixerPair p;
  if (!find_pair(device, &p) || device->MonitorMode == kMonitorModeIgnored) {
    return;
  }
  if (automatic != 0 && device->MonitorMode != kMonitorModeFollowsRecording) {
    return;
  }
  const std::uint16_t mute[2] = {mute_of(low(value)), mute_of(high(value))};
  bool was_monitored[2];
  for (std::uint32_t k = 0; k < 2; ++k) {
    MixerControl* monitor = selected_monitor(p.block, p.channel + k);
    was_monitored[k] = GetControlMute(monitor) == 0;
    SetControlMute(p.group, monitor, mute[k]);
  }
  if (device->MuteWaveOutOnMon == 0) {
    ApplyOutMute(p.output, stereo(device->SavedOutMute[0], device->SavedOutMute[1]));
    return;
  }
  std::uint32_t now;
  outGetMute(p.output, &now);
  std::uint16_t cur[2] = {low(now), high(now)};
  for (std::uint32_t k = 0; k < 2; ++k) {
    if (mute[k] == 0) {
      // A channel that was monitored already has its playback muted by the
      // monitoring: keep the user's mute saved from before, or it would be
      // lost and the playback stay muted when the monitoring ends.
      if (!was_monitored[k]) {
        device->SavedOutMute[k] = cur[k];
      }
      cur[k] = 1;
    } else {
      cur[k] = device->SavedOutMute[k];
    }
    ApplyOutMute(p.output, stereo(cur[0], cur[1]));
  }
}

void inpGetVolume(DevStruc* device, std::uint32_t* out) { *out = pair_word(device, gain_control, GetControlValue); }

void inpSetVolume(DevStruc* device, std::uint32_t value) { set_pair_values(device, gain_control, value); }

// The input side has no mute: it reads as 0, and setting it is ignored.
void inpGetMute(DevStruc* /*device*/, std::uint32_t* out) { *out = 0; }

void inpSetMute(DevStruc* /*device*/, std::uint32_t /*value*/) {}

void inpGetRouting(DevStruc* device, std::uint32_t* out) {
  MixerPair p;
  *out = 0;
  if (find_pair(device, &p)) {
    const TInputRouting r{p.block->routing[p.channel].source,
                          static_cast<std::uint8_t>(p.input->MuteWaveOutOnMon != 0 ? 1 : 0),
                          p.block->routing[p.channel + 1].source, p.input->MonitorMode};
    *out = routing_to_word(r);
  }
}

void inpSetRouting(DevStruc* device, std::uint32_t value) {
  MixerPair p;
  if (!find_pair(device, &p)) {
    return;
  }
  const TInputRouting r = routing_from_word(value);
  // A source the channel does not have leaves it as it is; the rest of the
  // request still takes effect.
  if (r.FirstSource != p.block->routing[p.channel].source) {
    SetInputSource(p.group, p.channel, r.FirstSource);
  }
  if (r.SecondSource != p.block->routing[p.channel + 1].source) {
    SetInputSource(p.group, p.channel + 1, r.SecondSource);
  }
  p.input->MonitorMode = r.MonitorMode;
  p.input->MuteWaveOutOnMon = r.MuteWaveOutOnMon;
}

// Writes the stored state to the codecs without changing any setting.
void RefreshVolumes(GroupStruc* group) {
  VolumeBlock* b = group->volume_block;
  if (b == nullptr) {
    return;
  }
  // Register 0x10 of the first two codecs keeps bit 7 set from here on; the
  // codecs get 0x90 all at once before every value is written again.
  for (std::uint32_t pair = 0; pair < 2; ++pair) {
    // Channels 0 and 2 stand for the first two codecs. The bit is set in the register copy, so
    // later merges that leave it outside their mask carry it along.
    b->monitor_controls[2 * pair][kSourceMicrophone]->reg->value |= 0x80;
  }
  SetParam(group, kRegMicMonitor, 0x90, kAllCodecs);
  for (std::uint32_t c = 0; c < kMixerChannels; ++c) {
    MixerControl* play = b->playback_controls[c];
    SetControlValue(group, play, play->holder->value);
    SetControlMute(group, play, play->holder->mute_state);
  }
  for (std::uint32_t c = 0; c < kMixerChannels; ++c) {
    for (MixerControl* monitor : b->monitor_controls[c]) {
      if (monitor != nullptr) {
        // Only volumes are written here; the mute of each selected monitor follows from
        // SetInputSource below.
        SetControlValue(group, monitor, monitor->holder->value);
      }
    }
  }
  for (std::uint32_t c = 0; c < kMixerChannels; ++c) {
    // Selecting the source already in routing attaches the gain holder and writes source, gain and
    // monitor mute.
    SetInputSource(group, c, b->routing[c].source);
  }
}

void InitVolume(GroupStruc* group) {
  VolumeBlock* b = group->volume_block;
  if (b == nullptr) {
    return;
  }
  CardStruc* card = group->card;
  for (MixerValue* h : b->value_list) {
    h->value = static_cast<std::uint16_t>(ReadConfigDword(card, h->value_name.bytes, h->value));
    if (h->mute_name.bytes[0] != 0) {
      const auto stored = static_cast<std::int32_t>(ReadConfigDword(card, h->mute_name.bytes, h->mute_state));
      h->mute_state = stored > 0 ? 1 : 0;
    }
  }
  for (std::uint32_t c = 0; c < kMixerChannels; ++c) {
    RoutingEntry& routing = b->routing[c];
    const auto source = static_cast<std::uint8_t>(ReadConfigDword(card, routing.value_name.bytes, routing.source));
    routing.source = source_valid_for(c, source) ? source : static_cast<std::uint8_t>(kSourceLine);
  }
  for (std::uint32_t pair = 0; pair < group->input_count && pair < kMixerPairs; ++pair) {
    DevStruc* input = group->inputs[pair];
    if (input == nullptr) {
      continue;
    }
    input->MonitorMode = static_cast<std::uint8_t>(
        ReadConfigDword(card, pair_value_name(kWhenToMonPrefix.bytes, pair).bytes, kMonitorModeDefault));
    input->MuteWaveOutOnMon =
        ReadConfigDword(card, pair_value_name(kMuteWaveOutPrefix.bytes, pair).bytes, 0) != 0 ? 1u : 0u;
    // The playback mute just loaded is the user's own: monitoring restores it.
    input->SavedOutMute[0] = b->playback_controls[2 * pair]->holder->mute_state;
    input->SavedOutMute[1] = b->playback_controls[2 * pair + 1]->holder->mute_state;
  }
  RefreshVolumes(group);
}

void SaveVolumeConfiguration(GroupStruc* group) {
  VolumeBlock* b = group->volume_block;
  if (b == nullptr) {
    return;
  }
  CardStruc* card = group->card;
  for (const MixerValue* h : b->value_list) {
    WriteConfigDword(card, h->value_name.bytes, h->value);
    if (h->mute_name.bytes[0] != 0) {
      WriteConfigDword(card, h->mute_name.bytes, h->mute_state);
    }
  }
  for (const RoutingEntry& routing : b->routing) {
    WriteConfigDword(card, routing.value_name.bytes, routing.source);
  }
  for (std::uint32_t pair = 0; pair < group->input_count && pair < kMixerPairs; ++pair) {
    const DevStruc* input = group->inputs[pair];
    if (input == nullptr) {
      continue;  // a card whose build stopped part-way
    }
    WriteConfigDword(card, pair_value_name(kWhenToMonPrefix.bytes, pair).bytes, input->MonitorMode);
    WriteConfigDword(card, pair_value_name(kMuteWaveOutPrefix.bytes, pair).bytes, input->MuteWaveOutOnMon);
  }
}

}  // namespace zel44::core
