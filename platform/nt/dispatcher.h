#pragma once
// Dispatcher objects (events, mutexes) and the waits on them.
//
// One lock guards the state of every dispatcher object, as in the original
// kernel. Waiters queue per object in arrival order: setting a
// synchronisation event releases exactly the first waiter, a released mutex
// passes to the first waiter. On the virtual clock a wait with a time-out
// advances machine time in the waiting thread until the object is signalled or
// the deadline passes; a wait without one blocks for real (another thread must
// signal).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/nt/clock.h"
#include "platform/nt/ke.h"

namespace nt {

namespace model {
struct ThreadContext;
}

class Dispatcher {
 public:
  // Waits on one event or mutex. `deadline` is machine time; none waits
  // without time-out. STATUS_SUCCESS or STATUS_TIMEOUT.
  NTSTATUS wait(void* object, std::optional<Nanoseconds> deadline);

  LONG set_event(PRKEVENT event);
  LONG reset_event(PRKEVENT event);
  LONG release_mutex(PRKMUTEX mutex);
  LONG read_state(const void* object);

  // A thread waits on an object inside [begin, begin + size).
  bool waited_in(const void* begin, std::size_t size);

 private:
  struct Waiter {
    ULONG_PTR token;
    bool satisfied = false;
    std::condition_variable cv;
  };

  bool check_initialised(const void* object, const char* call);
  bool try_satisfy(void* object, ULONG_PTR token);
  void remove_waiter(void* object, Waiter* waiter);

  std::mutex mutex_;
  std::unordered_map<void*, std::deque<Waiter*>> waiters_;
};

}  // namespace nt
