/*
 * Keeps timers in one map under one mutex and delivers callbacks from two loops: a thread that
 * sleeps until the earliest steady-clock due time, and a call that advances a manual clock. Both
 * loops pick the earliest due timer, copy it, reschedule or erase its entry, then run the callback
 * with the mutex released. Killing a timer still in the map erases it first, so neither loop can
 * pick it again.
 */
#include "platform/winmm/mm_timer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace winmm {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  UINT id;
  UINT period;
  bool periodic;
  bool manual;
  LPTIMECALLBACK callback;
  DWORD_PTR user;
  Clock::time_point due;     // real timers
  std::uint64_t manual_due;  // manual timers, in ms of the manual clock
};

// One timer thread for the process, started with the first real timer.
class TimerService {
 public:
  ~TimerService() {
    {
      // Setting the flag under the mutex keeps Run from missing it between its check and its wait.
      // The lock must be released before the join, because Run needs it to leave.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  UINT Start(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
    std::lock_guard lock(mutex_);
    Timer t{next_id_++, delay, periodic, manual_, callback, user, Clock::now() + std::chrono::milliseconds(delay),
            manual_now_ + delay};
    // On wrap-around 0 is skipped: it means failure to callers of timeSetEvent and "no callback
    // running" in running_id_.
    if (next_id_ == 0) next_id_ = 1;
    timers_.emplace(t.id, t);
    if (!t.manual && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
    return t.id;
  }

  MMRESULT Kill(UINT id) {
    std::unique_lock lock(mutex_);
    if (timers_.erase(id) == 0) return MMSYSERR_INVALPARAM;
    // The callback may be running right now; a kill from elsewhere waits for it to end.
    if (std::this_thread::get_id() != running_thread_) {
      // Waiting inside the callback's own thread would deadlock, since running_id_ is cleared
      // after the callback returns.
      idle_.wait(lock, [&] { return running_id_ != id; });
    }
    wake_.notify_all();
    return TIMERR_NOERROR;
  }

  void SetManual(bool manual) {
    std::lock_guard lock(mutex_);
    manual_ = manual;
  }

  // Steps the clock to each due time in turn, so a timer started inside a callback counts from
  // that moment. With a 10 ms periodic timer started at 0, Fire(25) runs it at 10 and 20, returns
  // 2 and leaves the clock at 25.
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
      // Copied because Reschedule erases a one-shot, which leaves next dangling.
      const Timer t = *next;
      Reschedule(*next);
      Invoke(lock, t);
      ++fired;
    }
    manual_now_ = target;
    return fired;
  }

 private:
  void Reschedule(Timer& t) {
    if (!t.periodic) {
      timers_.erase(t.id);
      return;
    }
    // Catch up without a burst when the thread fell behind.
    t.due += std::chrono::milliseconds(t.period);
    // With period 10 and due 100, a thread arriving at 135 moves due to 110, then to 135: one
    // immediate call replaces the missed ones.
    if (const auto now = Clock::now(); t.due < now && !t.manual) t.due = now;
    t.manual_due += t.period;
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
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      Timer* next = nullptr;
      for (auto& [id, t] : timers_) {
        if (!t.manual && (next == nullptr || t.due < next->due)) next = &t;
      }
      if (next == nullptr) {
        wake_.wait(lock);
        continue;
      }
      if (const Clock::time_point due = next->due; Clock::now() < due) {
        // By value: the timer may be killed while this thread waits.
        wake_.wait_until(lock, due);
        continue;  // the set of timers may have changed meanwhile
      }
      const Timer t = *next;
      Reschedule(*next);
      Invoke(lock, t);
    }
  }

  std::mutex mutex_;  // protects everything below
  std::condition_variable wake_;
  std::condition_variable idle_;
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

UINT timeSetEvent(UINT delay, UINT /*resolution*/, LPTIMECALLBACK callback, DWORD_PTR user, UINT event) {
  if (callback == nullptr || delay < kTimerPeriodMin || delay > kTimerPeriodMax) return 0;
  // TIME_CALLBACK_FUNCTION is 0, so any bit besides TIME_PERIODIC is refused: 1 passes, 2 returns
  // 0.
  if ((event & ~TIME_PERIODIC) != TIME_CALLBACK_FUNCTION) return 0;
  return service().Start(delay, callback, user, (event & TIME_PERIODIC) != 0);
}

MMRESULT timeKillEvent(UINT timer_id) { return service().Kill(timer_id); }

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (caps == nullptr || size != sizeof(TIMECAPS)) return TIMERR_STRUCT;
  caps->wPeriodMin = kTimerPeriodMin;
  caps->wPeriodMax = kTimerPeriodMax;
  return TIMERR_NOERROR;
}

void SetManualTimerTicks(bool manual) { service().SetManual(manual); }

int FireTimerTicks(UINT ms) { return service().Fire(ms); }

}  // namespace winmm
