#include "platform/nt/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "platform/nt/interrupts.h"
#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"

namespace nt {
namespace {

// Header types, and a mark in the header's spare bytes that KeInitialize*
// leaves so that waits on uninitialised memory are caught.
constexpr UCHAR kNotificationEvent = 0;
constexpr UCHAR kSynchronizationEvent = 1;
constexpr UCHAR kMutex = 2;
constexpr UCHAR kMark[3] = {'D', 'O', 'b'};

DISPATCHER_HEADER& header(void* object) { return *static_cast<DISPATCHER_HEADER*>(object); }

void init_header(DISPATCHER_HEADER& h, UCHAR type, LONG state) {
  h.Type = type;
  h.Reserved[0] = kMark[0];
  h.Reserved[1] = kMark[1];
  h.Reserved[2] = kMark[2];
  h.SignalState = state;
}

std::string address_text(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

}  // namespace

// Callers run this before locking mutex_; it reads just the mark and the type, which the
// operations here leave alone after initialisation. The type test relies on kMutex being the
// highest type value.
bool Dispatcher::check_initialised(const void* object, const char* call) {
  const auto& h = *static_cast<const DISPATCHER_HEADER*>(object);
  if (h.Reserved[0] == kMark[0] && h.Reserved[1] == kMark[1] && h.Reserved[2] == kMark[2] && h.Type <= kMutex) {
    return true;
  }
  report_breach(Rule::ObjectNotInitialized,
                std::string(call) + " on " + address_text(object) + ", which is no initialised event or mutex");
  return false;
}

// Takes the object for the thread with this token if that needs no waiting, and updates the state
// as a successful wait must. The caller holds mutex_.
bool Dispatcher::try_satisfy(void* object, ULONG_PTR token) {
  DISPATCHER_HEADER& h = header(object);
  if (h.Type == kMutex) {
    auto& m = *static_cast<KMUTEX*>(object);
    if (m.Header.SignalState > 0) {
      m.OwnerThread = token;
      m.Recursion = 1;
      m.Header.SignalState = 0;
      return true;
    }
    // The owner may take its mutex again: SignalState counts down from 0 while Recursion counts
    // up, so a second wait gives -1 and 2, and release_mutex has to undo both.
    if (m.OwnerThread == token) {
      ++m.Recursion;
      --m.Header.SignalState;
      return true;
    }
    return false;
  }
  if (h.SignalState <= 0) return false;
  if (h.Type == kSynchronizationEvent) h.SignalState = 0;
  return true;
}

void Dispatcher::detach(Waiter* waiter) {
  for (void* object : waiter->objects) {
    auto it = waiters_.find(object);
    if (it == waiters_.end()) continue;
    auto& queue = it->second;
    queue.erase(std::remove(queue.begin(), queue.end(), waiter), queue.end());
    if (queue.empty()) waiters_.erase(it);
  }
}

// A participant's share comes back with its wake, before it runs (manual clock).
void Dispatcher::wake(Waiter* waiter) {
  if (waiter->counted) {
    if (ManualClock* m = model::kernel().mclock) m->add_busy();
  }
  waiter->cv.notify_one();
}

// The waiter is taken by `object` (the lowest index of it, when it waits on one
// object twice) and leaves every other queue.
void Dispatcher::satisfy(Waiter* waiter, void* object) {
  const auto at = std::find(waiter->objects.begin(), waiter->objects.end(), object);
  waiter->satisfied = static_cast<long>(at - waiter->objects.begin());
  detach(waiter);
  wake(waiter);
}

NTSTATUS Dispatcher::wait(void* object, std::optional<Nanoseconds> deadline) {
  void* const objects[] = {object};
  std::size_t index = 0;
  return wait_any(objects, deadline, &index);
}

NTSTATUS Dispatcher::wait_any(std::span<void* const> objects, std::optional<Nanoseconds> deadline,
                              std::size_t* index, WaitAbort* abort, bool drives) {
  for (void* object : objects) {
    if (!check_initialised(object, "KeWaitForSingleObject")) return STATUS_TIMEOUT;
  }
  model::ThreadContext& t = model::current_thread();
  Kernel::State& k = model::kernel();
  std::unique_lock lock(mutex_);
  if (abort != nullptr && abort->aborted_.load()) return STATUS_CANCELLED;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (try_satisfy(objects[i], t.token)) {
      if (index) *index = i;
      return STATUS_SUCCESS;
    }
  }
  if (deadline && *deadline <= k.clock->now()) return STATUS_TIMEOUT;

