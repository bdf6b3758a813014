/*
 * Connects an open to its sample routines by searching one constant table keyed on group,
 * direction, channel count and bytes per sample. The matching row supplies the converter and, for
 * analog inputs, the DC finder and remover, which are stored in the device for later transfers to
 * use. Supporting another format means adding a row here, since nothing is computed from the
 * format.
 */
#include "kernel/core/converter_selection.h"

#include "kernel/core/dc_removal.h"
#include "kernel/core/sample_converters.h"

namespace zel44::core {

namespace {

struct Choice {
  std::uint32_t group;
  std::uint8_t direction;
  std::uint32_t channels;
  std::uint32_t bytes_per_sample;
  SampleConverter converter;
  // For analog inputs only: the DC routines (both null for 8-bit formats).
  bool sets_dc;
  SampleScanner dc_finder;
  DcRemover dc_remover;
};

constexpr std::uint8_t kOut = kDirectionOutput;
constexpr std::uint8_t kIn = kDirectionInput;

// The keys are unique, so row order does not affect the result. Analog rows end at 2 bytes per
// sample and S/PDIF rows at 3, matching the maxima in KrnlGroupCaps. A mono 16-bit S/PDIF output,
// for example, gets Copy16BitMono_To32BitStereo.
constexpr Choice kChoices[] = {
    {kGroupAnalog, kOut, 1, 1, Copy8BitMono_To16BitStereo, false, nullptr, nullptr},
    {kGroupAnalog, kOut, 1, 2, Copy16BitMono_To16BitStereo, false, nullptr, nullptr},
    {kGroupAnalog, kOut, 2, 1, Copy8BitStereo_To16BitStereo, false, nullptr, nullptr},
    {kGroupAnalog, kOut, 2, 2, Copy16BitStereo_To16BitStereo, false, nullptr, nullptr},
    {kGroupAnalog, kIn, 1, 1, Copy8BitMono_From16BitStereo, true, nullptr, nullptr},
    {kGroupAnalog, kIn, 1, 2, Copy16BitMono_From16BitStereo, true, FindDc16BitMono, RemoveDc16BitMono},
    {kGroupAnalog, kIn, 2, 1, Copy8BitStereo_From16BitStereo, true, nullptr, nullptr},
    {kGroupAnalog, kIn, 2, 2, Copy16BitStereo_From16BitStereo, true, FindDc16BitStereo, RemoveDc16BitStereo},
    {kGroupSpdif, kOut, 1, 1, Copy8BitMono_To32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kOut, 1, 2, Copy16BitMono_To32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kOut, 1, 3, Copy24BitMono_To32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kOut, 2, 1, Copy8BitStereo_To32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kOut, 2, 2, Copy16BitStereo_To32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kOut, 2, 3, Copy24BitStereo_To32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kIn, 1, 1, Copy8BitMono_From32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kIn, 1, 2, Copy16BitMono_From32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kIn, 1, 3, Copy24BitMono_From32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kIn, 2, 1, Copy8BitStereo_From32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kIn, 2, 2, Copy16BitStereo_From32BitStereo, false, nullptr, nullptr},
    {kGroupSpdif, kIn, 2, 3, Copy24BitStereo_From32BitStereo, false, nullptr, nullptr},
};

}  // namespace

void hws_OnOpen(DevStruc* device, const TWaveOpenFormat* format) {
  for (const Choice& c : kChoices) {
    if (c.group == device->group->index && c.direction == device->direction && c.channels == format->Channels &&
        c.bytes_per_sample == format->BytesPerSample) {
      device->converter = c.converter;
      // A null routine in the row cannot itself mean "leave alone": an 8-bit analog input must
      // overwrite the 16-bit routines an earlier open may have left, so the flag tells the two
      // cases apart.
      if (c.sets_dc) {
        device->dc_finder = c.dc_finder;
        device->dc_remover = c.dc_remover;
      }
      return;
    }
  }
}

}  // namespace zel44::core
