#include "kernel/frame/wave_interrupt.h"

#include <atomic>

#include "kernel/core/card_registers.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/transfer_engine.h"

namespace zel44::frame {

namespace {

// The interrupt routine, the DPC and the interrupt check run on different
// processors; these fields are shared between them without a common lock.
std::atomic_ref<std::uint32_t> Shared(std::uint32_t& field) { return std::atomic_ref<std::uint32_t>(field); }

bool Claimed(core::CardStruc* card, std::uint32_t csr) {
  if (card->fallback != 0) {
    // Without the bridge's status the card claims every interrupt on its own
    // (unshared) line while its interrupt is enabled.
    return card->interrupt_disable_depth == 0;
  }
  return (csr & core::kLocalInterrupt) != 0 && (csr & core::kInterruptEnables) == core::kInterruptEnables;
}

}  // namespace

BOOLEAN WaveISR(PKINTERRUPT /*interrupt*/, PVOID context) {
  auto* instance = static_cast<CardInstance*>(context);
  core::CardStruc* card = instance->card;
  std::uint32_t* csr = core::CardRegister(card, core::kBridgeWindow, core::kBridgeIntCsr);
  if (!Claimed(card, core::ReadRegister(csr))) {
    return FALSE;
  }
  core::RegisterDesc* control = core::ControlRegister(card);
  core::WriteRegister(control->address, control->current_value | core::kControlAcknowledge);
  core::WriteRegister(control->address, control->current_value & ~core::kControlAcknowledge);
  Shared(card->interrupt_count).fetch_add(1, std::memory_order_release);
  if (Shared(card->dpc_queued).load(std::memory_order_acquire) == 0) {
    Shared(card->dpc_queued).store(1, std::memory_order_release);
    KeInsertQueueDpc(&instance->card_device->Dpc, nullptr, instance);
  } else {
    Shared(card->merged_interrupts).fetch_add(1, std::memory_order_relaxed);
  }
  // A level-sensitive line whose acknowledge does not take would bring the
  // routine back at once, for ever. After a run of such interrupts the card's
  // interrupt is disabled (the interrupt lock is held, as DisInt needs): the
  // card stops, the machine goes on.
  if ((core::ReadRegister(csr) & core::kLocalInterrupt) == 0) {
    instance->unacknowledged_interrupts = 0;
  } else if (++instance->unacknowledged_interrupts >= kUnacknowledgedInterruptLimit) {
    instance->unacknowledged_interrupts = 0;
    core::DisInt(card);
  }
  return TRUE;
}

void DeferredIntHandler(PKDPC /*dpc*/, PVOID /*context*/, PVOID /*argument1*/, PVOID argument2) {
  core::CardStruc* card = static_cast<CardInstance*>(argument2)->card;
  core::DataTransfer(card);
  Shared(card->dpc_queued).store(0, std::memory_order_release);
}

NTSTATUS ConnectInterrupt(CardInstance* instance, BOOLEAN shared) {
  if (instance->interrupt_count != 1) {
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  }
  core::CardStruc* card = instance->card;
  const ULONG raw = instance->interrupt_vectors[0];
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  const ULONG vector = HalGetInterruptVector(PCIBus, instance->bus_number, raw, raw, &irql, &affinity);
  PKINTERRUPT object = nullptr;
  const NTSTATUS status = IoConnectInterrupt(&object, WaveISR, instance, &card->interrupt_lock.word, vector, irql,
                                             irql, LevelSensitive, shared, affinity, FALSE);
  if (status == STATUS_INVALID_PARAMETER) {
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  }
  if (NT_SUCCESS(status)) {
    card->interrupt_object = object;
  }
  return status;
}

void DisconnectInterrupt(core::CardStruc* card) {
  if (card->interrupt_object != nullptr) {
    IoDisconnectInterrupt(static_cast<PKINTERRUPT>(card->interrupt_object));
    card->interrupt_object = nullptr;
  }
}

}  // namespace zel44::frame
