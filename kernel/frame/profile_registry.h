#pragma once
// Values in a card's registry key ("\Parameters\Card" + number under the
// service key), reached through the card's number. Passive level only.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// Writes the value under the ANSI name in the card's key: the registry's
// status; STATUS_SUCCESS with nothing written for a number that no card has or
// a name that cannot be converted.
NTSTATUS WriteProfile(DriverContext* context, ULONG card_number, PANSI_STRING name, PVOID data, ULONG type,
                      ULONG length);
// Reads the value into `data` when it is of `type` and exactly `length` bytes;
// any other stored value, a missing value and a missing key leave `data` as it
// was. 1 when the query ran, 0 for a number that no card has, a name that
// cannot be converted, or a failed query.
ULONG ReadProfile(DriverContext* context, ULONG card_number, PANSI_STRING name, PVOID data, ULONG type,
                  ULONG length);

NTSTATUS WriteProfile_Dword(DriverContext* context, ULONG card_number, PANSI_STRING name, ULONG value);
ULONG ReadProfile_Dword(DriverContext* context, ULONG card_number, PANSI_STRING name, PULONG value);

}  // namespace zel44::frame
