#pragma once
// How the card identifies itself on the PCI bus and to the multimedia system.
// The kernel driver finds its cards by these values (the simulated card keeps
// its own, platform/card/pci_identity.h, and its tests check that the two
// agree); the capability records carry the manufacturer identifier.
#include <cstdint>

namespace zel44 {

inline constexpr std::uint16_t kPciVendorId = 0x7A44;
inline constexpr std::uint16_t kPciDeviceId = 1;

// Registered waveform-audio manufacturer identifier of the card's maker.
inline constexpr std::uint16_t kManufacturerId = 0x7A44;
// Product identifiers of the capability records.
inline constexpr std::uint16_t kProductWaveIn = 5;
inline constexpr std::uint16_t kProductWaveOut = 6;

// The version every deliverable checks against the kernel driver.
inline constexpr std::uint16_t kDriverVersion = 0x020C;

// At most four cards are served at once.
inline constexpr int kMaxCards = 4;
// Wave devices per card and direction: four analog pairs, then S/PDIF.
inline constexpr int kDevicesPerCardAndDirection = 5;

}  // namespace zel44
