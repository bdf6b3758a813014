#include "platform/winmm/mm_timer.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/winmm/thread_blocking.h"

namespace winmm {

namespace {

constexpr std::uint64_t kNoDeadline = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNsPerMs = 1'000'000;

// Where the timer thread's time comes from and how it waits for the next due time.
// Both waits are entered with the service's mutex held and return with it held.
class TimerClock {
 public:
  virtual ~TimerClock() = default;
  virtual std::uint64_t now_ns() = 0;
  // Returns when woken or when now_ns() has reached the deadline.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::uint64_t deadline_ns) = 0;
  // Called with the mutex held. False when the thread could not be woken.
  virtual bool wake() = 0;
  // A clock that can fall behind real work (the process's own) skips the periods it
  // missed; machine time is exact, and every period it passes fires.
  virtual bool fires_every_period() const = 0;
  // Called first thing on the timer thread.
  virtual void thread_started() {}
};

// A process without a machine: its monotonic clock.
class ProcessClock final : public TimerClock {
 public:
  std::uint64_t now_ns() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  void wait_until(std::unique_lock<std::mutex>& lock, std::uint64_t deadline_ns) override {
    if (deadline_ns == kNoDeadline) {
      wake_.wait(lock);
      return;
    }
    const auto due = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(deadline_ns)));
    wake_.wait_until(lock, due);
  }
  bool wake() override {
    wake_.notify_all();
    return true;
  }
  bool fires_every_period() const override { return false; }

 private:
  std::condition_variable wake_;
};

// A process connected to a machine: machine time. With a timer to wait for, the thread
// waits with the machine's own wait, which never moves time and counts as idle, so a
// test's manual clock is neither held still by the timer thread nor moved by it. With
// none it parks here, marked idle, and has no call open in the machine.
class MachineClock final : public TimerClock {
 public:
  explicit MachineClock(HANDLE wake_event) : wake_event_(wake_event) {}
  ~MachineClock() override { CloseHandle(wake_event_); }

  std::uint64_t now_ns() override { return Zel44MachineTime(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::uint64_t deadline_ns) override {
    if (deadline_ns == kNoDeadline) {
      parked_now_ = true;
      mark_thread_idle(true);
      parked_.wait(lock);
      mark_thread_idle(false);
      parked_now_ = false;
      return;
    }
    lock.unlock();
    const DWORD result = Zel44WaitUntilMachineTime(wake_event_, deadline_ns);
    lock.lock();
    // A failed wait (the machine is going away) must not spin the thread.
    if (result == WAIT_FAILED) parked_.wait_for(lock, std::chrono::milliseconds(10));
  }
  bool wake() override {
    parked_.notify_all();
    return SetEvent(wake_event_) != FALSE || parked_now_;
  }
  bool fires_every_period() const override { return true; }
  // A thread of the process is known to the machine from its first call, and until it
  // is the machine cannot wait for it: it makes that call before its starter goes on,
  // so that a clock moved right after timeSetEvent waits for the timer's first wait.
  void thread_started() override { Zel44SetThreadIdle(FALSE); }

 private:
  HANDLE wake_event_;
  std::condition_variable parked_;
  bool parked_now_ = false;  // under the service's mutex
};

std::unique_ptr<TimerClock> make_clock() {
  if (Zel44MachineConnected()) {
    if (HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr); wake != nullptr) {
      return std::make_unique<MachineClock>(wake);
    }
  }
  return std::make_unique<ProcessClock>();
}

struct Timer {
  UINT id;
  UINT period;
  bool periodic;
  bool manual;
  LPTIMECALLBACK callback;
  DWORD_PTR user;
  std::uint64_t due_ns;      // thread timers, on the service's clock
  std::uint64_t manual_due;  // manual timers, in ms of the manual clock
};

// One timer thread for the process, started with the first timer that is not manual.
class TimerService {
 public:
  // The clock is chosen (and a machine connected) before this service exists, so at
  // the process's end the service stops its thread before the connection goes.
  TimerService() : clock_(make_clock()) {}

  ~TimerService() {
    bool woken = false;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      woken = clock_->wake();
    }
    if (!thread_.joinable()) return;
    // A machine that has gone away cannot wake the thread from its wait; the process
    // is ending, so it is left to end with it.
    if (woken) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  UINT Start(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
    std::unique_lock lock(mutex_);
    Timer t{next_id_++, delay, periodic, manual_, callback, user, 0, manual_now_ + delay};
    if (next_id_ == 0) next_id_ = 1;
    if (!t.manual) t.due_ns = clock_->now_ns() + delay * kNsPerMs;
    timers_.emplace(t.id, t);
    if (!t.manual && !thread_.joinable()) {
      thread_ = std::thread([this] { Run(); });
      started_.wait(lock, [&] { return thread_started_; });
    }
    clock_->wake();
    return t.id;
  }

