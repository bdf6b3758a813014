// The wave driver library tests' own kernel driver: a control device that looks like
// the kernel's from the library's side, without cards. See test_driver.h.
#include "tests/wavedrv/test_driver/test_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/nt/kernel_api.h"
#include "shared/card_config.h"
#include "shared/driver_status.h"
#include "shared/ioctl_codes.h"
#include "tests/nt/registry_query.h"

namespace {

constexpr const char16_t* kTestKeyPath = u"\\Registry\\Machine\\SOFTWARE\\Zel44Tests";
constexpr std::size_t kMaxCodes = 1024;

KSPIN_LOCK g_lock = 0;  // g_codes, g_code_count, g_config
std::uint32_t g_codes[kMaxCodes];
std::size_t g_code_count = 0;
zel44::TCardConfigArray g_config{};
std::uint16_t g_version = wavedrv_test_driver::kDefaultVersion;
PDEVICE_OBJECT g_device = nullptr;
UNICODE_STRING g_devices_key{};  // the service's "Parameters\Devices", kept for the unload

ULONG test_value(PCWSTR name, ULONG fallback) {
  ULONG cell = fallback;
  nt_test::query_dword(kTestKeyPath, name, cell);
  return cell;
}

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void record(std::uint32_t code) {
  KIRQL old = 0;
  KeAcquireSpinLock(&g_lock, &old);
  if (g_code_count < kMaxCodes) g_codes[g_code_count] = code;
  ++g_code_count;
  KeReleaseSpinLock(&g_lock, old);
}

// Answers `size` bytes from `data` when the caller's output holds them.
NTSTATUS answer(PIRP irp, ULONG output_length, const void* data, ULONG size) {
  if (output_length < size) return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  std::memcpy(irp->AssociatedIrp.SystemBuffer, data, size);
  return complete(irp, STATUS_SUCCESS, size);
}

NTSTATUS device_control(PIRP irp, PIO_STACK_LOCATION stack) {
  const auto& p = stack->Parameters.DeviceIoControl;
  record(p.IoControlCode);
  switch (p.IoControlCode) {
    case zel44::IOCTL_SYS_GET_VERSION:
      return answer(irp, p.OutputBufferLength, &g_version, sizeof g_version);
    case zel44::IOCTL_SYS_GET_CARD_STATUS: {
      zel44::TDriverStatus status{};
      status.Cards[0] = 1;
      return answer(irp, p.OutputBufferLength, &status, sizeof status);
    }
    case zel44::IOCTL_SYS_RECONFIGURABLE: {
      const std::uint32_t yes = 1;
      return answer(irp, p.OutputBufferLength, &yes, sizeof yes);
    }
    case zel44::IOCTL_SYS_GET_CONFIG: {
      zel44::TCardConfigArray config;
      KIRQL old = 0;
      KeAcquireSpinLock(&g_lock, &old);
      config = g_config;
      KeReleaseSpinLock(&g_lock, old);
      return answer(irp, p.OutputBufferLength, &config, sizeof config);
    }
    case zel44::IOCTL_SYS_SET_CONFIG: {
      if (p.InputBufferLength < sizeof g_config) return complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      KIRQL old = 0;
      KeAcquireSpinLock(&g_lock, &old);
      std::memcpy(&g_config, irp->AssociatedIrp.SystemBuffer, sizeof g_config);
      KeReleaseSpinLock(&g_lock, old);
      return complete(irp, STATUS_SUCCESS, 0);
    }
    default:
      return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

NTSTATUS dispatch(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) return device_control(irp, stack);
  return complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS open_key(PCUNICODE_STRING path, ULONG options, HANDLE* key) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, const_cast<PUNICODE_STRING>(path), OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                             nullptr, nullptr);
  ULONG disposition = 0;
  return ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, options, &disposition);
}

// "Parameters" (kept) and its volatile "Devices" list with the control device.
NTSTATUS list_control_device(PUNICODE_STRING registry_path) {
  const USHORT bytes = static_cast<USHORT>(registry_path->Length + 64);
  g_devices_key.Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, MakePoolTag('W', 'd', 'r', 'v')));
  if (g_devices_key.Buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  g_devices_key.Length = 0;
  g_devices_key.MaximumLength = bytes;
  RtlAppendUnicodeStringToString(&g_devices_key, registry_path);
  RtlAppendUnicodeToString(&g_devices_key, u"\\Parameters");
  HANDLE key = nullptr;
  NTSTATUS status = open_key(&g_devices_key, 0, &key);
  if (!NT_SUCCESS(status)) return status;
  ZwClose(key);
  RtlAppendUnicodeToString(&g_devices_key, u"\\Devices");
  status = open_key(&g_devices_key, REG_OPTION_VOLATILE, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING value;
  RtlInitUnicodeString(&value, u"Zel44Sys000");
  ULONG kind = 0;  // control device
  status = ZwSetValueKey(key, &value, 0, REG_DWORD, &kind, sizeof kind);
  ZwClose(key);
  return status;
}

void remove_everything(PDRIVER_OBJECT driver) {
  if (g_devices_key.Buffer != nullptr) {
    HANDLE key = nullptr;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &g_devices_key, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    if (NT_SUCCESS(ZwOpenKey(&key, DELETE, &attributes))) {
      ZwDeleteKey(key);
      ZwClose(key);
    }
    ExFreePool(g_devices_key.Buffer);
    g_devices_key.Buffer = nullptr;
  }
  if (g_device != nullptr) {
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, u"\\DosDevices\\Zel44Sys000");
    IoDeleteSymbolicLink(&link);
  }
  while (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
  g_device = nullptr;
}

void unload(PDRIVER_OBJECT driver) { remove_everything(driver); }

}  // namespace

extern "C" std::size_t WavedrvTestDriverCodes(std::uint32_t* codes, std::size_t capacity) {
  KIRQL old = 0;
  KeAcquireSpinLock(&g_lock, &old);
  const std::size_t n = g_code_count;
  std::copy_n(g_codes, std::min({capacity, n, kMaxCodes}), codes);
  KeReleaseSpinLock(&g_lock, old);
  return n;
}

extern "C" void WavedrvTestDriverClearCodes() {
  KIRQL old = 0;
  KeAcquireSpinLock(&g_lock, &old);
  g_code_count = 0;
  KeReleaseSpinLock(&g_lock, old);
}

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  KeInitializeSpinLock(&g_lock);
  g_code_count = 0;
  g_config = zel44::TCardConfigArray{};
  g_version = static_cast<std::uint16_t>(test_value(u"Version", wavedrv_test_driver::kDefaultVersion));
  driver->DriverUnload = unload;
  if (test_value(u"ListNoDevice", 0) != 0) return STATUS_SUCCESS;
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_CLEANUP, IRP_MJ_DEVICE_CONTROL}) {
    driver->MajorFunction[major] = dispatch;
  }
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\Zel44Sys000");
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_SOUND, 0, FALSE, &g_device);
  if (NT_SUCCESS(status)) {
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, u"\\DosDevices\\Zel44Sys000");
    status = IoCreateSymbolicLink(&link, &name);
  }
  if (NT_SUCCESS(status)) status = list_control_device(registry_path);
  if (!NT_SUCCESS(status)) remove_everything(driver);
  return status;
}
