/*
 * Turns start, stop, reset and rate requests for a channel group into register writes. The analog
 * handlers merge enable bits into the group's parameter 9 shadow and send it to the codecs, while
 * the S/PDIF handlers merge run bits into the control register. Both work from a stored value, so
 * one direction changes without disturbing the other. Rate handlers keep the last requested rate
 * in the clock source and compare against it before writing. The restart queries read the stored
 * control value, so their answer depends on being asked before the start.
 */
#include "kernel/core/group_handlers.h"

#include "kernel/core/analog_mixer.h"
#include "kernel/core/card_registers.h"
#include "kernel/core/kernel_services.h"

namespace zel44::core {

namespace {

constexpr std::uint8_t kParamEnables = 0x09;
constexpr std::uint8_t kParamRateHigh = 0x16;
constexpr std::uint8_t kParamRateLow = 0x17;
constexpr std::uint16_t kEnablePlay = 0x1;
constexpr std::uint16_t kEnableRecord = 0x2;
constexpr std::uint32_t kCodecStartupWaitMs = 500;

struct CodecStep {
  std::uint8_t index;
  std::uint8_t value;
};
// What the codecs need at start-up, in this order, before the 500 ms wait.
constexpr CodecStep kCodecStartup[] = {{0x5D, 0x00}, {0x4C, 0xCA}, {0x48, 0x5A}, {0x5C, 0x50}, {0x0D, 0x00}};
// Kept out of the table because InitCodec sends it only after the sleep.
constexpr CodecStep kCodecStartupLast = {0x1B, 0x08};

// New value := current value with `clear` cleared and `set` set, then the
// synchronised write.
void change_control(CardStruc* card, std::uint32_t clear, std::uint32_t set) {
  RegisterDesc* control = ControlRegister(card);
  // Clearing comes before setting, so a bit named in both masks ends up set. dig_SetRate relies on
  // this to replace the whole rate field.
  control->new_value = (control->current_value & ~clear) | set;
  SetSyncedRegister(card, control);
}

// The bits cleared, then put back as they were: a set run bit restarts its
// position from 0, a clear one stays clear.
void pulse_control(CardStruc* card, std::uint32_t bits) {
  // Taken before the bits drop, since the second change needs to know which ones were set. With
  // both bits passed and only play set, both are cleared and only play is set again.
  const std::uint32_t before = ControlRegister(card)->current_value;
  change_control(card, bits, 0);
  change_control(card, 0, before & bits);
}

void change_enables(GroupStruc* group, std::uint16_t clear, std::uint16_t set) {
  // The codecs take both enables in one parameter, so the shadow supplies the other direction's
  // bit: shadow 0x2 with set 0x1 sends 0x3, and record stays enabled.
  group->parameter9_shadow = static_cast<std::uint16_t>((group->parameter9_shadow & ~clear) | set);
  SetParam(group, kParamEnables, static_cast<std::uint8_t>(group->parameter9_shadow), kAllCodecs);
}

// Hands the source's rate to its own SetRate handler, without a range test.
void set_source_rate(ClockSourceStruc* source, std::uint32_t rate) {
  // A source without a handler is skipped, and the handler's changed-or-not result is dropped.
  if (source != nullptr && source->set_rate != nullptr) {
    static_cast<void>(source->set_rate(source, rate));
  }
}

constexpr std::uint32_t kAnalogSource = 0;
constexpr std::uint32_t kSpdifSource = 1;

ClockSourceStruc* clock_source(GroupStruc* group, std::uint32_t index) { return group->card->clock_sources[index]; }

}  // namespace

void InitCodec(GroupStruc* group) {
  change_control(group->card, 0, kControlAnalogRecord | kControlAnalogPlay);
  for (const CodecStep& step : kCodecStartup) {
    SetParam(group, step.index, step.value, kAllCodecs);
  }
  // kwSleep returns at once at dispatch level, so a caller holding a spin lock would get the last
  // write without the wait.
  kwSleep(kCodecStartupWaitMs);
  SetParam(group, kCodecStartupLast.index, kCodecStartupLast.value, kAllCodecs);
}

void anlg_InitGroup(GroupStruc* group) {
  InitCodec(group);
  InitVolume(group);
  ClockSourceStruc* source = clock_source(group, kAnalogSource);
  set_source_rate(source, source->default_rate);
}

void anlg_ReInitGroup(GroupStruc* group) {
  InitCodec(group);
  RefreshVolumes(group);
  ClockSourceStruc* source = clock_source(group, kAnalogSource);
  set_source_rate(source, source->programmed_rate);
}

void anlg_EnablePlay(GroupStruc* group) { change_enables(group, 0, kEnablePlay); }
// Only the codec enable drops; the analog run bit in the control register stays as it was.
void anlg_DisablePlay(GroupStruc* group) { change_enables(group, kEnablePlay, 0); }
void anlg_EnableRecord(GroupStruc* group) { change_enables(group, 0, kEnableRecord); }
void anlg_DisableRecord(GroupStruc* group) { change_enables(group, kEnableRecord, 0); }

void anlg_EnableRecAndPlay(GroupStruc* group) {
  // Both positions held at 0 while the codecs are enabled, then started on the
  // same sample.
  change_control(group->card, kControlAnalogRecord | kControlAnalogPlay, 0);
  change_enables(group, 0, kEnablePlay | kEnableRecord);
  // Sets both run bits whatever they were before, unlike pulse_control, which puts back only those
  // that were set.
  change_control(group->card, 0, kControlAnalogRecord | kControlAnalogPlay);
}

void anlg_DisableRecAndPlay(GroupStruc* group) { change_enables(group, kEnablePlay | kEnableRecord, 0); }
void anlg_ResetDevGroup(GroupStruc* group) { pulse_control(group->card, kControlAnalogRecord | kControlAnalogPlay); }
void anlg_ResetInpDevs(GroupStruc* group) { pulse_control(group->card, kControlAnalogRecord); }
void anlg_ResetOutDevs(GroupStruc* group) { pulse_control(group->card, kControlAnalogPlay); }

void dig_InitGroup(GroupStruc* group) {
  ClockSourceStruc* source = clock_source(group, kSpdifSource);
  set_source_rate(source, source->default_rate);
}

void dig_ReInitGroup(GroupStruc* group) {
  ClockSourceStruc* source = clock_source(group, kSpdifSource);
  set_source_rate(source, source->programmed_rate);
}

void dig_EnablePlay(GroupStruc* group) { change_control(group->card, 0, kControlSpdifPlay); }
void dig_DisablePlay(GroupStruc* group) { change_control(group->card, kControlSpdifPlay, 0); }
void dig_EnableRecord(GroupStruc* group) { change_control(group->card, 0, kControlSpdifRecord); }
void dig_DisableRecord(GroupStruc* group) { change_control(group->card, kControlSpdifRecord, 0); }
void dig_EnableRecAndPlay(GroupStruc* group) {
  // One register write raises both bits together. A bit that is already set does not rise, so that
  // direction runs on from its present position.
  change_control(group->card, 0, kControlSpdifRecord | kControlSpdifPlay);
}
void dig_DisableRecAndPlay(GroupStruc* group) {
  change_control(group->card, kControlSpdifRecord | kControlSpdifPlay, 0);
}
// After a disable the run bits are clear, so the pulse leaves the engines stopped; only an engine
// still running restarts from 0.
void dig_ResetDevGroup(GroupStruc* group) { pulse_control(group->card, kControlSpdifRecord | kControlSpdifPlay); }
void dig_ResetInpDevs(GroupStruc* group) { pulse_control(group->card, kControlSpdifRecord); }
void dig_ResetOutDevs(GroupStruc* group) { pulse_control(group->card, kControlSpdifPlay); }

std::int32_t anlg_SetRate(ClockSourceStruc* source, std::uint32_t rate) {
  if (rate == source->programmed_rate) {
    return 0;
  }
  source->programmed_rate = rate;
  GroupStruc* analog = source->card->groups[kGroupAnalog];
  // The rate is split into two bytes: 44100 gives 172 and 68, as 172 * 256 + 68 = 44100. Only
  // rates up to 65535 fit.
  SetParam(analog, kParamRateHigh, static_cast<std::uint8_t>(rate / 256), kAllCodecs);
  SetParam(analog, kParamRateLow, static_cast<std::uint8_t>(rate % 256), kAllCodecs);
  return 1;
}

std::int32_t dig_SetRate(ClockSourceStruc* source, std::uint32_t rate) {
  if (rate == source->programmed_rate) {
    return 0;
  }
  source->programmed_rate = rate;
  // A synced source still records the rate and reports a change, but the register keeps its rate
  // code.
  if (source->synced != 0) {
    return 1;
  }
  CardStruc* card = source->card;
  RegisterDesc* control = ControlRegister(card);
  // Starting from the present code lets a rate outside the switch, such as 96000, pass through
  // with the rate bits unchanged; the result is still 1.
  std::uint32_t code = control->current_value & kControlRateMask;
  switch (rate) {
    case 32000:
      code = kRateCode32000;
      break;
    case 44100:
      code = kRateCode44100;
      break;
    case 48000:
      code = kRateCode48000;
      break;
    default:
      break;
  }
  change_control(card, kControlRateMask, code);
  return 1;
}

bool start_restarts_position(GroupStruc* group, std::uint8_t direction) {
  if (group->index != kGroupSpdif) {
    return false;
  }
  const std::uint32_t bit = direction == kDirectionInput ? kControlSpdifRecord : kControlSpdifPlay;
  // Must be asked before the Enable handler runs: once that has set the bit, the answer is false
  // even though the position has just restarted.
  return (ControlRegister(group->card)->current_value & bit) == 0;
}

bool sync_start_restarts_play(GroupStruc* group) {
  // The analog joint start drops both run bits first and so restarts play every time; the S/PDIF
  // one only raises bits, so play restarts only if it was stopped.
  return group->index == kGroupAnalog || start_restarts_position(group, kDirectionOutput);
}

bool sync_start_restarts_record(GroupStruc* group) {
  // Asked separately from play because the answers can differ: with S/PDIF play running and record
  // stopped, a joint start restarts record alone.
  return group->index == kGroupAnalog || start_restarts_position(group, kDirectionInput);
}

void hws_RefreshControl(CardStruc* card) { change_control(card, 0, 0); }

void hws_SetClockRouting(CardStruc* /*card*/) {}
void hws_InitClockSources(CardStruc* /*card*/) {}
std::uint32_t hws_GetFormat(DevStruc* /*device*/) { return 0; }
void hws_SetFormat(DevStruc* /*device*/) {}
void hws_InitPciController(CardStruc* /*card*/) {}

}  // namespace zel44::core