  MMRESULT Kill(UINT id) {
    std::unique_lock lock(mutex_);
    if (timers_.erase(id) == 0) return MMSYSERR_INVALPARAM;
    // The callback may be running right now; a kill from elsewhere waits for it to end.
    if (std::this_thread::get_id() != running_thread_) {
      wait_idle(idle_, lock, [&] { return running_id_ != id; });
    }
    clock_->wake();
    return TIMERR_NOERROR;
  }

  void SetManual(bool manual) {
    std::lock_guard lock(mutex_);
    manual_ = manual;
  }

  int Fire(UINT ms) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = manual_now_ + ms;
    int fired = 0;
    for (;;) {
      Timer* next = nullptr;
      for (auto& [id, t] : timers_) {
        if (t.manual && t.manual_due <= target && (next == nullptr || t.manual_due < next->manual_due)) next = &t;
      }
      if (next == nullptr) break;
      manual_now_ = next->manual_due;
      const Timer t = *next;
      Reschedule(*next, 0);
      Invoke(lock, t);
      ++fired;
    }
    manual_now_ = target;
    return fired;
  }

 private:
  void Reschedule(Timer& t, std::uint64_t now_ns) {
    if (!t.periodic) {
      timers_.erase(t.id);
      return;
    }
    t.manual_due += t.period;
    if (t.manual) return;
    t.due_ns += t.period * kNsPerMs;
    // Catch up without a burst when the thread fell behind the process's clock.
    if (!clock_->fires_every_period() && t.due_ns < now_ns) t.due_ns = now_ns;
  }

  void Invoke(std::unique_lock<std::mutex>& lock, const Timer& t) {
    running_id_ = t.id;
    running_thread_ = std::this_thread::get_id();
    // Released so that the callback can itself start or kill timers without locking the mutex
    // twice.
    lock.unlock();
    t.callback(t.id, 0, t.user, 0, 0);
    lock.lock();
    running_id_ = 0;
    running_thread_ = {};
    idle_.notify_all();
  }

  void Run() {
    clock_->thread_started();
    std::unique_lock lock(mutex_);
    thread_started_ = true;
    started_.notify_all();
    while (!stopping_) {
      Timer* next = nullptr;
      for (auto& [id, t] : timers_) {
        if (!t.manual && (next == nullptr || t.due_ns < next->due_ns)) next = &t;
      }
      const std::uint64_t now = clock_->now_ns();
      if (next == nullptr || now < next->due_ns) {
        // By value: the timer may be killed while this thread waits, and the set of
        // timers may have changed when it wakes.
        clock_->wait_until(lock, next == nullptr ? kNoDeadline : next->due_ns);
        continue;
      }
      const Timer t = *next;
      Reschedule(*next, now);
      Invoke(lock, t);
    }
  }

  std::mutex mutex_;  // protects everything below
  std::unique_ptr<TimerClock> clock_;
  std::condition_variable idle_;
  std::condition_variable started_;
  bool thread_started_ = false;
  std::map<UINT, Timer> timers_;
  UINT next_id_ = 1;
  UINT running_id_ = 0;
  std::thread::id running_thread_;
  bool manual_ = false;
  std::uint64_t manual_now_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

TimerService& service() {
  static TimerService s;
  return s;
}

}  // namespace

void SetManualTimerTicks(bool manual) { service().SetManual(manual); }

int FireTimerTicks(UINT ms) { return service().Fire(ms); }

}  // namespace winmm

extern "C" UINT timeSetEvent(UINT uDelay, UINT /*uResolution*/, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                             UINT fuEvent) {
  if (lpTimeProc == nullptr || uDelay < winmm::kTimerPeriodMin || uDelay > winmm::kTimerPeriodMax) return 0;
  if ((fuEvent & ~TIME_PERIODIC) != TIME_CALLBACK_FUNCTION) return 0;
  return winmm::service().Start(uDelay, lpTimeProc, dwUser, (fuEvent & TIME_PERIODIC) != 0);
}

extern "C" MMRESULT timeKillEvent(UINT uTimerID) { return winmm::service().Kill(uTimerID); }

extern "C" MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
  if (ptc == nullptr || cbtc != sizeof(TIMECAPS)) return TIMERR_STRUCT;
  ptc->wPeriodMin = winmm::kTimerPeriodMin;
  ptc->wPeriodMax = winmm::kTimerPeriodMax;
  return TIMERR_NOERROR;
}
