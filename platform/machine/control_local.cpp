#include "platform/machine/control_local.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/machine/machine_impl.h"
#include "platform/machine/protocol/utf.h"
#include "platform/machine/registry_access.h"
#include "platform/nt/handles.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/pool.h"
#include "platform/nt/settling.h"

namespace zel44::machine {

namespace {

std::uint32_t os_thread_id() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace

// A test that hosts the machine and also makes calls to it: while the test's thread
// waits here its program thread is idle, else the manual clock would wait for it.
class LocalControl::CallerIdle {
 public:
  explicit CallerIdle(LocalControl& c) : m_(c.m_) {
    const pid_t pid = c.caller_pid_ != 0 ? c.caller_pid_ : ::getpid();
    const std::uint32_t tid = c.caller_thread_ != 0 ? c.caller_thread_ : os_thread_id();
    thread_ = m_.local_thread(pid, tid);
    if (!thread_) return;
    std::shared_ptr<Process> p;
    for (const auto& candidate : m_.process_list()) {
      if (candidate->pid == pid) p = candidate;
    }
    if (!p) {
      thread_.reset();
      return;
    }
    std::lock_guard lock(p->mutex);
    if (thread_->idle) {
      thread_.reset();
      return;
    }
    thread_->idle = true;
    process_ = p;
    nt::remove_busy_share();
  }
  ~CallerIdle() {
    if (!thread_) return;
    {
      std::lock_guard lock(process_->mutex);
      thread_->idle = false;
    }
    nt::add_busy_share();
  }
  CallerIdle(const CallerIdle&) = delete;
  CallerIdle& operator=(const CallerIdle&) = delete;

 private:
  Machine::Impl& m_;
  std::shared_ptr<ThreadRecord> thread_;
  std::shared_ptr<Process> process_;
};

void LocalControl::set_caller(pid_t pid, std::uint32_t os_thread) {
  caller_pid_ = pid;
  caller_thread_ = os_thread;
}

// ---------------------------------------------------------------- clock

ClockMode LocalControl::clock_mode() { return m_.options.clock; }

std::int64_t LocalControl::now() {
  std::shared_lock boot(m_.boot_mutex);
  return m_.now();
}

void LocalControl::advance(std::int64_t) { throw std::logic_error("advance: the machine runs the real clock"); }

bool LocalControl::advance_until(std::int64_t, const Condition&) {
  throw std::logic_error("advance_until: the machine runs the real clock");
}

bool LocalControl::advance_until(std::int64_t, const std::function<bool()>&) {
  throw std::logic_error("advance_until: the machine runs the real clock");
}

void LocalControl::hold(bool) {}

void LocalControl::wait_settled() {}

std::vector<TimedWait> LocalControl::timed_waits() {
  std::vector<TimedWait> out;
  for (const auto& p : m_.process_list()) {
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
bool LocalControl::answer_box(std::uint64_t id, int result) { return m_.desktop.answer(id, result); }
void LocalControl::set_box_mode(BoxMode mode) { m_.desktop.set_mode(mode); }

// ---------------------------------------------------------------- cards

card::SimulatedCard* LocalControl::card(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_.cards.size()) return nullptr;
  return &m_.cards[static_cast<std::size_t>(index)]->card();
}

void LocalControl::set_card_faults(int index, const card::CardFaults& faults, bool next_boot) {
  std::shared_lock boot(m_.boot_mutex);
  if (next_boot) {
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
  f.interrupt_stalled_until_ns = c->now() + ns;
  c->set_faults(f);
}

void LocalControl::set_next_boot_cards(int cards) {
  std::shared_lock boot(m_.boot_mutex);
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
    std::unique_lock boot(m_.boot_mutex);
    if (m_.up.load()) m_.go_down();
    m_.boot();
  }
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
  if (!m_.kernel) return c;
  const nt::PoolUsage pool = m_.kernel->pool().total();
  c.pool_blocks = pool.blocks;
  c.pool_bytes = pool.bytes;
  c.kernel_handles = m_.kernel->state().handles->size();
  c.file_objects = m_.kernel->io().open_file_count();
  c.real_sleeps = m_.kernel->stats().real_sleeps.load();
  c.real_waits = m_.kernel->stats().real_waits.load();
  return c;
}

std::vector<ServiceInfo> LocalControl::services() {
  std::shared_lock boot(m_.boot_mutex);
  return m_.services ? m_.services->list() : std::vector<ServiceInfo>{};
}

// ------------------------------------------------------- registry, events

void LocalControl::set_value(const std::string& key, const std::string& name, const RegistryValue& value) {
  std::shared_lock boot(m_.boot_mutex);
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
  return m_.kernel && delete_registry_tree(m_.kernel->registry(), machine_path(key));
}

bool LocalControl::signal_event(const std::string& name) {
  std::shared_lock boot(m_.boot_mutex);
  if (!m_.kernel) return false;
  std::shared_ptr<nt::NamedEvent> e = m_.kernel->names().event(protocol::utf16_of(name));
  if (!e) return false;
  KeSetEvent(e->event(), 0, FALSE);
  return true;
}

bool LocalControl::event_exists(const std::string& name) {
  std::shared_lock boot(m_.boot_mutex);
  return m_.kernel && m_.kernel->names().event(protocol::utf16_of(name)) != nullptr;
}

}  // namespace zel44::machine
