#pragma once
// How the card presents itself in its PCI configuration space, as the board
// does: its own identity, whatever a driver looks for.
#include <cstdint>

namespace zel44::card {

inline constexpr std::uint16_t kPciVendorId = 0x7A44;
inline constexpr std::uint16_t kPciDeviceId = 1;
// The subsystem fields repeat the card's own identity.
inline constexpr std::uint16_t kPciSubsystemVendorId = kPciVendorId;
inline constexpr std::uint16_t kPciSubsystemId = kPciDeviceId;
inline constexpr std::uint8_t kPciRevision = 1;
inline constexpr std::uint8_t kPciClassMultimedia = 0x04;
inline constexpr std::uint8_t kPciSubclassAudio = 0x01;

}  // namespace zel44::card
