/*
 * Counts raised lines per interrupt vector and runs the connected service routines while a count
 * is above zero. A line only changes the count and wakes the controller's thread; routines run
 * later, from that thread or from one that calls deliver_here or deliver_pending, and these paths
 * meet in deliver_locked. Two locks divide the work: mutex_ guards lists and masks for short
 * moments, while a vector's delivery mutex is held through whole passes. mutex_ is never held
 * while a routine runs, because a routine may lower its line, which takes mutex_.
 */
#include "platform/nt/interrupts.h"

#include <algorithm>
#include <sstream>

#include "platform/nt/hal.h"
#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/spin_lock_core.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/verifier.h"

// The kernel's interrupt object. Drivers hold it by pointer only.
struct KINTERRUPT {
  PKSERVICE_ROUTINE routine;
  PVOID context;
  PKSPIN_LOCK lock;
  // Used when the driver passes no lock; `lock` then points here, so the object must not be copied
  // or moved.
  KSPIN_LOCK own_lock;
  KIRQL irql;
  KIRQL synchronize_irql;
  ULONG raw_vector;
  bool shared;
  KINTERRUPT_MODE mode;
};

namespace nt {

// Created on first use and kept in the map until the controller dies, so lines and delivery code
// may hold raw pointers to it.
struct InterruptController::Vector {
  ULONG raw = 0;
  // The number of raised sources: with two lines up, lowering one leaves 1 and the vector stays
  // asserted.
  std::atomic<int> asserted{0};
  std::vector<PKINTERRUPT> connections;  // controller mutex_
  bool masked = false;                   // controller mutex_
  std::mutex delivery;                   // held through a delivery; disconnection waits for it
  std::atomic<std::uint64_t> deliveries{0};
};

namespace {

class LineSource final : public InterruptLine {
 public:
  LineSource(InterruptController& controller, InterruptController::Vector* vector, ULONG raw)
      : controller_(controller), vector_(vector), raw_(raw) {}
  // A line destroyed while raised takes its share back, so the controller must outlive its lines.
  ~LineSource() override { lower(); }

  // The exchange makes repeated raises count once, so a source adds at most 1 to its vector.
  void raise() override {
    if (!raised_.exchange(true) && vector_ != nullptr) controller_.line_changed(*vector_, +1);
  }
  void lower() override {
    if (raised_.exchange(false) && vector_ != nullptr) controller_.line_changed(*vector_, -1);
  }
  bool raised() const override { return raised_.load(); }
  ULONG raw_vector() const override { return raw_; }

 private:
  InterruptController& controller_;
  InterruptController::Vector* vector_;
  ULONG raw_;
  std::atomic<bool> raised_{false};
};

}  // namespace

// Four processors give the mask (1 << 4) - 1 = 0xF; a count of 0 is treated as 1.
InterruptController::InterruptController(unsigned processors, bool thread, ManualClock* manual)
    : affinity_((KAFFINITY{1} << std::clamp(processors, 1u, 32u)) - 1), manual_(manual) {
  if (thread) thread_ = std::thread([this] { thread_loop(); });
}

InterruptController::~InterruptController() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  // Joined before the interrupt objects are deleted, as the thread may still be calling their
  // routines.
  if (thread_.joinable()) thread_.join();
  for (auto& [raw, v] : vectors_) {
    for (PKINTERRUPT k : v->connections) delete k;
  }
}

InterruptController::Vector& InterruptController::vector(ULONG raw_vector) {
  auto& slot = vectors_[raw_vector];
  if (!slot) {
    slot = std::make_unique<Vector>();
    slot->raw = raw_vector;
  }
  return *slot;
}

std::unique_ptr<InterruptLine> InterruptController::make_line(ULONG raw_vector) {
  if (raw_vector == kNoVector) return std::make_unique<LineSource>(*this, nullptr, raw_vector);
  std::lock_guard lock(mutex_);
  return std::make_unique<LineSource>(*this, &vector(raw_vector), raw_vector);
}

KIRQL InterruptController::irql_of(ULONG raw_vector) const {
  // Device levels lie between DISPATCH_LEVEL and PROFILE_LEVEL.
  return static_cast<KIRQL>(DISPATCH_LEVEL + 1 + raw_vector % (PROFILE_LEVEL - DISPATCH_LEVEL - 1));
}

void InterruptController::line_changed(Vector& v, int delta) {
  {
    std::lock_guard lock(mutex_);
    v.asserted.fetch_add(delta, std::memory_order_acq_rel);
    asserted_total_.fetch_add(delta, std::memory_order_acq_rel);
    // The last source to drop lifts the mask a storm left; until then the vector is not delivered.
    if (v.asserted.load() == 0) v.masked = false;
  }
  cv_.notify_all();
}

void InterruptController::fail_next_connect(NTSTATUS status) {
  std::lock_guard lock(mutex_);
  next_connect_failure_ = status;
}

