#include "kernel/frame/driver_entry.h"

#include <atomic>

#include "kernel/core/card_bringup.h"
#include "kernel/core/card_init.h"
#include "kernel/frame/card_discovery.h"
#include "kernel/frame/driver_work.h"
#include "kernel/frame/frame_routines.h"
#include "kernel/frame/frame_services.h"
#include "kernel/frame/sound_devices.h"
#include "kernel/frame/sound_dispatch.h"
#include "kernel/frame/wave_interrupt.h"

namespace zel44::frame {

namespace {

// The core reaches the kernel through these from the entry to the unload.
FrameServices g_services;

constexpr ULONG kDpcWaitMs = 1;

NTSTATUS make_parameters_path(DriverContext* context, PCUNICODE_STRING registry_path) {
  PUNICODE_STRING path = &context->parameters_path;
  NTSTATUS status = AllocateUnicodeString(path, kRegistryPathBytes);
  if (NT_SUCCESS(status)) {
    status = RtlAppendUnicodeStringToString(path, registry_path);
  }
  if (NT_SUCCESS(status)) {
    status = RtlAppendUnicodeToString(path, u"\\Parameters");
  }
  if (NT_SUCCESS(status) && path->Length + 2 > path->MaximumLength) {
    status = STATUS_BUFFER_TOO_SMALL;
  }
  if (!NT_SUCCESS(status)) {
    return status;
  }
  path->Buffer[path->Length / 2] = 0;
  return RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, path->Buffer);
}

// Bring-up of the cards in order while each succeeds: the FPGA load and the
// card's set-up, then its interrupt; the cards behind a failure stay at 0.
void start_cards(DriverContext* context) {
  for (CardInstance* card = context->first_card; card != nullptr; card = card->next) {
    core::CardStruc* record = card->card;
    core::DisableInterrupt(record);
    Status result = core::EnableCard(record);
    if (result == STATUS_OK) {
      card->started = TRUE;
      if (!NT_SUCCESS(ConnectInterrupt(card, record->fallback != 0 ? FALSE : TRUE))) {
        result = ERR_IRQ_CONNECT;
      }
    }
    record->status = result;
    if (result != STATUS_OK) {
      break;
    }
  }
}

// The interrupt check in order while the cards are started; the first card
// whose interrupt is not seen ends it.
void check_cards(DriverContext* context) {
  for (CardInstance* card = context->first_card; card != nullptr && card->card->status == STATUS_OK;
       card = card->next) {
    core::CardStruc* record = card->card;
    core::EnableInterrupt(record);
    if (core::CheckInterrupt(record) == 0) {
      record->status = ERR_NO_INTERRUPT;
      break;
    }
    record->operational = 1;
  }
}

// No pass of the card's DPC may run on records about to be freed: one still
// queued is taken back, one running is waited for.
void drain_card_dpc(CardInstance* card) {
  std::atomic_ref<std::uint32_t> queued(card->card->dpc_queued);
  if (card->card_device != nullptr && KeRemoveQueueDpc(&card->card_device->Dpc) != FALSE) {
    queued.store(0, std::memory_order_release);
  }
  while (queued.load(std::memory_order_acquire) != 0) {
    kwSleep(kDpcWaitMs);
  }
}

void stop_cards(DriverContext* context) {
  for (CardInstance* card = context->first_card; card != nullptr; card = card->next) {
    if (card->card == nullptr) {
      continue;
    }
    core::DisableInterrupt(card->card);
    DisconnectInterrupt(card->card);
    drain_card_dpc(card);
    core::DisableCard(card->card);
  }
}

void free_block(void* block) { ReleaseMemory(&block); }

}  // namespace

void DrvCleanup(DriverContext* context) {
  stop_cards(context);
  // No open is left, but a cancellation or a delivery may still be queued or
  // running; it uses the devices' records and the token tables.
  wait_for_driver_work(context);
  while (CardInstance* card = context->first_card) {
    core::PasDone(&card->card);
    context->first_card = card->next;
    if (card->next != nullptr) {
      card->next->previous = nullptr;
    }
    delete_devices_key(&card->registry_path);
    release_card_resources(card);
    ReleaseMemory(reinterpret_cast<void**>(&card->registry_path.Buffer));
    free_block(card);
  }
  for (PDEVICE_OBJECT& device : context->device_slots) {
    if (device == nullptr) {
      break;
    }
    delete_sound_device(device);
    device = nullptr;
  }
  if (context->control_device != nullptr) {
    delete_devices_key(&context->parameters_path);
    delete_sound_device(context->control_device);
    context->control_device = nullptr;
  }
  ReleaseMemory(reinterpret_cast<void**>(&context->parameters_path.Buffer));
  free_block(context);
  core::install_kernel_services(nullptr);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL, IRP_MJ_CLEANUP}) {
    driver->MajorFunction[major] = SoundDispatch;
  }
  driver->DriverUnload = DrvUnload;
  core::install_kernel_services(&g_services);

  auto* context = static_cast<DriverContext*>(AllocateMemory(sizeof(DriverContext)));
  if (context == nullptr) {
    core::install_kernel_services(nullptr);
    return STATUS_NO_MEMORY;
  }
  context->driver_object = driver;
  KeInitializeMutex(&context->driver_mutex, 0);

  NTSTATUS status = make_parameters_path(context, registry_path);
  if (NT_SUCCESS(status)) {
    status = EnumPresentCards(context);
  }
  if (NT_SUCCESS(status)) {
    status = InitCardInstance(context);
  }
  if (NT_SUCCESS(status)) {
    status = CreateDriverDevice(context);
  }
  if (!NT_SUCCESS(status)) {
    DrvCleanup(context);
    return status;
  }
  start_cards(context);
  check_cards(context);
  return STATUS_SUCCESS;
}

void DrvUnload(PDRIVER_OBJECT driver) {
  // The control device is created last, so it heads the driver's list.
  PDEVICE_OBJECT first = driver->DeviceObject;
  if (first == nullptr) {
    return;
  }
  DrvCleanup(static_cast<DriverContext*>(device_info(first)->hardware_context));
}

}  // namespace zel44::frame
