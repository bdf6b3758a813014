#include "kernel/core/clock_sources.h"

#include "kernel/core/configuration_records.h"
#include "kernel/core/group_handlers.h"

namespace zel44::core {

namespace {

constexpr std::uint32_t kToleranceDivisor = 100;  // 2 x nominal / 100: 2 %

const TCardConfig& record_of(const CardStruc* card) {
  return card->number < kMaxCards ? CfgData.Cards[card->number] : DefaultConfig;
}

void bind(DevStruc* device, ClockSourceStruc* source) {
  device->clock_source = source;
  if (source->bound_count < kDevicesPerCard) {
    source->bound_devices[source->bound_count++] = device;
  }
  // The open count follows the devices that are open on the source now, so a
  // close after a new routing lowers the count of the source it was open on.
  if (device->open != 0) {
    ++source->open_count;
  }
}

}  // namespace

bool CsRateInRange(const ClockSourceStruc* source, std::uint32_t rate) {
  if (source->rate_count == 0) {
    return rate >= source->min_rate && rate <= source->max_rate;
  }
  return rate >= source->rate_list[0] && rate <= source->rate_list[source->rate_count - 1];
}

std::int32_t SetCsRate(ClockSourceStruc* source, std::uint32_t rate) {
  if (!CsRateInRange(source, rate) || source->set_rate == nullptr) {
    return 0;
  }
  return source->set_rate(source, rate) != 0 ? 1 : 0;
}

std::int32_t SetRate(DevStruc* device, std::uint32_t rate) { return SetCsRate(device->clock_source, rate); }

void SetCsSampleRate(ClockSourceStruc* source, std::uint32_t rate) {
  const bool changed = SetCsRate(source, rate) != 0;
  // A rate that is programmed already (after a pitch that happened to program
  // it) still becomes the nominal rate: the nominal rate never stays at a rate
  // the source no longer runs at.
  const bool now_programmed = source->set_rate != nullptr && CsRateInRange(source, rate) &&
                              source->programmed_rate == rate && source->nominal_rate != rate;
  if (changed || now_programmed) {
    source->nominal_rate = rate;
    source->pitch = kPitchOne;
  }
}

void SetSampleRate(DevStruc* device, std::uint32_t rate) { SetCsSampleRate(device->clock_source, rate); }

std::uint32_t CheckSampleRate(const ClockSourceStruc* source, std::uint32_t measured) {
  const std::uint32_t nominal = source->nominal_rate;
  const std::uint32_t tolerance = 2 * nominal / kToleranceDivisor;
  if (measured + tolerance >= nominal && measured <= nominal + tolerance) {
    return nominal;
  }
  return measured;
}

std::uint32_t GetCsSampleRate(ClockSourceStruc* source, std::uint32_t argument) {
  if (source->measure_rate != nullptr) {
    return CheckSampleRate(source, source->measure_rate(source, argument));
  }
  return source->nominal_rate;
}

std::uint32_t GetSampleRate(DevStruc* device, std::uint32_t argument) {
  return GetCsSampleRate(device->clock_source, argument);
}

void SetFormat(DevStruc* device, std::uint32_t /*format*/) { hws_SetFormat(device); }
std::uint32_t GetFormat(DevStruc* device) { return hws_GetFormat(device); }

void SetClockRouting(CardStruc* card) {
  if (card->fpga_loaded == 0) {
    return;
  }
  const TCardConfig& record = record_of(card);
  for (int c = 0; c < kCardClockSources; ++c) {
    ClockSourceStruc* source = card->clock_sources[c];
    source->bound_count = 0;
    source->open_count = 0;
    source->synced = record.ClockSources[c].csrcSynced != 0 ? 1 : 0;
    source->default_rate = configured_default_rate(record, c);
  }
  for (int g = 0; g < kCardGroups; ++g) {
    GroupStruc* group = card->groups[g];
    ClockSourceStruc* in = card->clock_sources[configured_clock_source(record, g, kDirectionInput)];
    ClockSourceStruc* out = card->clock_sources[configured_clock_source(record, g, kDirectionOutput)];
    for (std::uint32_t i = 0; i < group->input_count; ++i) {
      bind(group->inputs[i], in);
    }
    for (std::uint32_t i = 0; i < group->output_count; ++i) {
      bind(group->outputs[i], out);
    }
    if (group->active != 0) {
      hws_SetClockRouting(card);
    }
  }
  hws_InitClockSources(card);
  // A source that clocks an open device keeps the rate it was opened at.
  for (ClockSourceStruc* source : card->clock_sources) {
    if (source->open_count == 0) {
      SetCsSampleRate(source, source->default_rate);
    }
  }
}

}  // namespace zel44::core
