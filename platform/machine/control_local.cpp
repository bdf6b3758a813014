/*
 * Carries out control calls on a machine hosted in this process by working directly on the shared
 * Machine::Impl. Calls that use the kernel or a card hold boot_mutex shared, while restart and
 * shutdown take it exclusively, so neither can run in the middle of such a call. Calls that may
 * wait for the machine first mark the caller's own program thread idle, before they take the boot
 * lock, so that the manual clock doesn't wait for the very thread that waits for it. When the
 * machine fails to settle in time, the call throws with a report of what was still busy.
 */
#include "platform/machine/control_local.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/machine/machine_impl.h"
#include "platform/machine/protocol/utf.h"
#include "platform/machine/registry_access.h"
#include "platform/nt/dpc_queues.h"
#include "platform/nt/handles.h"
#include "platform/nt/interrupts.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/manual_clock.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/pool.h"
#include "platform/nt/settling.h"

namespace zel44::machine {

namespace {

// The system-wide thread number, a plain integer that another process can send over the socket; a
// pthread_t has a meaning only inside its own process.
std::uint32_t os_thread_id() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace

// A test that hosts the machine and also makes calls to it: while the test's thread
// waits here its program thread is idle, else the manual clock would wait for it.
class LocalControl::CallerIdle {
 public:
  // Keeps thread_ only if this object itself turned the thread idle. An empty thread_ therefore
  // means that there is nothing to undo, which is what the destructor tests.
  explicit CallerIdle(LocalControl& c) : m_(c.m_) {
    // Zero means that set_caller gave no value; the pid and the thread fall back separately, to
    // this process and to the calling thread.
    const pid_t pid = c.caller_pid_ != 0 ? c.caller_pid_ : ::getpid();
    const std::uint32_t tid = c.caller_thread_ != 0 ? c.caller_thread_ : os_thread_id();
    thread_ = m_.local_thread(pid, tid);
    if (!thread_) return;
    std::shared_ptr<Process> p;
    // The process is needed for its mutex, which guards the thread's idle mark and share.
    for (const auto& candidate : m_.process_list()) {
      if (candidate->pid == pid) p = candidate;
    }
    if (!p) {
      thread_.reset();
      return;
    }
    std::lock_guard lock(p->mutex);
    // Already idle, for example when the wait of while_idle calls advance. The outer object owns
    // the mark, and dropping thread_ here keeps the inner destructor from making the thread busy
    // while the outer wait still runs.
    if (thread_->idle) {
      thread_.reset();
      return;
    }
    thread_->idle = true;
    process_ = p;
    // The exchange zeroes the record's share as it is given back, so busy_report, which looks for
    // a nonzero share, doesn't list this thread.
    nt::remove_busy_share(std::exchange(thread_->share, 0));
  }
  ~CallerIdle() {
    if (!thread_) return;
    std::lock_guard lock(process_->mutex);
    // The old share is gone since the constructor, so the thread takes a new one; from here on the
    // manual clock waits for it again.
    thread_->idle = false;
    thread_->share = nt::add_busy_share();
  }
  CallerIdle(const CallerIdle&) = delete;
  CallerIdle& operator=(const CallerIdle&) = delete;

