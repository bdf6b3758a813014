#include "kernel/frame/wave_interrupt.h"

#include <atomic>

#include "kernel/core/card_registers.h"
#include "kernel/core/kernel_services.h"
#include "kernel/core/transfer_engine.h"
#include "kernel/frame/wave_buffers.h"
#include "shared/status.h"

namespace zel44::frame {

namespace {

bool claimed(core::CardStruc* card, std::uint32_t csr) {
  if (card->fallback != 0) {
    // Without the bridge's status the card claims every interrupt on its own
    // (unshared) line while its interrupt is enabled.
    return card->interrupt_disable_depth == 0;
  }
  return (csr & core::kLocalInterrupt) != 0 && (csr & core::kInterruptEnables) == core::kInterruptEnables;
}

// After the acknowledge: whether the card's interrupt is there again at once,
// as its mode's claim test sees it. The fallback mode does not read the
// bridge's status, which it does not trust.
bool back_at_once(core::CardStruc* card, std::uint32_t* csr, bool pass_waiting) {
  if (card->fallback != 0) {
    return pass_waiting && claimed(card, 0);
  }
  return claimed(card, core::read_register(csr));
}

// At the card's interrupt level, holding the interrupt lock (as DisInt
// needs): the card's interrupt goes off, the card reports why in its status
// (it keeps its records and, as a card that came up, its saved
// configuration), and a pass is sure to run after this to return the
// streams' buffers.
void stop_card_interrupt(CardInstance* instance) {
  core::CardStruc* card = instance->card;
  core::DisInt(card);
  std::atomic_ref<Status>(card->status).store(ERR_NO_INTERRUPT, std::memory_order_seq_cst);
  std::atomic_ref<std::uint32_t>(instance->stopped_by_interrupt).store(1, std::memory_order_seq_cst);
  if (std::atomic_ref<std::uint32_t>(card->dpc_queued).load(std::memory_order_seq_cst) == 0) {
    std::atomic_ref<std::uint32_t>(card->dpc_queued).store(1, std::memory_order_seq_cst);
    KeInsertQueueDpc(&instance->card_device->Dpc, nullptr, instance);
  }
}

// At dispatch level, once: every buffer queued on the stopped card goes back
// to its client, as a reset returns it; no pass will ever complete it.
void return_stopped_card_buffers(CardInstance* instance) {
  if (std::atomic_ref<std::uint32_t>(instance->stopped_by_interrupt).load(std::memory_order_seq_cst) == 0 ||
      std::atomic_ref<std::uint32_t>(instance->buffers_returned).exchange(1, std::memory_order_acq_rel) != 0) {
    return;
  }
  for (core::GroupStruc* group : instance->card->groups) {
    for (core::DevStruc* device : group->inputs) {
      if (device != nullptr && device->open != 0) {
        return_buffers(device, BuffersBack::Every);
      }
    }
    for (core::DevStruc* device : group->outputs) {
      if (device != nullptr && device->open != 0) {
        return_buffers(device, BuffersBack::Every);
      }
    }
  }
}

}  // namespace

BOOLEAN WaveISR(PKINTERRUPT /*interrupt*/, PVOID context) {
  auto* instance = static_cast<CardInstance*>(context);
  core::CardStruc* card = instance->card;
  std::uint32_t* csr = core::card_register(card, core::kBridgeWindow, core::kBridgeIntCsr);
  if (!claimed(card, core::read_register(csr))) {
    return FALSE;
  }
  core::RegisterDesc* control = core::ControlRegister(card);
  core::write_register(control->address, control->current_value | core::kControlAcknowledge);
  core::write_register(control->address, control->current_value & ~core::kControlAcknowledge);
  std::atomic_ref<std::uint32_t>(card->interrupt_count).fetch_add(1, std::memory_order_release);
  const bool pass_waiting = std::atomic_ref<std::uint32_t>(card->dpc_queued).load(std::memory_order_seq_cst) != 0;
  if (!pass_waiting) {
    std::atomic_ref<std::uint32_t>(card->dpc_queued).store(1, std::memory_order_seq_cst);
    KeInsertQueueDpc(&instance->card_device->Dpc, nullptr, instance);
  } else {
    std::atomic_ref<std::uint32_t>(card->merged_interrupts).fetch_add(1, std::memory_order_relaxed);
  }
  // A level-sensitive line whose acknowledge does not take would bring the
  // routine back at once, for ever: after a run of such interrupts the card
  // stops, the machine goes on.
  if (!back_at_once(card, csr, pass_waiting)) {
    instance->unacknowledged_interrupts = 0;
  } else if (++instance->unacknowledged_interrupts >= kUnacknowledgedInterruptLimit) {
    instance->unacknowledged_interrupts = 0;
    stop_card_interrupt(instance);
  }
  return TRUE;
}

void DeferredIntHandler(PKDPC /*dpc*/, PVOID /*context*/, PVOID /*argument1*/, PVOID argument2) {
  auto* instance = static_cast<CardInstance*>(argument2);
  core::CardStruc* card = instance->card;
  core::DataTransfer(card);
  std::atomic_ref<std::uint32_t>(card->dpc_queued).store(0, std::memory_order_seq_cst);
  // After the flag: an interrupt routine that stops the card meanwhile either
  // sees no pass queued and queues one, or this pass sees it stopped.
  return_stopped_card_buffers(instance);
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
