#pragma once
// The interrupt controller: the vectors, the sources devices raise on them,
// the interrupt objects connected to them, and delivery.
//
// Vectors are level-sensitive. While a vector is asserted and not masked and
// an interrupt object is connected on it, delivery calls the service routines
// on it in the order they were connected, each at its level holding its spin
// lock, until one claims the interrupt, and repeats while the vector stays
// asserted. A vector that is still asserted after kStormLimit passes in a row
// is a storm: the verifier reports it and the vector stays masked until it
// drops, where the original system would hang.
//
// Real clock: delivery runs on the controller's own thread, and in a thread
// whose delay ends while a line is asserted (as a processor services a
// pending interrupt before the thread it wakes goes on). Virtual clock:
// delivery runs in the thread that made the device call that raised the line
// (once the call has returned), in the advancing thread after each clock step,
// and wherever a thread's level drops below the vector's; a line a test raises
// outside any device call is delivered at the next clock step.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/nt/interrupt_line.h"
#include "platform/nt/ke.h"

namespace nt {

class ManualClock;

namespace model {
struct ThreadContext;
}

class InterruptController {
 public:
  static constexpr ULONG kVectorBase = 0x30;  // system vector = kVectorBase + raw vector
  static constexpr unsigned kStormLimit = 10'000;
  static constexpr ULONG kNoVector = ~0u;

  // On the manual clock the delivering thread holds a busy share while it delivers.
  InterruptController(unsigned processors, bool thread, ManualClock* manual = nullptr);
  ~InterruptController();
  InterruptController(const InterruptController&) = delete;
  InterruptController& operator=(const InterruptController&) = delete;

  // A new source on the raw vector (kNoVector: a line that reaches nothing).
  std::unique_ptr<InterruptLine> make_line(ULONG raw_vector);

  KIRQL irql_of(ULONG raw_vector) const;
  KAFFINITY affinity() const { return affinity_; }

  NTSTATUS connect(PKINTERRUPT* object, PKSERVICE_ROUTINE routine, PVOID context, PKSPIN_LOCK lock, ULONG vector,
                   KIRQL irql, KIRQL synchronize_irql, KINTERRUPT_MODE mode, bool shared, KAFFINITY processors);
  void disconnect(PKINTERRUPT object);
  BOOLEAN synchronize(PKINTERRUPT object, PKSYNCHRONIZE_ROUTINE routine, PVOID context);

  // The next connection fails with `status` (once).
  void fail_next_connect(NTSTATUS status);

  // Virtual clock: delivers every asserted vector the calling thread's level allows.
  void deliver_here();
  // Real clock, at the end of a delay: the same, and a delivery another thread
  // has under way is waited for, so that the interrupts raised by then have
  // been serviced when the calling thread goes on.
  void deliver_pending();
  bool any_asserted() const { return asserted_total_.load(std::memory_order_acquire) > 0; }
  // A vector asserted, unmasked and connected: delivery is due.
  bool any_deliverable();

  // Service-routine passes on a raw vector so far, and what is connected there.
  std::uint64_t deliveries(ULONG raw_vector);
  std::size_t connections(ULONG raw_vector);
  bool asserted(ULONG raw_vector);
  // A connected interrupt whose service routine lies in [begin, end).
  bool routine_connected_in(const void* begin, const void* end);

  struct Vector;
  void line_changed(Vector& vector, int delta);

 private:
  Vector& vector(ULONG raw_vector);  // mutex_ held
  void deliver(Vector& v, model::ThreadContext& t);
  void deliver_locked(Vector& v, model::ThreadContext& t);  // v.delivery held
  std::vector<Vector*> ready_vectors();                      // the deliverable ones, now
  void thread_loop();
  bool deliverable(const Vector& v) const;  // mutex_ held

  const KAFFINITY affinity_;
  mutable std::mutex mutex_;  // guards the vectors' connection lists, masks and the failure
  std::condition_variable cv_;
  std::map<ULONG, std::unique_ptr<Vector>> vectors_;
  std::optional<NTSTATUS> next_connect_failure_;
  std::atomic<int> asserted_total_{0};
  bool stop_ = false;
  ManualClock* manual_ = nullptr;
  std::thread thread_;
};

}  // namespace nt
