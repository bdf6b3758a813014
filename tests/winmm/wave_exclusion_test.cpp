// The exclusion the multimedia system gives its drivers: a close waits for the other
// calls through its handle and holds back new ones; ordinary calls through one handle
// run at once, so a callback may call into the driver while another thread waits
// inside it for that callback.
#include <mmddk.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/winmm/driver_modules.h"
#include "platform/winmm/wave_handles.h"
#include "tests/winmm/winmm_machine.h"

namespace winmm_test {
namespace {

using WaveExclusion = WinmmTest;

DWORD_PTR value_of(HWAVEOUT h) { return reinterpret_cast<DWORD_PTR>(h); }

// Polls a condition another thread brings about (no time passes for it).
template <typename Condition>
void until(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

TEST_F(WaveExclusion, ACloseWaitsForTheCallInsideThroughItsHandle) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  b().hold(Entry::kWod, WODM_GETPOS);
  std::thread caller([&] {
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(out, &time, sizeof time), MMSYSERR_NOERROR);
  });
  b().wait_held();
  std::atomic<MMRESULT> closed{0xFFFF};
  std::thread closer([&] { closed = waveOutClose(out); });
  until([&] { return winmm::WaveHandleCloseWaiting(value_of(out)); });
  EXPECT_EQ(count(b().log(), Entry::kWod, WODM_CLOSE), 0) << "the close waits while the call is inside";
  EXPECT_EQ(closed.load(), 0xFFFFu);
  b().release();
  caller.join();
  closer.join();
  EXPECT_EQ(closed.load(), MMSYSERR_NOERROR);
  const auto wave = message_numbers(b().log(), Entry::kWod);
  ASSERT_EQ(wave.size(), 3u);
  EXPECT_EQ(wave[1], WODM_GETPOS);
  EXPECT_EQ(wave[2], WODM_CLOSE);
  // The position call's answer was logged before the close arrived.
  const auto log = b().log();
  EXPECT_EQ(log[1].result, MMSYSERR_NOERROR);
}

TEST_F(WaveExclusion, ACallThatArrivesWhileACloseWaitsFindsTheHandleClosed) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  b().hold(Entry::kWod, WODM_RESTART);
  std::thread caller([&] { EXPECT_EQ(waveOutRestart(out), MMSYSERR_NOERROR); });
  b().wait_held();
  std::thread closer([&] { EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR); });
  until([&] { return winmm::WaveHandleCloseWaiting(value_of(out)); });
  std::atomic<MMRESULT> late{0xFFFF};
  std::thread late_caller([&] { late = waveOutPause(out); });
  b().release();
  caller.join();
  closer.join();
  late_caller.join();
  // Either it came before the close took the handle (and was refused after), or it was
  // held back until the close was done: never did it reach the driver behind the close.
  EXPECT_EQ(late.load(), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(count(b().log(), Entry::kWod, WODM_PAUSE), 0);
}

