// The entry the loader finds in the driver's image.
#include "kernel/frame/driver_entry.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return zel44::frame::DriverEntry(driver, registry_path);
}
