#pragma once
// Loading and unloading the driver. The entry finds the cards, claims and
// maps their resources, makes their registry keys, device objects, DOS links
// and "Devices" lists, builds their core records, creates the control device,
// and then starts the cards one after the other: bring-up and interrupt
// connection, then the check that each card's interrupt arrives. A card that
// fails keeps its status for user mode to read; the driver stays loaded.
// Both run at passive level in a system thread, outside every request.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
void DrvUnload(PDRIVER_OBJECT driver);
// Takes down whatever the entry made, the context included.
void DrvCleanup(DriverContext* context);

}  // namespace zel44::frame
