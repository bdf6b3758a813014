#include "kernel/core/configuration_records.h"

#include "kernel/core/card_model.h"
#include "kernel/core/card_tables.h"

namespace zel44::core {

TCardConfigArray CfgData{};

namespace {

bool rate_fits_source(std::uint32_t rate, const ClockSourceCapsRow& caps) {
  if (caps.rate_count == 0) {
    return rate >= caps.min_rate && rate <= caps.max_rate;
  }
  return rate >= caps.rate_list[0] && rate <= caps.rate_list[caps.rate_count - 1];
}

}  // namespace

std::uint32_t configured_clock_source(const TCardConfig& record, int group, std::uint8_t direction) {
  const TGroupConfig& gc = record.Groups[group];
  const TGroupConfig& dg = DefaultConfig.Groups[group];
  const std::int32_t index = direction == kDirectionInput ? gc.csrcInput : gc.csrcOutput;
  if (index >= 0 && index < kCardClockSources) {
    return static_cast<std::uint32_t>(index);
  }
  return static_cast<std::uint32_t>(direction == kDirectionInput ? dg.csrcInput : dg.csrcOutput);
}

std::uint32_t configured_default_rate(const TCardConfig& record, int source) {
  const auto rate = static_cast<std::uint32_t>(record.ClockSources[source].csrcDefaultRate);
  if (rate_fits_source(rate, ClockSourceCaps[source])) {
    return rate;
  }
  return static_cast<std::uint32_t>(DefaultConfig.ClockSources[source].csrcDefaultRate);
}

}  // namespace zel44::core
