/*
 * Wraps the kernel's pool and delay calls and looks a card up by walking the context's list.
 */
#include "kernel/frame/frame_routines.h"

namespace zel44::frame {

void* AllocateMemory(SIZE_T size) {
  void* block = ExAllocatePoolWithTag(NonPagedPool, size, kDriverPoolTag);
  if (block != nullptr) {
    RtlZeroMemory(block, size);
  }
  return block;
}

void ReleaseMemory(void** cell) {
  if (*cell != nullptr) {
    // The cell still holds the freed address, so a caller must clear it before the same cell can
    // be released again.
    ExFreePool(*cell);
  }
}

NTSTATUS AllocateUnicodeString(PUNICODE_STRING string, USHORT n) {
  // With n = 255 the block has 510 bytes, but appends stop at 255, which is 127 characters, so a
  // terminator always fits behind them.
  string->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, 2 * static_cast<SIZE_T>(n), kDriverPoolTag));
  string->Length = 0;
  if (string->Buffer == nullptr) {
    string->MaximumLength = 0;
    return STATUS_NO_MEMORY;
  }
  string->MaximumLength = n;
  return STATUS_SUCCESS;
}

void kwSleep(ULONG milliseconds) {
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL) {
    return;
  }
  LARGE_INTEGER interval;
  // Negative means relative to now: 2 ms gives -20,000 units.
  interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * kTimeUnitsPerMillisecond;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

CardInstance* CardIdToCardInstance(DriverContext* context, ULONG card_number) {
  if (context == nullptr) {
    return nullptr;
  }
  for (CardInstance* card = context->first_card; card != nullptr; card = card->next) {
    if (card->card_number == card_number) {
      return card;
    }
  }
  return nullptr;
}

}  // namespace zel44::frame
