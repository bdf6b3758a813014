// Events, waits, threads and thread message queues of a program of a machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/vcl/message_queue.h"
#include "tests/machine/testkit/test_machine.h"

namespace {

using zel44::machine::testing::TestMachine;
using zel44::machine::testing::TestMachineOptions;

// Checks events, waits, threads and message queues as a program sees them, on machines built
// without the test driver. Threads are steered by events rather than by delays, so each state is
// reached before it is checked. Window messages take another path than thread messages: they go to
// a poster function that can be exchanged for the whole process. The last two tests build their
// own machines, one on the real clock and one whose time moves only when the test advances it.
TestMachineOptions without_driver() {
  TestMachineOptions o;
  o.test_driver = false;
  return o;
}

class Sync : public ::testing::Test {
 protected:
  TestMachine m{without_driver()};
};

TEST_F(Sync, AnAutoResetEventAdmitsOneWaiterPerSetAndASetOnASignalledEventIsLost) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_TRUE(SetEvent(e));  // lost
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  // A manual-reset event created signalled: waits do not consume the signal, so both succeed until
  // ResetEvent.
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  CloseHandle(e);
  CloseHandle(manual);
}

TEST_F(Sync, WaitingForAnyTakesTheLowestSignalledIndexAndResetsOnlyThatOne) {
  HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE c = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  const HANDLE all[] = {a, b, c};
  // a is unsignalled, so index 1 wins and b is reset. The next wait finds c still signalled at
  // index 2, and the third finds nothing.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
  // Waiting for all objects is refused outright, even with a timeout of 0.
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A wait on a handle that is not open fails at once.
  CloseHandle(c);
  // The infinite timeout makes the point: the handle has to be checked before waiting, or this
  // call would not return.
  EXPECT_EQ(WaitForSingleObject(c, INFINITE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(a);
  CloseHandle(b);
}

// Each handle carries only the access it was opened with: waiter may wait but not set, setter may
// set but not wait. Setting through one and waiting through the other shows that both reach the
// same event.
TEST_F(Sync, OpenEventKeepsTheAccessAskedAndFindsNoUnknownName) {
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Nobody"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Zel44Named");
  HANDLE waiter = OpenEventA(SYNCHRONIZE, FALSE, "zel44named");  // names without regard to case
  ASSERT_NE(waiter, nullptr);
  EXPECT_FALSE(SetEvent(waiter));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE setter = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Zel44Named");
  EXPECT_TRUE(SetEvent(setter));
  EXPECT_EQ(WaitForSingleObject(setter, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WaitForSingleObject(waiter, 0), WAIT_OBJECT_0);
  for (HANDLE h : {e, waiter, setter}) CloseHandle(h);
}

// Takes an event handle as its parameter and lives until that event is set, so the test decides
// when the thread ends.
DWORD WINAPI returns_seven(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 7;
}

TEST_F(Sync, AThreadsHandleIsSignalledAtItsEndAndItsExitCodeIsStillActiveUntilThen) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 128, returns_seven, go, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // Certain at this point, because go has not been set and the thread cannot have returned.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  // Starting a thread suspended is not supported: the call fails and there is no handle to close.
  EXPECT_EQ(CreateThread(nullptr, 0, returns_seven, go, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(t);
  CloseHandle(go);
}

// Shared by the test and its thread. The test reads got and quit_result only after waiting for the
// thread's end, so they need no lock. The initial -5 is no result of GetMessage and would show
// that the loop never ended.
struct QueueThread {
  HANDLE ready;
  HANDLE go;
  std::vector<UINT> got;
  int quit_result = -5;
};

DWORD WINAPI queue_thread(LPVOID p) {
  auto* q = static_cast<QueueThread*>(p);
  MSG msg;
  // Held back before its first message call, so the test can post while the thread has no queue
  // yet.
  WaitForSingleObject(q->go, INFINITE);
  PeekMessageA(&msg, 0, 0, 0, PM_NOREMOVE);  // makes the queue
  SetEvent(q->ready);
  for (;;) {
    // Stops at 0 for WM_QUIT and at -1 for an error; quit_result keeps which of them it was.
    const BOOL r = GetMessageA(&msg, 0, 0, 0);
    if (r <= 0) {
      q->quit_result = r;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);  // a thread message: nothing happens
    q->got.push_back(msg.message);
  }
  return 1;
}

TEST_F(Sync, PostThreadMessageReachesAQueueOnlyWhileItExistsInTheOrderPosted) {
  QueueThread q{CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr), {}};
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 1024, queue_thread, &q, 0, &id);
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER + 1, 0, 0));  // no queue yet
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  SetEvent(q.go);
  // ready is set after the queue has been made, so from here on every post must be accepted.
  WaitForSingleObject(q.ready, INFINITE);
  for (UINT i = 1; i <= 5; ++i) EXPECT_TRUE(PostThreadMessageA(id, WM_USER + i, i, 0));
  EXPECT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
  WaitForSingleObject(t, INFINITE);
  EXPECT_EQ(q.got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_USER + 5}));
  EXPECT_EQ(q.quit_result, 0);  // GetMessage gives 0 for WM_QUIT
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));  // the thread has ended
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  for (HANDLE h : {t, q.ready, q.go}) CloseHandle(h);
}