  Waiter waiter;
  waiter.token = t.token;
  waiter.objects.assign(objects.begin(), objects.end());
  for (void* object : objects) waiters_[object].push_back(&waiter);
  if (abort != nullptr) abort->current_ = &waiter;
  if (deadline && k.vclock != nullptr) {
    lock.unlock();
    k.vclock->advance_until(*deadline, [&] {
      std::lock_guard check(mutex_);
      return waiter.done();
    });
    lock.lock();
  } else if (k.mclock != nullptr) {
    // A participant gives its share up while it blocks; its waker gives it back. The
    // deadline is one of the clock's, which falls as time passes or moves it.
    // The deadline is known to the clock before the share goes, so that no step of time
    // passes it by.
    std::optional<ManualClock::TimerId> timer;
    if (deadline) {
      timer = k.mclock->add_timer(
          *deadline, drives,
          [this, &waiter] {
            std::lock_guard fire(mutex_);
            if (waiter.done()) return;
            waiter.timed_out = true;
            detach(&waiter);
            wake(&waiter);
          },
          abort);
    }
    waiter.counted = t.participates;
    if (waiter.counted) k.mclock->remove_busy();
    waiter.cv.wait(lock, [&] { return waiter.done(); });
    if (timer) {
      lock.unlock();
      k.mclock->cancel_timer(*timer);
      lock.lock();
    }
  } else {
    k.stats.real_waits.fetch_add(1, std::memory_order_relaxed);
    if (deadline) {
      const auto real_deadline =
          std::chrono::steady_clock::now() + std::chrono::nanoseconds(*deadline - k.clock->now());
      waiter.cv.wait_until(lock, real_deadline, [&] { return waiter.done(); });
    } else {
      waiter.cv.wait(lock, [&] { return waiter.done(); });
    }
  }
  if (abort != nullptr) abort->current_ = nullptr;
  if (waiter.satisfied >= 0) {
    if (index) *index = static_cast<std::size_t>(waiter.satisfied);
    return STATUS_SUCCESS;
  }
  detach(&waiter);
  return waiter.aborted ? STATUS_CANCELLED : STATUS_TIMEOUT;
}

void Dispatcher::abort(WaitAbort& mark) {
  std::lock_guard lock(mutex_);
  mark.aborted_.store(true);
  auto* waiter = static_cast<Waiter*>(mark.current_);
  if (waiter == nullptr || waiter->done()) return;
  waiter->aborted = true;
  detach(waiter);
  wake(waiter);
}

LONG Dispatcher::set_event(PRKEVENT event) {
  if (!check_initialised(event, "KeSetEvent")) return 0;
  std::lock_guard lock(mutex_);
  DISPATCHER_HEADER& h = event->Header;
  const LONG previous = h.SignalState;
  auto it = waiters_.find(event);
  if (h.Type == kSynchronizationEvent) {
    if (it != waiters_.end() && !it->second.empty()) {
      satisfy(it->second.front(), event);
    } else {
      h.SignalState = 1;
    }
    return previous;
  }
  h.SignalState = 1;
  if (it != waiters_.end()) {
    const std::deque<Waiter*> all = it->second;
    for (Waiter* w : all) satisfy(w, event);
  }
  return previous;
}

LONG Dispatcher::reset_event(PRKEVENT event) {
  if (!check_initialised(event, "KeResetEvent")) return 0;
  std::lock_guard lock(mutex_);
  const LONG previous = event->Header.SignalState;
  event->Header.SignalState = 0;
  return previous;
}

LONG Dispatcher::release_mutex(PRKMUTEX mutex) {
  if (!check_initialised(mutex, "KeReleaseMutex")) return 0;
  const ULONG_PTR token = model::current_thread().token;
  std::unique_lock lock(mutex_);
  const LONG previous = mutex->Header.SignalState;
  if (mutex->Header.SignalState > 0 || mutex->OwnerThread != token) {
    lock.unlock();
    report_breach(Rule::MutexNotOwned, "KeReleaseMutex(" + address_text(mutex) + ") by a thread that does not own it");
    return previous;
  }
  ++mutex->Header.SignalState;
  if (--mutex->Recursion > 0) return previous;
  mutex->OwnerThread = 0;
  mutex->Header.SignalState = 1;
  auto it = waiters_.find(mutex);
  if (it != waiters_.end() && !it->second.empty()) {
    Waiter* next = it->second.front();
    mutex->OwnerThread = next->token;
    mutex->Recursion = 1;
    mutex->Header.SignalState = 0;
    satisfy(next, mutex);
  }
  return previous;
}

LONG Dispatcher::read_state(const void* object) {
  std::lock_guard lock(mutex_);
  return static_cast<const DISPATCHER_HEADER*>(object)->SignalState;
}

bool Dispatcher::waited_in(const void* begin, std::size_t size) {
  std::lock_guard lock(mutex_);
  for (const auto& [object, queue] : waiters_) {
    if (!queue.empty() && model::address_in_block(object, begin, size)) return true;
  }
  return false;
}

void WaitAbort::abort() { model::kernel().dispatcher->abort(*this); }

bool WaitAbort::aborted() const { return aborted_.load(std::memory_order_acquire); }

}  // namespace nt

