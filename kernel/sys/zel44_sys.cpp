// The entry the loader finds in the driver's image.
#include "kernel/frame/driver_entry.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  return zel44::frame::DriverEntry(DriverObject, RegistryPath);
}
