#pragma once
// The wave-capability records and the group table, the same bytes in the kernel
// driver and the wave driver library.
//
// Each record has the layout of the wide-character wave-output capabilities
// record; the input records use it too. The kernel treats them as templates and
// completes the name, formats and support flags per request.
#include <cstddef>
#include <cstdint>

#include "shared/card_identity.h"

namespace zel44 {

// Support flags of a capability record.
inline constexpr std::uint32_t WAVECAPS_PITCH = 0x0001;
inline constexpr std::uint32_t WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr std::uint32_t WAVECAPS_VOLUME = 0x0004;
inline constexpr std::uint32_t WAVECAPS_LRVOLUME = 0x0008;
inline constexpr std::uint32_t WAVECAPS_SYNC = 0x0010;
inline constexpr std::uint32_t WAVECAPS_SAMPLEACCURATE = 0x0020;

inline constexpr int kDevCapsNameUnits = 32;

struct DevCapsRecord {
  std::uint16_t ManufacturerId;
  std::uint16_t ProductId;
  std::uint32_t DriverVersion;
  char16_t Name[kDevCapsNameUnits];  // UTF-16, zero-terminated
  std::uint32_t Formats;
  std::uint16_t Channels;
  std::uint16_t Reserved;
  std::uint32_t Support;
};
static_assert(sizeof(DevCapsRecord) == 84);
static_assert(offsetof(DevCapsRecord, ManufacturerId) == 0);
static_assert(offsetof(DevCapsRecord, ProductId) == 2);
static_assert(offsetof(DevCapsRecord, DriverVersion) == 4);
static_assert(offsetof(DevCapsRecord, Name) == 8);
static_assert(offsetof(DevCapsRecord, Formats) == 72);
static_assert(offsetof(DevCapsRecord, Channels) == 76);
static_assert(offsetof(DevCapsRecord, Reserved) == 78);
static_assert(offsetof(DevCapsRecord, Support) == 80);

// Indices of the four records, in the order they are stored.
enum CapsIndex : std::uint32_t {
  outAnaDevCaps = 0,
  inpAnaDevCaps = 1,
  outDigDevCaps = 2,
  inpDigDevCaps = 3,
};

// One row per channel group. The records are named by index, not by address, so
// the table's layout does not depend on the pointer size.
struct GroupCapsEntry {
  std::uint32_t InputCount;
  std::uint32_t OutputCount;
  std::uint32_t InputCaps;   // CapsIndex
  std::uint32_t OutputCaps;  // CapsIndex
};
static_assert(sizeof(GroupCapsEntry) == 16);

inline constexpr int kGroupCount = 2;  // 0 analog pairs, 1 S/PDIF

struct TGlobCaps {
  DevCapsRecord Records[4];
  GroupCapsEntry GlobGroupCaps[kGroupCount];
};
static_assert(sizeof(TGlobCaps) == 4 * 84 + 32);
static_assert(offsetof(TGlobCaps, GlobGroupCaps) == 4 * 84);

namespace detail {
constexpr DevCapsRecord caps_template(std::uint16_t product, std::uint32_t support) {
  DevCapsRecord r{};
  r.ManufacturerId = kManufacturerId;
  r.ProductId = product;
  r.DriverVersion = kDriverVersion;
  r.Channels = 2;
  r.Support = support;
  return r;
}
}  // namespace detail

inline constexpr TGlobCaps GlobCaps = {
    {
        detail::caps_template(kProductWaveOut, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME),  // outAnaDevCaps
        detail::caps_template(kProductWaveIn, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME),   // inpAnaDevCaps
        detail::caps_template(kProductWaveOut, 0),                                    // outDigDevCaps
        detail::caps_template(kProductWaveIn, 0),                                     // inpDigDevCaps
    },
    {
        {4, 4, inpAnaDevCaps, outAnaDevCaps},
        {1, 1, inpDigDevCaps, outDigDevCaps},
    },
};

}  // namespace zel44
