#pragma once
// Kernel services: interrupt levels, spin locks, dispatcher objects (events,
// mutexes) and waits, DPCs, interrupt synchronisation, time and interlocked
// operations.
//
// Levels are kept per thread. Request dispatch, work items, DriverEntry and the
// unload run at PASSIVE_LEVEL; DPCs and code holding a spin lock at
// DISPATCH_LEVEL; interrupt service routines and KeSynchronizeExecution
// routines at the interrupt's level. The verifier (platform/nt/verifier.h)
// fails the test when a driver breaks a level rule.
#include "platform/nt/status_codes.h"
#include "platform/nt/types.h"

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

using KPROCESSOR_MODE = CCHAR;
enum MODE { KernelMode = 0, UserMode = 1 };

enum KWAIT_REASON { Executive = 0, FreePage, PageIn, PoolAllocation, DelayExecution, Suspended, UserRequest };
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

// The model keeps its waiters outside the object, so the header is plain data
// that a driver may embed anywhere in non-paged memory.
struct DISPATCHER_HEADER {
  UCHAR Type;
  UCHAR Reserved[3];
  LONG SignalState;
};

struct KEVENT {
  DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

struct KMUTEX {
  DISPATCHER_HEADER Header;  // SignalState 1 when free
  ULONG_PTR OwnerThread;     // the model's token of the owning thread
  LONG Recursion;
  ULONG Level;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

struct KDPC;
using PKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2);

struct KDPC {
  USHORT Type;
  UCHAR Number;
  UCHAR Importance;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  ULONG_PTR Queued;  // non-zero while the DPC sits in a processor's queue
};
using PRKDPC = KDPC*;

// Interrupt objects belong to the kernel; drivers hold them by pointer only.
struct KINTERRUPT;
using PKINTERRUPT = KINTERRUPT*;
using PKSERVICE_ROUTINE = BOOLEAN (*)(PKINTERRUPT Interrupt, PVOID ServiceContext);
using PKSYNCHRONIZE_ROUTINE = BOOLEAN (*)(PVOID SynchronizeContext);
enum KINTERRUPT_MODE { LevelSensitive = 0, Latched = 1 };

extern "C" {

// Levels.
KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
void KeLowerIrql(KIRQL NewIrql);
KIRQL KeRaiseIrqlToDpcLevel();
ULONG KeGetCurrentProcessorNumber();

// Spin locks. Acquiring raises to DISPATCH_LEVEL; they are not recursive.
void KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
KIRQL KfAcquireSpinLock(PKSPIN_LOCK SpinLock);
void KfReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);

// Events and mutexes.
void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
LONG KeResetEvent(PRKEVENT Event);
void KeClearEvent(PRKEVENT Event);
LONG KeReadStateEvent(PRKEVENT Event);
void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
LONG KeReadStateMutex(PRKMUTEX Mutex);

// Waits. A relative time-out is negative, in 100-ns units; a positive one is
// an absolute system time; null waits without time-out. STATUS_SUCCESS or
// STATUS_TIMEOUT. Waiting with a non-zero time-out at DISPATCH_LEVEL or above
// is a verifier breach.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                               PLARGE_INTEGER Timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);

// Time: 100-ns units.
void KeQuerySystemTime(PLARGE_INTEGER CurrentTime);

// DPCs. KeInsertQueueDpc returns FALSE when the DPC is already queued.
void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc);

// Runs the routine at the interrupt's synchronise level holding its spin lock.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext);

}  // extern "C"

inline void KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) { *OldIrql = KfAcquireSpinLock(SpinLock); }
inline void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) { KfReleaseSpinLock(SpinLock, NewIrql); }

// Interlocked operations: full barriers, as on the original processors.
inline LONG InterlockedIncrement(volatile LONG* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(volatile LONG* Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(volatile LONG* Destination, LONG Exchange, LONG Comparand) {
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange, PVOID Comparand) {
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}
