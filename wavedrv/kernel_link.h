#pragma once
// The library's link to the kernel driver: finding its devices through the device
// lists the kernel writes into the registry, opening and closing them, and the
// device tables they fill.
#include <windows.h>

#include <cstdint>
#include <string>

#include "shared/driver_status.h"
#include "shared/status.h"
#include "wavedrv/device_table.h"

namespace zel44::wavedrv {

// Builds both device tables afresh: per card the four analog pairs, then S/PDIF, each
// record with an empty instance list. False when a list cannot be made.
bool InitDevTables();

// A handle is valid when it is neither 0 nor -1.
bool IsValidHandle(HANDLE handle);
// Closes a valid handle and, when that succeeds, sets the variable to -1; an invalid
// handle is left alone.
void CloseHandleAndInvalidate(HANDLE& handle);

// Opens "\\.\" + name for reading and writing with the given flags (none for the
// control device, overlapped for wave devices). Status 1, or ERR_DEVICE_OPEN.
HANDLE OpenKernelDevice(const std::u16string& name, DWORD flags, Status& status);

// Opens the control device named first in the kernel's "Parameters\Devices" list,
// checks the kernel's version, fills words 1 to 4 of the caller's status list with the
// kernel's card status (word 0 is the caller's) and opens the devices of each card in
// turn, up to the first card that is absent, failed or cannot be opened.
Status OpenControlDevice(TDriverStatus& status_list);
// Opens the ten wave devices of one card by the names its "Devices" list gives.
Status OpenCardDevices(int card);

// Closes the five input and five output handles of one card.
void CloseCardDevices(int card);
// Closes every valid wave device handle of all forty records (also those of a card
// whose walk stopped part-way), then the control handle; NumCards becomes 0.
void CloseAllDevices();
bool ControlDeviceValid();

// The record of a wave device the multimedia system knows: direction 0 the inputs,
// 1 the outputs; none for another direction or an identifier of no open card.
TWaveDevice* FindWaveDevice(std::uint32_t direction, std::uint32_t id);

// Releases the instance lists of all forty records.
void ReleaseInstanceLists();

}  // namespace zel44::wavedrv