BOOL WINAPI record_post(HWND w, UINT m, WPARAM wp, LPARAM lp);
// The poster is a plain function pointer without a context argument, so its calls are recorded in
// a global.
std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> g_posted;
BOOL WINAPI record_post(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  g_posted.emplace_back(w, m, wp, lp);
  return TRUE;
}

TEST_F(Sync, PostMessageToAWindowGoesToTheOwnerTheFormLibraryRegistered) {
  // Taking the poster out returns the previous one, which is put back at the end. The form
  // library's test further down posts to a window and needs it.
  ZEL44_WINDOW_POSTER before = Zel44SetWindowPoster(nullptr);
  EXPECT_FALSE(PostMessageA(0x40, WM_USER, 1, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  Zel44SetWindowPoster(&record_post);
  EXPECT_TRUE(PostMessageA(0x40, WM_USER, 1, 2));
  // Window 0 is refused without asking the poster, which is why only one call is recorded.
  EXPECT_FALSE(PostMessageA(0, WM_USER, 1, 2));
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(std::get<0>(g_posted[0]), HWND{0x40});
  EXPECT_EQ(std::get<3>(g_posted[0]), 2);
  Zel44SetWindowPoster(before);
}

TEST(SyncRealClock, SleepAndTimedWaitsEndOnTheRealClockToo) {
  TestMachineOptions o = without_driver();
  o.machine.clock = zel44::machine::ClockMode::Real;
  TestMachine m(o);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);  // no assertion on how long it took
  Sleep(5);
  const DWORD before = GetTickCount();
  Sleep(1);
  // Equality is allowed, since a sleep of 1 ms can be shorter than a step of the tick counter.
  EXPECT_GE(GetTickCount(), before);
  CloseHandle(e);
}

// The form library's wait for a message is the machine's on the manual clock: it holds
// no time, and a post wakes it.
TEST(FormLibraryWait, TheMessageWaitHoldsNoTimeAndAPostToAWindowWakesIt) {
  TestMachine m(without_driver());
  zel44::machine::testing::Client a = m.client();
  a.ok("event e FormWait 0 0");
  std::atomic<bool> woken{false};
  std::thread ui([&] {
    // Any machine call would do: it connects the thread, so that the process list counts it before
    // it starts to wait.
    CloseHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));  // a program thread of the machine
    vcl::detail::WaitForMessage();
    woken.store(true);
  });
  // The UI thread has reached the machine; the test's own thread has made no call yet.
  auto threads_here = [&] {
    for (const auto& p : m.control().processes()) {
      if (p.pid == static_cast<std::uint32_t>(GetCurrentProcessId())) return p.threads;
    }
    return std::size_t{0};
  };
  // Polls for up to 20000 turns of 1 ms each until the UI thread is counted. The test thread makes
  // no machine call before this, so a count of 1 can only be the UI thread.
  for (int i = 0; i < 20000 && threads_here() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(threads_here(), 1u);
  m.control().hold(true);
  const std::int64_t before = m.control().now();
  // Sent without reading the answer, because the client replies only when its 30 ms wait ends, and
  // that takes the advance below.
  a.send("wait e 30");
  try {
    // 30'000'000 units are the client's 30 ms, so a unit is a nanosecond. The client's wait then
    // times out with 258, which is WAIT_TIMEOUT.
    m.control().advance(30'000'000);  // settles: the waiting UI thread holds nothing
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    // Without this the client could wait on and the read of its answer below would block. The
    // failure is recorded without leaving the test, so the UI thread is still woken and joined.
    m.control().signal_event("FormWait");  // the client's wait ends all the same
  }
  EXPECT_EQ(a.answer(), "ok 258");
  EXPECT_EQ(m.control().now(), before + 30'000'000);
  // The advance ended the client's wait but not the message wait, so time alone does not wake it.
  EXPECT_FALSE(woken.load());
  EXPECT_TRUE(PostMessageA(HWND{0x40}, WM_USER, 1, 2));
  ui.join();
  EXPECT_TRUE(woken.load());
  vcl::TMsg msg{};
  // The wait only wakes and leaves the message queued, so it can still be taken here.
  EXPECT_TRUE(vcl::detail::TakeMessage(msg));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  a.exit();
}

}  // namespace
