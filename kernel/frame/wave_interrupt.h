#pragma once
// The card's interrupt and its DPC.
//
// WaveISR runs at the card's interrupt level holding the interrupt lock: it
// decides whether the interrupt is the card's, acknowledges it with a pulse of
// the control register's bit 3 (straight to the register, the shadow keeps its
// value), counts it, and queues the card device's DPC unless a pass is already
// queued or running. DeferredIntHandler runs the card's whole transfer pass at
// dispatch level; at most one pass per card is queued or running at a time.
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// Claimed interrupts in a row whose acknowledge leaves the card's status set,
// after which the interrupt routine disables the card's interrupt instead of
// letting the line hold the processor.
inline constexpr ULONG kUnacknowledgedInterruptLimit = 64;

BOOLEAN WaveISR(PKINTERRUPT interrupt, PVOID context);
void DeferredIntHandler(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);

// Passive level. STATUS_DEVICE_CONFIGURATION_ERROR unless the card's
// resources held exactly one interrupt, or when the kernel refuses the
// parameters; any other failure of the connection as it stands.
NTSTATUS ConnectInterrupt(CardInstance* instance, BOOLEAN shared);
// Passive level; nothing for a card that is not connected.
void DisconnectInterrupt(core::CardStruc* card);

}  // namespace zel44::frame
