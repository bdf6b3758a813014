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

// Claimed interrupts in a row that come back at once after their acknowledge,
// after which the interrupt routine disables the card's interrupt instead of
// letting the level-sensitive line hold the processor for ever. "At once" is
// judged by the claim test of the card's mode: without the fallback flag the
// bridge's status still reads pending with the enables set; with it (the
// bridge's status is not to be trusted, and every interrupt counts as the
// card's while its interrupt is enabled) the interrupt came back before the
// pass queued for an earlier one could run. A card stopped so gets the status
// ERR_NO_INTERRUPT, which user mode reads with the card status request, takes
// no new stream, and its streams' buffers are returned by the next pass.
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