NTSTATUS InterruptController::connect(PKINTERRUPT* object, PKSERVICE_ROUTINE routine, PVOID context,
                                      PKSPIN_LOCK lock, ULONG system_vector, KIRQL irql, KIRQL synchronize_irql,
                                      KINTERRUPT_MODE mode, bool shared, KAFFINITY processors) {
  {
    std::lock_guard guard(mutex_);
    if (next_connect_failure_) {
      const NTSTATUS status = *next_connect_failure_;
      next_connect_failure_.reset();
      return status;
    }
    // The first test also keeps the subtraction of kVectorBase below from wrapping: 0x35 becomes
    // raw vector 5, and 0x2F is refused.
    if (system_vector < kVectorBase || routine == nullptr || synchronize_irql < irql ||
        irql <= DISPATCH_LEVEL || (processors & affinity_) == 0) {
      return STATUS_INVALID_PARAMETER;
    }
    Vector& v = vector(system_vector - kVectorBase);
    for (PKINTERRUPT other : v.connections) {
      if (!other->shared || !shared) return STATUS_INVALID_PARAMETER;
    }
    auto* k = new KINTERRUPT{routine, context, lock, 0, irql, synchronize_irql, v.raw, shared, mode};
    if (k->lock == nullptr) k->lock = &k->own_lock;
    v.connections.push_back(k);
    *object = k;
  }
  cv_.notify_all();
  model::level_lowered(model::current_thread());  // a line already asserted is delivered now
  return STATUS_SUCCESS;
}

void InterruptController::disconnect(PKINTERRUPT object) {
  Vector* v = nullptr;
  {
    std::lock_guard guard(mutex_);
    auto it = vectors_.find(object->raw_vector);
    if (it == vectors_.end()) return;
    v = it->second.get();
    auto& list = v->connections;
    // Off the list first, so no new pass can copy the object; the wait for `delivery` then lets a
    // pass that copied it earlier finish. Only after both can it be deleted. A service routine
    // must not disconnect an interrupt on its own vector, since its thread already holds
    // `delivery`.
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
  }
  { std::lock_guard wait_for_delivery(v->delivery); }
  delete object;
}

BOOLEAN InterruptController::synchronize(PKINTERRUPT object, PKSYNCHRONIZE_ROUTINE routine, PVOID context) {
  model::ThreadContext& t = model::current_thread();
  const KIRQL old = t.irql;
  const std::size_t locks = t.held.size();
  // The level never goes down here: a caller at 2 with synchronize_irql 13 runs at 13, a caller at
  // 15 stays at 15. Taking the same spin lock as delivery keeps the routine apart from the service
  // routine.
  model::set_irql(t, std::max(old, object->synchronize_irql));
  model::take_spin_lock(t, object->lock);
  const BOOLEAN result = routine(context);
  model::drop_spin_lock(t, object->lock);
  if (t.held.size() != locks) {
    report_breach(Rule::LevelNotRestored, "a KeSynchronizeExecution routine returned holding a spin lock");
  }
  model::set_irql(t, old);
  model::level_lowered(t);  // a line asserted inside the section is delivered now
  return result;
}

bool InterruptController::deliverable(const Vector& v) const {
  return v.asserted.load() > 0 && !v.masked && !v.connections.empty();
}

void InterruptController::deliver(Vector& v, model::ThreadContext& t) {
  std::unique_lock delivering(v.delivery, std::try_to_lock);
  if (!delivering.owns_lock()) return;  // another thread delivers this vector and goes on while it is asserted
  deliver_locked(v, t);
}

void InterruptController::deliver_locked(Vector& v, model::ThreadContext& t) {
  unsigned passes = 0;
  for (;;) {
    std::vector<PKINTERRUPT> objects;
    {
      std::lock_guard guard(mutex_);
      if (!deliverable(v)) return;
      // Copied under mutex_ and then used without it; the objects stay valid because disconnect
      // waits for `delivery`, which this thread holds.
      objects = v.connections;
    }
    const PKINTERRUPT first = objects.empty() ? nullptr : objects.front();
    // The first object's level decides for the whole vector; at or above it the line simply stays
    // asserted for a later delivery.
    if (first == nullptr || t.irql >= first->irql) return;
    // While this is nonzero, deliver_here and deliver_pending return at once, so a level change
    // inside a routine cannot start a nested delivery that locks `delivery` twice.
    ++t.delivering;
    for (PKINTERRUPT k : objects) {
      const KIRQL old = t.irql;
      const std::size_t locks = t.held.size();
      model::set_irql(t, k->irql);
      model::take_spin_lock(t, k->lock);
      const BOOLEAN claimed = k->routine(k, k->context);
      model::drop_spin_lock(t, k->lock);
      if (t.irql != k->irql || t.held.size() != locks) {
        report_breach(Rule::LevelNotRestored, "an interrupt service routine returned at level " +
                                                  std::to_string(t.irql) + " or holding a spin lock");
      }
      model::set_irql(t, old);
      // A claim ends the pass even if a later device also raises the vector; that device's turn
      // comes in a following pass, once the earlier routines claim nothing.
      if (claimed) break;
    }
    --t.delivering;
    v.deliveries.fetch_add(1, std::memory_order_relaxed);
    // Claimed or not, each pass counts, and the count starts afresh with each call. At 10,000 the
    // vector is masked, which makes deliverable() false until line_changed sees the asserted count
    // reach 0.
    if (++passes >= kStormLimit) {
      {
        std::lock_guard guard(mutex_);
        v.masked = true;
      }
      std::ostringstream out;
      out << "vector 0x" << std::hex << v.raw << std::dec << " still asserted after " << passes
          << " service passes in a row; no routine clears it";
      report_breach(Rule::InterruptStorm, out.str());
      return;
    }
  }
}

