#pragma once
// The frame's own low routines, under the names the driver's design gives
// them: pool memory with the driver's tag, counted strings, the sleep, and the
// card by its number. Everything else of the frame builds on these; the core
// reaches the same routines through the services (frame_services.h).
#include "kernel/frame/frame_records.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame {

// The kernel's times are counted in units of 100 ns.
inline constexpr LONGLONG kTimeUnitsPerMillisecond = 10'000;

// Any level up to dispatch. Zero-filled non-paged pool with the driver's tag;
// null when the pool has none.
void* AllocateMemory(SIZE_T size);
// Frees the block in the cell when there is one; the cell keeps its value.
void ReleaseMemory(void** cell);

// Passive level. A paged buffer of 2n bytes with length 0 and maximum length
// n bytes; STATUS_NO_MEMORY with both lengths 0 when the pool has none.
NTSTATUS AllocateUnicodeString(PUNICODE_STRING string, USHORT n);

// Sleeps below dispatch level; at dispatch level or above returns at once.
void kwSleep(ULONG milliseconds);

// The card with this number, or null (also for a null context).
CardInstance* CardIdToCardInstance(DriverContext* context, ULONG card_number);

}  // namespace zel44::frame
