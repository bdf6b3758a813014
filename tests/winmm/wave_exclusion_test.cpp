// The exclusion the multimedia system gives its drivers: a close waits for the other
// calls through its handle and holds back new ones; ordinary calls through one handle
// run at once, so a callback may call into the driver while another thread waits
// inside it for that callback.
#include <mmddk.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace winmm_test