// ---------------------------------------------------------------- kernel calls

namespace {

nt::Dispatcher& dispatcher() { return *nt::model::kernel().dispatcher; }

// Machine-time deadline of an NT time-out: negative relative, positive absolute.
std::optional<nt::Nanoseconds> deadline_of(const LARGE_INTEGER* timeout) {
  if (timeout == nullptr) return std::nullopt;
  nt::Kernel::State& k = nt::model::kernel();
  const LONGLONG t = timeout->QuadPart;
  // NT time counts units of 100 ns: -10000 becomes now plus 1,000,000 ns, one millisecond. Zero
  // also lands here and gives now, which wait treats as a poll.
  if (t <= 0) return k.clock->now() + (-t) * 100;
  return (t - k.options.system_time_at_boot) * 100;
}

bool may_wait(const char* call, const LARGE_INTEGER* timeout) {
  const KIRQL irql = nt::model::current_thread().irql;
  if (irql < DISPATCH_LEVEL) return true;
  if (timeout != nullptr && timeout->QuadPart == 0) return true;  // a poll never waits
  nt::report_breach(nt::Rule::WaitAtRaisedLevel,
                    std::string(call) + " at level " + std::to_string(irql) + " (DISPATCH_LEVEL or above)");
  return false;
}

}  // namespace

extern "C" {

void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  nt::init_header(Event->Header, Type == SynchronizationEvent ? nt::kSynchronizationEvent : nt::kNotificationEvent,
                  State ? 1 : 0);
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) { return dispatcher().set_event(Event); }
LONG KeResetEvent(PRKEVENT Event) { return dispatcher().reset_event(Event); }
void KeClearEvent(PRKEVENT Event) { dispatcher().reset_event(Event); }
LONG KeReadStateEvent(PRKEVENT Event) { return dispatcher().read_state(Event); }

void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level) {
  nt::init_header(Mutex->Header, nt::kMutex, 1);
  Mutex->OwnerThread = 0;
  Mutex->Recursion = 0;
  Mutex->Level = Level;
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) { return dispatcher().release_mutex(Mutex); }
LONG KeReadStateMutex(PRKMUTEX Mutex) { return dispatcher().read_state(Mutex); }

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
  if (!may_wait("KeWaitForSingleObject", Timeout)) return STATUS_TIMEOUT;
  return dispatcher().wait(Object, deadline_of(Timeout));
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
  if (!may_wait("KeDelayExecutionThread", Interval)) return STATUS_SUCCESS;
  nt::Kernel::State& k = nt::model::kernel();
  const auto deadline = deadline_of(Interval);
  const nt::Nanoseconds d = deadline ? *deadline - k.clock->now() : 0;
  if (d <= 0) return STATUS_SUCCESS;
  if (k.vclock != nullptr) {
    k.vclock->advance_to(*deadline);
  } else if (k.mclock != nullptr) {
    k.dispatcher->wait_any({}, deadline, nullptr);  // a wait for nothing, until its deadline
  } else {
    k.stats.real_sleeps.fetch_add(1, std::memory_order_relaxed);
    k.clock->sleep_for(d);  // ends with the devices brought up to now
    k.interrupts->deliver_pending();
  }
  return STATUS_SUCCESS;
}

void KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
  nt::Kernel::State& k = nt::model::kernel();
  // The reverse of the conversion in deadline_of; the division drops the remainder, so 1,250 ns of
  // machine time add 12 units.
  CurrentTime->QuadPart = k.options.system_time_at_boot + k.clock->now() / 100;
}

}  // extern "C"
