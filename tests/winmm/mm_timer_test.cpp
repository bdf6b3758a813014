/*
 * Tests the multimedia timer both on its real thread and with time moved by hand. The callback
 * finds its Record through the user value and notes each call there, so the tests can compare ids,
 * tags and threads afterwards. Manual mode is a global switch: it is turned on before the timers
 * start and off again at the end, so that other tests get real time.
 */
#include "platform/winmm/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace winmm;

// What the callbacks saw, shared with the timer thread.
struct Record {
  // Guards calls and threads; the two flags are atomic because they are used without it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<UINT, DWORD_PTR>> calls;  // timer id, user value
  std::vector<std::thread::id> threads;
  std::atomic<bool> killed{false};
  std::atomic<bool> called_after_kill{false};
};

void record_call(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  // The user value is the record's address for these tests, and the timer id's tag.
  auto* rec = reinterpret_cast<Record*>(user & ~DWORD_PTR{7});
  // Tested before the lock is taken, so waiting for the mutex cannot make an earlier call look
  // late.
  if (rec->killed) rec->called_after_kill = true;
  std::lock_guard lock(rec->mutex);
  rec->calls.emplace_back(id, user & 7);
  rec->threads.push_back(std::this_thread::get_id());
  rec->changed.notify_all();
}

// alignas(8) on each Record leaves the low three address bits zero, which gives room for a tag
// from 0 to 7.
DWORD_PTR user_of(Record& rec, unsigned tag) { return reinterpret_cast<DWORD_PTR>(&rec) | tag; }

TEST(MmTimer, RealPeriodicTimerCallsBackOnItsOwnThreadUntilKilled) {
  alignas(8) Record rec;
  const UINT id = timeSetEvent(5, 5, record_call, user_of(rec, 0), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  {
    std::unique_lock lock(rec.mutex);
    // Waits for the third call, not a fixed time; the 30 seconds only bound a failing run.
    ASSERT_TRUE(rec.changed.wait_for(lock, std::chrono::seconds(30), [&] { return rec.calls.size() >= 3; }));
    for (const auto& t : rec.threads) EXPECT_NE(t, std::this_thread::get_id());
    for (const auto& c : rec.calls) EXPECT_EQ(c.first, id);
  }
  // The lock is released by now, so a callback still in progress can finish.
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  rec.killed = true;
  // Four periods of 5 ms, time enough for a stray call to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(rec.called_after_kill);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

class ManualTimers : public ::testing::Test {
 protected:
  void SetUp() override { SetManualTimerTicks(true); }
  void TearDown() override { SetManualTimerTicks(false); }
  alignas(8) Record rec;
};

TEST_F(ManualTimers, TicksComeInTimeOrderAtEachTimersPeriod) {
  const UINT tick = timeSetEvent(40, 40, record_call, user_of(rec, 1), TIME_PERIODIC);
  const UINT poll = timeSetEvent(100, 100, record_call, user_of(rec, 2), TIME_PERIODIC);
  ASSERT_NE(tick, 0u);
  ASSERT_NE(poll, tick);
  EXPECT_EQ(FireTimerTicks(39), 0);
  EXPECT_EQ(FireTimerTicks(161), 7);  // t = 200: ticks at 40..200, polls at 100 and 200; ties by start order
  std::vector<DWORD_PTR> tags;
  for (const auto& c : rec.calls) tags.push_back(c.second);
  // In time order: 40, 80, poll at 100, 120, 160, then tick and poll at 200.
  EXPECT_EQ(tags, (std::vector<DWORD_PTR>{1, 1, 2, 1, 1, 1, 2}));
  for (const auto& t : rec.threads) EXPECT_EQ(t, std::this_thread::get_id());
  EXPECT_EQ(timeKillEvent(tick), TIMERR_NOERROR);
  // Time goes from 200 to 300 with the tick timer gone, leaving the poll at 300.
  EXPECT_EQ(FireTimerTicks(100), 1);
  EXPECT_EQ(timeKillEvent(poll), TIMERR_NOERROR);
  EXPECT_EQ(FireTimerTicks(1000), 0);
}

TEST_F(ManualTimers, OneShotFiresOnceAndIsGone) {
  const UINT id = timeSetEvent(10, 10, record_call, user_of(rec, 0), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(FireTimerTicks(1000), 1);
  // Firing has already retired the id, so killing it is refused like an unknown one.
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

UINT g_self_id = 0;
void kill_self(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  g_self_id = id;
  timeKillEvent(id);
}

TEST_F(ManualTimers, CallbackMayKillItsOwnTimer) {
  const UINT id = timeSetEvent(10, 10, kill_self, 0, TIME_PERIODIC);
  // 100 ms would hold ten periods; the count of 1 shows that the kill takes effect within the same
  // run.
  EXPECT_EQ(FireTimerTicks(100), 1);
  EXPECT_EQ(g_self_id, id);
}

TEST(MmTimerArguments, RefusedStartsReturnZeroAndIdsAreNeverReused) {
  SetManualTimerTicks(true);
  alignas(8) Record rec;
  EXPECT_EQ(timeSetEvent(0, 0, record_call, user_of(rec, 0), TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(kTimerPeriodMax + 1, 0, record_call, user_of(rec, 0), TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, record_call, user_of(rec, 0), 0x10), 0u);  // event kinds we lack
  const UINT a = timeSetEvent(10, 0, record_call, user_of(rec, 0), TIME_PERIODIC);
  // Killed before the next start, so that its id would be free to be handed out again.
  timeKillEvent(a);
  const UINT b = timeSetEvent(10, 0, record_call, user_of(rec, 0), TIME_PERIODIC);
  timeKillEvent(b);
  EXPECT_NE(a, b);
  SetManualTimerTicks(false);

  TIMECAPS caps{};
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, kTimerPeriodMin);
  // A size of 4 is too small for the two UINT fields of TIMECAPS.
  EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_STRUCT);
}

}  // namespace