std::vector<InterruptController::Vector*> InterruptController::ready_vectors() {
  std::vector<Vector*> ready;
  std::lock_guard guard(mutex_);
  for (auto& [raw, v] : vectors_) {
    if (deliverable(*v)) ready.push_back(v.get());
  }
  return ready;
}

void InterruptController::deliver_pending() {
  model::ThreadContext& t = model::current_thread();
  if (t.delivering > 0 || t.device_calls > 0 || !any_asserted()) return;
  for (Vector* v : ready_vectors()) {
    // A delivery under way in another thread ends first; whatever is still
    // asserted then is delivered here.
    std::lock_guard delivering(v->delivery);
    deliver_locked(*v, t);
  }
}

void InterruptController::deliver_here() {
  model::ThreadContext& t = model::current_thread();
  if (t.delivering > 0 || t.device_calls > 0 || !any_asserted()) return;
  // deliver skips a vector that another thread is serving, where deliver_pending waits for it.
  for (Vector* v : ready_vectors()) deliver(*v, t);
}

void InterruptController::thread_loop() {
  model::ThreadContext& t = model::current_thread();
  std::unique_lock lock(mutex_);
  for (;;) {
    std::vector<Vector*> ready;
    cv_.wait(lock, [&] {
      if (stop_) return true;
      ready.clear();
      for (auto& [raw, v] : vectors_) {
        if (deliverable(*v)) ready.push_back(v.get());
      }
      return !ready.empty();
    });
    if (stop_) return;
    if (manual_ != nullptr) manual_->add_busy();  // taken while ready is known, under the lock
    // Delivery locks mutex_ itself, and so does a routine that lowers its line, through
    // line_changed.
    lock.unlock();
    for (Vector* v : ready) deliver(*v, t);
    if (manual_ != nullptr) manual_->remove_busy();
    lock.lock();
  }
}

bool InterruptController::any_deliverable() {
  std::lock_guard guard(mutex_);
  for (auto& [raw, v] : vectors_) {
    if (deliverable(*v)) return true;
  }
  return false;
}

// vector() creates a missing entry, so asking about an unused vector reports 0.
std::uint64_t InterruptController::deliveries(ULONG raw_vector) {
  std::lock_guard guard(mutex_);
  return vector(raw_vector).deliveries.load();
}

std::size_t InterruptController::connections(ULONG raw_vector) {
  std::lock_guard guard(mutex_);
  return vector(raw_vector).connections.size();
}

bool InterruptController::asserted(ULONG raw_vector) {
  std::lock_guard guard(mutex_);
  return vector(raw_vector).asserted.load() > 0;
}

bool InterruptController::routine_connected_in(const void* begin, const void* end) {
  std::lock_guard guard(mutex_);
  for (auto& [raw, v] : vectors_) {
    for (PKINTERRUPT k : v->connections) {
      if (model::address_in(reinterpret_cast<const void*>(k->routine), begin, end)) return true;
    }
  }
  return false;
}

}  // namespace nt

extern "C" {

ULONG HalGetInterruptVector(INTERFACE_TYPE InterfaceType, ULONG, ULONG BusInterruptLevel, ULONG BusInterruptVector,
                            PKIRQL Irql, PKAFFINITY Affinity) {
  // Other bus types get vector 0, which lies below kVectorBase and is refused by connect; Irql and
  // Affinity are left unwritten.
  if (InterfaceType != PCIBus && InterfaceType != Internal) return 0;
  nt::InterruptController& c = *nt::model::kernel().interrupts;
  *Irql = c.irql_of(BusInterruptLevel);
  *Affinity = c.affinity();
  return nt::InterruptController::kVectorBase + BusInterruptVector;
}

NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine, PVOID ServiceContext,
                            PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql, KIRQL SynchronizeIrql,
                            KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector, KAFFINITY ProcessorEnableMask,
                            BOOLEAN) {
  return nt::model::kernel().interrupts->connect(InterruptObject, ServiceRoutine, ServiceContext, SpinLock, Vector,
                                                 Irql, SynchronizeIrql, InterruptMode, ShareVector != 0,
                                                 ProcessorEnableMask);
}

void IoDisconnectInterrupt(PKINTERRUPT InterruptObject) { nt::model::kernel().interrupts->disconnect(InterruptObject); }

BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext) {
  return nt::model::kernel().interrupts->synchronize(Interrupt, SynchronizeRoutine, SynchronizeContext);
}

}  // extern "C"
