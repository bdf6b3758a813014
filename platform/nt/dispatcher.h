#pragma once
// Dispatcher objects (events, mutexes) and the waits on them.
//
// One lock guards the state of every dispatcher object, as in the original
// kernel. Waiters queue per object in arrival order: setting a
// synchronisation event releases exactly the first waiter, a released mutex
// passes to the first waiter. A wait may be for any of several objects: the
// lowest signalled index wins and only that object is taken. On the virtual
// clock a wait with a time-out advances machine time in the waiting thread
// until an object is signalled or the deadline passes; a wait without one
// blocks for real (another thread must signal).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/nt/clock.h"
#include "platform/nt/ke.h"

namespace nt {

namespace model {
struct ThreadContext;
}

class Dispatcher;

// A thread's abort mark: once aborted, the thread's current wait with this mark and
// every later one return STATUS_CANCELLED at once. The machine gives one to each
// program thread (the stand-in of a forced thread end).
class WaitAbort {
 public:
  void abort();
  bool aborted() const;

 private:
  friend class Dispatcher;
  std::atomic<bool> aborted_{false};
  void* current_ = nullptr;  // the waiter of the wait in progress; guarded by the dispatcher's lock
};

class Dispatcher {
 public:
  // Waits on one event or mutex. `deadline` is machine time; none waits
  // without time-out. STATUS_SUCCESS or STATUS_TIMEOUT.
  NTSTATUS wait(void* object, std::optional<Nanoseconds> deadline);
  // Waits for any of the objects: STATUS_SUCCESS with the index of the one taken,
  // STATUS_TIMEOUT, or STATUS_CANCELLED when `abort` is (or becomes) aborted. No
  // objects at all is a sleep until the deadline. `drives` is whether the deadline
  // may move a manual clock (a periodic timer's wait passes it only as time goes by).
  NTSTATUS wait_any(std::span<void* const> objects, std::optional<Nanoseconds> deadline, std::size_t* index,
                    WaitAbort* abort = nullptr, bool drives = true);

  LONG set_event(PRKEVENT event);
  LONG reset_event(PRKEVENT event);
  LONG release_mutex(PRKMUTEX mutex);
  LONG read_state(const void* object);
  void abort(WaitAbort& mark);

  // A thread waits on an object inside [begin, begin + size).
  bool waited_in(const void* begin, std::size_t size);

 private:
  struct Waiter {
    ULONG_PTR token = 0;
    std::vector<void*> objects;
    long satisfied = -1;  // index of the object that satisfied the wait
    bool timed_out = false;
    bool aborted = false;
    bool counted = false;  // the waiter's thread takes part in settling (manual clock)
    std::condition_variable cv;
    bool done() const { return satisfied >= 0 || timed_out || aborted; }
  };

  bool check_initialised(const void* object, const char* call);
  bool try_satisfy(void* object, ULONG_PTR token);
  // Takes the waiter out of every queue it is in.
  void detach(Waiter* waiter);
  void wake(Waiter* waiter);
  void satisfy(Waiter* waiter, void* object);

  std::mutex mutex_;
  std::unordered_map<void*, std::deque<Waiter*>> waiters_;
};

}  // namespace nt