 private:
  Machine::Impl& m_;
  std::shared_ptr<ThreadRecord> thread_;
  // Shared ownership keeps the mutex alive for the destructor even if the process leaves the
  // machine's list during the wait.
  std::shared_ptr<Process> process_;
};

// Each CallerIdle reads both values anew, so a change counts from the next waiting call on.
void LocalControl::set_caller(pid_t pid, std::uint32_t os_thread) {
  caller_pid_ = pid;
  caller_thread_ = os_thread;
}

// The destructor takes the idle mark back, also when wait throws. boot_mutex is not held here, so
// another thread can restart the machine during the wait.
void LocalControl::while_idle(const std::function<void()>& wait) {
  CallerIdle idle(*this);
  wait();
}

// ---------------------------------------------------------------- clock

ClockMode LocalControl::clock_mode() { return m_.options.clock; }

std::int64_t LocalControl::now() {
  std::shared_lock boot(m_.boot_mutex);
  return m_.now();
}

namespace {

// Real time a step of the manual clock may take to settle before the advance fails.
constexpr std::chrono::seconds kSettleLimit{30};

}  // namespace

// Throws where the clock is missing, so advance and advance_until can use the reference at once.
// The configured mode tells the two causes apart: a machine set to the manual clock that has none
// is down. The callers hold boot_mutex and must not keep the reference past it.
nt::ManualClock& LocalControl::manual_clock(const char* call) {
  nt::ManualClock* clock = m_.up.load() && m_.kernel ? m_.kernel->manual_clock() : nullptr;
  if (clock == nullptr) {
    throw std::logic_error(std::string(call) + (m_.options.clock == ClockMode::Manual
                                                    ? ": the machine is down"
                                                    : ": the machine runs the real clock"));
  }
  return *clock;
}

// What keeps the machine from settling, for the message of a failed advance.
std::string LocalControl::busy_report() {
  // Runs after the time limit has passed, under the boot lock of the failing call. The parts are
  // read one after another on a live machine, so they are a snapshot and need not agree: a thread
  // may have stopped between the count of shares and the list.
  nt::ManualClock* clock = m_.kernel ? m_.kernel->manual_clock() : nullptr;
  std::string out = "the machine did not settle within " + std::to_string(kSettleLimit.count()) + " s: " +
                    std::to_string(clock != nullptr ? clock->busy() : 0) + " busy share(s)";
  std::string running;
  for (const auto& p : m_.process_list()) {
    std::lock_guard lock(p->mutex);
    for (const auto& [id, t] : p->threads) {
      // A thread counts as running when it holds a share and is in no wait; one that CallerIdle
      // marked has share 0 and drops out.
      if (t->share != 0 && !t->in_wait) {
        running += " process " + std::to_string(p->pid) + " (" + p->program + ") thread " + std::to_string(id) + ";";
      }
    }
  }
  if (!running.empty()) out += "; program threads running (not idle, not waiting):" + running;
  if (m_.kernel && m_.kernel->dpcs().any_queued()) out += "; DPCs queued";
  if (m_.kernel && m_.kernel->interrupts().any_deliverable()) out += "; an interrupt is due";
  return out;
}

void LocalControl::advance(std::int64_t ns) {
  // Declared before the boot lock and so destroyed after it: the caller counts as busy again only
  // once boot_mutex is released.
  CallerIdle idle(*this);
  std::shared_lock boot(m_.boot_mutex);
  nt::ManualClock& clock = manual_clock("advance");
  // A negative span counts as 0: advance(-5) at time 100 aims at 100, not at 95.
  if (!clock.advance_to(clock.now() + std::max<std::int64_t>(ns, 0), kSettleLimit)) {
    throw std::runtime_error("advance: " + busy_report());
  }
}

// Turns a condition that can travel over the socket into a test of the live machine and hands it
// to the other overload, which takes the idle mark and the lock.
bool LocalControl::advance_until(std::int64_t ns, const Condition& condition) {
  switch (condition.kind) {
    case Condition::Kind::BoxesShown:
      return advance_until(ns, [this, n = condition.count] {
        std::uint64_t shown = 0;
        // Only boxes in the state Shown count: with two shown and one in another state, a count of
        // 2 is met and a count of 3 is not.
        for (const Box& b : m_.desktop.boxes()) shown += b.state == Box::State::Shown ? 1 : 0;
        return shown >= n;
      });
    case Condition::Kind::TimedWaits:
      // Uses timed_waits_now and not timed_waits, because the test runs inside advance_until,
      // which already holds boot_mutex; a thread must not lock such a mutex twice, even shared.
      return advance_until(ns, [this, n = condition.count] { return timed_waits_now().size() >= n; });
    case Condition::Kind::ProcessesAtMost:
      return advance_until(ns, [this, n = condition.count] { return m_.process_list().size() <= n; });
    case Condition::Kind::ProcessesAtLeast:
      return advance_until(ns, [this, n = condition.count] { return m_.process_list().size() >= n; });
  }
  // Reached for a kind outside the enum, which a number cast from the socket can give. The clock
  // is not touched.
  return false;
}

bool LocalControl::advance_until(std::int64_t ns, const std::function<bool()>& condition) {
  CallerIdle idle(*this);
  std::shared_lock boot(m_.boot_mutex);
  nt::ManualClock& clock = manual_clock("advance_until");
  const nt::Nanoseconds end = clock.now() + std::max<std::int64_t>(ns, 0);
  if (clock.advance_until(end, condition, kSettleLimit)) return true;
  // The clock's time tells the two causes of a false apart. With a start of 100 and ns 50 the end
  // is 150: a clock at 150 means that the condition did not come true in the span, a plain false,
  // while one stopped at 120 means that the machine did not settle.
  if (clock.now() < end) throw std::runtime_error("advance_until: " + busy_report());
  return false;
}

void LocalControl::hold(bool held) {
  std::shared_lock boot(m_.boot_mutex);
  // Recorded on the machine as well as on the running clock, so the wish is kept even while there
  // is no kernel. On the real clock only this flag changes.
  m_.clock_held = held;
  if (m_.kernel && m_.kernel->manual_clock() != nullptr) m_.kernel->manual_clock()->hold(held);
}

void LocalControl::wait_settled() {
  CallerIdle idle(*this);
  std::shared_lock boot(m_.boot_mutex);
  // Unlike in advance, a missing manual clock is no error: with no kernel, or on the real clock,
  // the call returns at once.
  nt::ManualClock* clock = m_.kernel ? m_.kernel->manual_clock() : nullptr;
  if (clock != nullptr && !clock->wait_settled(kSettleLimit)) throw std::runtime_error("wait_settled: " + busy_report());
}

std::vector<TimedWait> LocalControl::timed_waits() {
  std::shared_lock boot(m_.boot_mutex);
  return timed_waits_now();
}

// On the manual clock the clock's own deadlines (a program thread's by its abort mark,
// the kernel's with none); else what the program threads wait for.
std::vector<TimedWait> LocalControl::timed_waits_now() {
  // The caller holds boot_mutex. The process list is taken once, so every timer is compared with
  // the same processes, and the shared pointers keep them alive meanwhile.
  std::vector<TimedWait> out;
  nt::ManualClock* clock = m_.kernel ? m_.kernel->manual_clock() : nullptr;
  const std::vector<std::shared_ptr<Process>> processes = m_.process_list();
  if (clock != nullptr) {
    for (const nt::ManualClock::TimerInfo& timer : clock->timers()) {
      // pid and thread stay 0 for a timer whose owner is no program thread's abort mark. A timer
      // that doesn't drive the clock is reported as passive.
      TimedWait w{0, 0, timer.deadline, !timer.drives};
      for (const auto& p : processes) {
        std::lock_guard lock(p->mutex);
        for (const auto& [id, t] : p->threads) {
          if (&t->abort == timer.owner) {
            w.pid = static_cast<std::uint32_t>(p->pid);
            w.thread = id;
          }
        }
      }
      out.push_back(w);
    }
    return out;
  }
  for (const auto& p : processes) {
    std::lock_guard lock(p->mutex);
    for (const auto& [id, t] : p->threads) {
      if (t->in_wait && t->timed_wait) {
        out.push_back(TimedWait{static_cast<std::uint32_t>(p->pid), t->id, t->deadline, t->passive_wait});
      }
    }
  }
  return out;
}

// -------------------------------------------------------------- desktop

std::vector<Box> LocalControl::boxes() { return m_.desktop.boxes(); }
// Like boxes and set_box_mode, takes no boot_mutex, so a box can still be answered while restart
// or shutdown holds that mutex.
bool LocalControl::answer_box(std::uint64_t id, int result) { return m_.desktop.answer(id, result); }
void LocalControl::set_box_mode(BoxMode mode) { m_.desktop.set_mode(mode); }

// ---------------------------------------------------------------- cards

card::SimulatedCard* LocalControl::card(int index) {
  // Null for an index without a card in this boot; the setters then do nothing and capture_to_wav
  // returns false. Takes no lock itself: the methods here call it with boot_mutex held.
  if (index < 0 || static_cast<std::size_t>(index) >= m_.cards.size()) return nullptr;
  return &m_.cards[static_cast<std::size_t>(index)]->card();
}

void LocalControl::set_card_faults(int index, const card::CardFaults& faults, bool next_boot) {
  std::shared_lock boot(m_.boot_mutex);
  if (next_boot) {
    // Checked against the four plans and not against the cards present. With one card running,
    // index 2 is accepted here but ignored by the branch for the running cards.
    if (index >= 0 && index < 4) m_.card_plans[static_cast<std::size_t>(index)].faults = faults;
    return;
  }
  if (card::SimulatedCard* c = card(index)) c->set_faults(faults);
}

void LocalControl::set_analog_source(int index, int pair, card::InputSource slot, const card::AudioSource& source) {
  std::shared_lock boot(m_.boot_mutex);
  if (card::SimulatedCard* c = card(index)) c->set_analog_source(pair, slot, source);
}

void LocalControl::set_spdif_source(int index, const card::AudioSource& source) {
  std::shared_lock boot(m_.boot_mutex);
  if (card::SimulatedCard* c = card(index)) c->set_spdif_source(source);
}

bool LocalControl::capture_to_wav(int index, int output, const std::string& path) {
  std::shared_lock boot(m_.boot_mutex);
  card::SimulatedCard* c = card(index);
  return c != nullptr && c->capture_to_wav(output, path);
}

void LocalControl::stall_interrupt(int index, std::int64_t ns) {
  std::shared_lock boot(m_.boot_mutex);
  card::SimulatedCard* c = card(index);
  if (c == nullptr) return;
  card::CardFaults f = c->faults();
  // The stored value is a point in time on the card's own clock: 500 ns at time 1000 gives 1500. A
  // second call replaces it rather than adding to it, and the other faults keep their values
  // because the whole set is read first.
  f.interrupt_stalled_until_ns = c->now() + ns;
  c->set_faults(f);
}

void LocalControl::set_next_boot_cards(int cards) {
  std::shared_lock boot(m_.boot_mutex);
  // A count out of range is pulled in, not refused: 7 becomes 4 and -1 becomes 0.
  m_.next_boot_cards = std::clamp(cards, 0, 4);
}

void LocalControl::add_next_boot_injection(const KernelInjection& injection) {
  std::shared_lock boot(m_.boot_mutex);
  m_.next_injections.push_back(injection);
}

// -------------------------------------------------------------- machine

void LocalControl::restart() {
  CallerIdle idle(*this);
  {
    // Waits for the calls that hold the lock shared, and keeps new ones from seeing the machine
    // between going down and booting. A machine that is already down is just booted.
    std::unique_lock boot(m_.boot_mutex);
    if (m_.up.load()) m_.go_down();
    m_.boot();
  }
  // Must stay outside the block above: logon takes boot_mutex itself, and this thread may not lock
  // it again while it holds it. The caller still counts as idle here.
  if (m_.options.logon) logon();
}

void LocalControl::shutdown() {
  CallerIdle idle(*this);
  std::unique_lock boot(m_.boot_mutex);
  if (m_.up.load()) m_.go_down();
}

void LocalControl::logon() {
  std::shared_lock boot(m_.boot_mutex);
  if (m_.up.load()) m_.do_logon();
}

// ----------------------------------------------------------- inspection

std::vector<ProcessInfo> LocalControl::processes() {
  std::vector<ProcessInfo> out;
  for (const auto& p : m_.process_list()) {
    ProcessInfo info;
    info.pid = static_cast<std::uint32_t>(p->pid);
    info.program = p->program;
    info.handles = p->client.handle_count();
    info.requests = p->requests.load();
    // Guards the thread table and the pending requests. The handle and request counts were read
    // before it, so the fields of one entry can come from slightly different moments.
    std::lock_guard lock(p->mutex);
    info.threads = p->threads.size();
    info.pending_requests = p->pending.size();
    out.push_back(info);
  }
  return out;
}

KernelCounts LocalControl::kernel_counts() {
  std::shared_lock boot(m_.boot_mutex);
  KernelCounts c;
  c.breaches = m_.breaches.load();
  // The breach count belongs to the machine and is reported without a kernel too; the other counts
  // then keep their defaults.
  if (!m_.kernel) return c;
  const nt::PoolUsage pool = m_.kernel->pool().total();
  c.pool_blocks = pool.blocks;
  c.pool_bytes = pool.bytes;
  c.kernel_handles = m_.kernel->state().handles->size();
  c.file_objects = m_.kernel->io().open_file_count();
  c.real_sleeps = m_.kernel->stats().real_sleeps.load();
  c.real_waits = m_.kernel->stats().real_waits.load();
  c.dpc_runs = m_.kernel->dpcs().runs();
  return c;
}

std::vector<ServiceInfo> LocalControl::services() {
  std::shared_lock boot(m_.boot_mutex);
  return m_.services ? m_.services->list() : std::vector<ServiceInfo>{};
}

// ------------------------------------------------------- registry, events

void LocalControl::set_value(const std::string& key, const std::string& name, const RegistryValue& value) {
  std::shared_lock boot(m_.boot_mutex);
  // A missing kernel and a failed write give the same exception. The other registry calls here
  // answer a missing kernel with false, nullopt or an empty list.
  if (!m_.kernel || !write_registry_value(m_.kernel->registry(), key, name, value)) {
    throw std::runtime_error("cannot write " + key + "\\" + name);
  }
}

std::optional<RegistryValue> LocalControl::value(const std::string& key, const std::string& name) {
  std::shared_lock boot(m_.boot_mutex);
  if (!m_.kernel) return std::nullopt;
  return read_registry_value(m_.kernel->registry(), key, name);
}

bool LocalControl::key_exists(const std::string& key) {
  std::shared_lock boot(m_.boot_mutex);
  return m_.kernel && registry_key_exists(m_.kernel->registry(), key);
}

std::vector<std::string> LocalControl::subkeys(const std::string& key) {
  std::shared_lock boot(m_.boot_mutex);
  return m_.kernel ? registry_subkeys(m_.kernel->registry(), key) : std::vector<std::string>{};
}

std::vector<std::string> LocalControl::value_names(const std::string& key) {
  std::shared_lock boot(m_.boot_mutex);
  return m_.kernel ? registry_value_names(m_.kernel->registry(), key) : std::vector<std::string>{};
}

bool LocalControl::delete_tree(const std::string& key) {
  std::shared_lock boot(m_.boot_mutex);
  // The other registry helpers get the key as given; this one gets it after machine_path.
  return m_.kernel && delete_registry_tree(m_.kernel->registry(), machine_path(key));
}

bool LocalControl::signal_event(const std::string& name) {
  std::shared_lock boot(m_.boot_mutex);
  if (!m_.kernel) return false;
  // The kernel's names are looked up as UTF-16. The shared pointer keeps the event alive until it
  // is set, even if its name goes away meanwhile.
  std::shared_ptr<nt::NamedEvent> e = m_.kernel->names().event(protocol::utf16_of(name));
  if (!e) return false;
  // An increment of 0 gives the woken threads no priority boost, and FALSE says that no wait call
  // follows directly.
  KeSetEvent(e->event(), 0, FALSE);
  return true;
}

bool LocalControl::event_exists(const std::string& name) {
  std::shared_lock boot(m_.boot_mutex);
  return m_.kernel && m_.kernel->names().event(protocol::utf16_of(name)) != nullptr;
}

}  // namespace zel44::machine
