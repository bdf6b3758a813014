#pragma once
// Finding the cards on the PCI buses and claiming their resources: the I/O
// range translated, the memory windows translated and mapped, the interrupt's
// raw vector kept. Passive level, in the driver's load and unload.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// The shortest mapping of each window that holds every register the driver
// touches: the bridge up to BridgeControl, the whole sample memory, the
// parameter port's last codec, the FPGA port's control register.
inline constexpr ULONG kMinimumWindowLengths[4] = {0x54, 0x20000, 0xE8, 8};

// Scans bus 0, 1, ... while a bus answers, device numbers 0 to 31, for
// functions with the card's vendor and device identifiers; at most four cards
// are taken, in the order found, each with its registry key and resources.
// STATUS_DEVICE_DOES_NOT_EXIST when there is none.
NTSTATUS EnumPresentCards(DriverContext* context);

// The card's resources are what the driver needs: exactly one interrupt, four
// memory windows of at least the minimum lengths and one I/O range; else
// STATUS_DEVICE_DOES_NOT_EXIST.
NTSTATUS check_card_resources(const CardInstance* card);

// Unmaps the card's windows.
void release_card_resources(CardInstance* card);

}  // namespace zel44::frame