TEST_F(WaveExclusion, TwoCallsThroughOneHandleRunAtOnce) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  b().hold(Entry::kWod, WODM_GETPOS);
  std::thread first([&] {
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(out, &time, sizeof time), MMSYSERR_NOERROR);
  });
  b().wait_held();
  // With the first call inside the driver, a second through the same handle returns.
  EXPECT_EQ(waveOutSetVolume(out, 0x1234'5678), MMSYSERR_NOERROR);
  EXPECT_EQ(winmm::WaveHandleCallsInside(value_of(out)), 1);
  b().release();
  first.join();
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// The program's callback: on WOM_DONE of the first header it writes the second.
struct WriteOnDone {
  HWAVEOUT out = nullptr;
  WAVEHDR* next = nullptr;
  std::atomic<int> done{0};
  std::atomic<MMRESULT> write_result{0xFFFF};
  std::atomic<pid_t> thread{0};
};

void CALLBACK write_on_done(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  auto* state = reinterpret_cast<WriteOnDone*>(instance);
  if (msg != WOM_DONE) return;
  if (state->done++ == 0) {
    state->thread = gettid();
    state->write_result = waveOutWrite(state->out, state->next, sizeof(WAVEHDR));
  }
}

TEST_F(WaveExclusion, ACallbackThatWritesWhileAnotherThreadResetsDoesNotDeadlock) {
  a().set_auto_done(false);  // written buffers stay queued until the reset
  WriteOnDone state;
  const WAVEFORMATEX format = pcm_format();
  ASSERT_EQ(waveOutOpen(&state.out, 0, &format, reinterpret_cast<DWORD_PTR>(write_on_done),
                        reinterpret_cast<DWORD_PTR>(&state), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  char data[2][32] = {};
  WAVEHDR headers[2] = {};
  for (int i = 0; i < 2; ++i) {
    headers[i].lpData = data[i];
    headers[i].dwBufferLength = sizeof data[i];
    ASSERT_EQ(waveOutPrepareHeader(state.out, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
  }
  state.next = &headers[1];
  ASSERT_EQ(waveOutWrite(state.out, &headers[0], sizeof headers[0]), MMSYSERR_NOERROR);
  // The fake's reset returns the header and waits for its callback, which writes
  // through the same handle from the fake's thread.
  ASSERT_EQ(waveOutReset(state.out), MMSYSERR_NOERROR);
  EXPECT_EQ(state.done.load(), 1);
  EXPECT_EQ(state.write_result.load(), MMSYSERR_NOERROR);
  EXPECT_EQ(state.thread.load(), a().callback_thread());
  EXPECT_EQ(headers[1].dwFlags & WHDR_INQUEUE, WHDR_INQUEUE) << "written during the reset, queued after it";
  ASSERT_EQ(waveOutReset(state.out), MMSYSERR_NOERROR);
  EXPECT_EQ(state.done.load(), 2);
  for (auto& header : headers) ASSERT_EQ(waveOutUnprepareHeader(state.out, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(state.out), MMSYSERR_NOERROR);
}

TEST_F(WaveExclusion, OpensOfOneModuleTakeTurnsWhileAnotherModuleOpensAtOnce) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT first = nullptr;
  HWAVEOUT second = nullptr;
  a().hold(Entry::kWod, WODM_OPEN);
  std::thread opener([&] { EXPECT_EQ(waveOutOpen(&first, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR); });
  a().wait_held();
  std::thread waiter([&] { EXPECT_EQ(waveOutOpen(&second, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR); });
  until([] { return winmm::WaveOutputModuleLockWaiters(1) == 1; });
  EXPECT_EQ(count(a().log(), Entry::kWod, WODM_OPEN), 0) << "the second open of A waits for the first";
  // B has a lock of its own.
  HWAVEOUT on_b = nullptr;
  EXPECT_EQ(waveOutOpen(&on_b, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  a().release();
  opener.join();
  waiter.join();
  const auto opens = of_entry(a().log(), Entry::kWod);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].device, 0u) << "the held open finished before the other began";
  EXPECT_EQ(opens[1].device, 1u);
  for (HWAVEOUT h : {first, second, on_b}) {
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }
}

TEST_F(WaveExclusion, AnInstallSentThroughADriverHandleExcludesTheModulesOpens) {
  const HDRVR driver = OpenDriver(u"FakeA.dll", nullptr, 0);
  ASSERT_NE(driver, nullptr);
  a().hold(Entry::kDriver, DRV_INSTALL);
  std::thread installer([&] { SendDriverMessage(driver, DRV_INSTALL, 0, 0); });
  a().wait_held();
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  std::thread opener([&] { EXPECT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR); });
  until([] { return winmm::WaveOutputModuleLockWaiters(0) == 1; });
  // A message that changes no table takes no lock.
  EXPECT_EQ(SendDriverMessage(driver, DRV_QUERYCONFIGURE, 0, 0), 0);
  a().release();
  installer.join();
  opener.join();
  EXPECT_EQ(message_numbers(a().log(), Entry::kDriver), (std::vector<UINT>{DRV_OPEN, DRV_QUERYCONFIGURE, DRV_INSTALL}));
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(CloseDriver(driver, 0, 0), 1);
}

// An open callback that opens the module's other device from inside the first open.
struct NestedOpen {
  HWAVEOUT inner = nullptr;
  MMRESULT inner_result = 0xFFFF;
};

void CALLBACK open_another(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  auto* state = reinterpret_cast<NestedOpen*>(instance);
  if (msg != WOM_OPEN || state->inner != nullptr) return;
  const WAVEFORMATEX format = pcm_format();
  state->inner_result = waveOutOpen(&state->inner, 1, &format, 0, 0, CALLBACK_NULL);
}

TEST_F(WaveExclusion, TheModuleLockLetsItsOwnThreadIn) {
  NestedOpen state;
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT outer = nullptr;
  ASSERT_EQ(waveOutOpen(&outer, 0, &format, reinterpret_cast<DWORD_PTR>(open_another),
                        reinterpret_cast<DWORD_PTR>(&state), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  EXPECT_EQ(state.inner_result, MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(state.inner), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(outer), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace winmm_test
