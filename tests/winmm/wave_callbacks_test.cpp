// How a program hears from its driver: DriverCallback's four kinds, the open and close
// callbacks on the program's thread inside its call, the done and data callbacks from
// the driver's own thread.
#include <mmddk.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/vcl/forms.h"
#include "tests/winmm/winmm_machine.h"

namespace winmm_test {
namespace {

// One callback as it was heard, filled in on the thread that ran it and then copied into a
// Listener. The expectations read these copies later on the test's thread, so a callback itself
// decides nothing.
struct Heard {
  UINT msg = 0;
  pid_t thread = 0;
  DWORD_PTR handle = 0;
  DWORD_PTR instance = 0;
  DWORD_PTR param1 = 0;
  // Copied from the Listener's flag at the moment of the callback. True together with the test's
  // own thread id means the callback ran before the open or close had returned.
  bool inside_call = false;
  // The starting value differs from MMSYSERR_NOERROR, so a callback that never asked for the
  // capabilities cannot pass for one whose handle worked.
  MMRESULT caps_through_handle = 0xFFFF;  // WOM_OPEN and WIM_OPEN: the handle is usable
};

// What a program's callback function heard.
class Listener {
 public:
  // Runs on whichever thread delivers the callback, the test's own or the driver's, so the list
  // grows under the lock.
  void heard(const Heard& h) {
    std::lock_guard lock(mutex_);
    heard_.push_back(h);
    changed_.notify_all();
  }
  // Counts from the Listener's creation, not from the last wait: a test asks for 1, then 2, then
  // 3. It has no time limit, and the returned copy holds everything heard so far, which can be
  // more than n.
  std::vector<Heard> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return heard_.size() >= n; });
    return heard_;
  }
  // Atomic because the test's thread writes it around its calls while a callback on the driver's
  // thread may read it.
  std::atomic<bool> inside_call{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Heard> heard_;
};

// The program's callback function of either direction: what it heard, and in the open
// callback whether the new handle already works.
template <typename Handle, typename Caps, MMRESULT (*kGetCaps)(UINT_PTR, Caps*, UINT), UINT kOpen>
void CALLBACK heard_callback(Handle handle, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  // The instance value is the Listener's address given at the open, so the Listener must live
  // until the close callback has run.
  auto* listener = reinterpret_cast<Listener*>(instance);
  // The initializers follow the order of Heard's fields. The last field, caps_through_handle, is
  // left out and keeps its 0xFFFF unless the branch below fills it in.
  Heard h{msg, gettid(), reinterpret_cast<DWORD_PTR>(handle), instance, param1, listener->inside_call.load()};
  if (msg == kOpen) {
    Caps caps{};
    // The capability calls accept an open handle where a device identifier goes, which gives a way
    // to try the handle before the open call has returned it to the program.
    h.caps_through_handle = kGetCaps(reinterpret_cast<UINT_PTR>(handle), &caps, sizeof caps);
  }
  listener->heard(h);
}
// Plain function pointers, one per direction, so that they can be cast to the DWORD_PTR the open
// calls take.
const auto out_callback = heard_callback<HWAVEOUT, WAVEOUTCAPSW, waveOutGetDevCapsW, WOM_OPEN>;
const auto in_callback = heard_callback<HWAVEIN, WAVEINCAPSW, waveInGetDevCapsW, WIM_OPEN>;

using WaveCallbacks = WinmmTest;

// Plays one buffer on output 1, which is A's, and follows the three callbacks by position:
// heard[0] is the open, heard[1] the done and heard[2] the close.
TEST_F(WaveCallbacks, AFunctionHearsOpenAndCloseInsideTheCallAndDoneFromTheDriversThread) {
  Listener listener;
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  // Raised just around the open, and later the close, so that a callback arriving after the call
  // returned would record false.
  listener.inside_call = true;
  ASSERT_EQ(waveOutOpen(&out, 1, &format, reinterpret_cast<DWORD_PTR>(out_callback),
                        reinterpret_cast<DWORD_PTR>(&listener), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  listener.inside_call = false;
  auto heard = listener.wait_for(1);
  EXPECT_EQ(heard[0].msg, WOM_OPEN);
  EXPECT_EQ(heard[0].thread, gettid());
  EXPECT_TRUE(heard[0].inside_call);
  EXPECT_EQ(heard[0].handle, reinterpret_cast<DWORD_PTR>(out));
  EXPECT_EQ(heard[0].caps_through_handle, MMSYSERR_NOERROR) << "the new handle is valid in WOM_OPEN";

  char data[256];
  // Each byte value from 0 to 255 occurs once, in order, so the hash compared below depends on the
  // whole buffer arriving unchanged.
  for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<char>(i);
  WAVEHDR header{};
  header.lpData = data;
  header.dwBufferLength = sizeof data;
  ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
  // The write can return before the buffer is played. The header and its data belong to the driver
  // until this second callback has come.
  heard = listener.wait_for(2);
  EXPECT_EQ(heard[1].msg, WOM_DONE);
  EXPECT_EQ(heard[1].thread, a().callback_thread());
  EXPECT_NE(heard[1].thread, gettid());
  EXPECT_EQ(heard[1].instance, reinterpret_cast<DWORD_PTR>(&listener));
  EXPECT_EQ(heard[1].param1, reinterpret_cast<DWORD_PTR>(&header));
  EXPECT_EQ(heard[1].handle, reinterpret_cast<DWORD_PTR>(out));
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  // The write must still be the last entry of A's log, so this check stands before the unprepare
  // and the close.
  EXPECT_EQ(a().log().back().data_hash, fake_wave::fnv1a(data, sizeof data));

  ASSERT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  listener.inside_call = true;
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  listener.inside_call = false;
  heard = listener.wait_for(3);
  // An exact count: a second done or close callback heard by now would make it larger.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[2].msg, WOM_CLOSE);
  EXPECT_EQ(heard[2].thread, gettid());
  EXPECT_TRUE(heard[2].inside_call);
}

// Input 1 is B's, so the data callbacks are compared with B's thread. Expected in total are one
// open, three data callbacks and one close.
TEST_F(WaveCallbacks, ARecordingHearsItsDataFromTheDriversThread) {
  Listener listener;
  const WAVEFORMATEX format = pcm_format();
  HWAVEIN in = nullptr;
  listener.inside_call = true;
  ASSERT_EQ(waveInOpen(&in, 1, &format, reinterpret_cast<DWORD_PTR>(in_callback),
                       reinterpret_cast<DWORD_PTR>(&listener), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  listener.inside_call = false;
  auto heard = listener.wait_for(1);
  EXPECT_EQ(heard[0].msg, WIM_OPEN);
  EXPECT_TRUE(heard[0].inside_call);
  EXPECT_EQ(heard[0].caps_through_handle, MMSYSERR_NOERROR);

  // Three buffers of 100 bytes hold more than 256 values, so the expected ramp wraps: byte 256 is
  // buffers[2][56] and must be 0.
  unsigned char buffers[3][100] = {};
  WAVEHDR headers[3] = {};
  for (int i = 0; i < 3; ++i) {
    headers[i].lpData = reinterpret_cast<LPSTR>(buffers[i]);
    headers[i].dwBufferLength = sizeof buffers[i];
    ASSERT_EQ(waveInPrepareHeader(in, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
  }
  // The buffers are queued before the start, so the order of adding them is settled and can be
  // compared with the order they come back.
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  heard = listener.wait_for(4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(heard[1 + i].msg, WIM_DATA);
    EXPECT_EQ(heard[1 + i].thread, b().callback_thread());
    EXPECT_EQ(heard[1 + i].param1, reinterpret_cast<DWORD_PTR>(&headers[i])) << "in the order they were added";
    EXPECT_EQ(headers[i].dwBytesRecorded, 100u);
  }
  // The fake records a byte ramp: the three buffers continue each other.
  for (int k = 0; k < 300; ++k) ASSERT_EQ(buffers[k / 100][k % 100], static_cast<unsigned char>(k)) << k;
  // The position is asked for in bytes: three full buffers of 100 make 300.
  MMTIME time{};
  time.wType = TIME_BYTES;
  ASSERT_EQ(waveInGetPosition(in, &time, sizeof time), MMSYSERR_NOERROR);
  EXPECT_EQ(time.u.cb, 300u);
  ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  for (auto& header : headers) ASSERT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  // The fifth callback being the close shows that stop and reset brought no further data callback,
  // all three buffers having been returned before.
  heard = listener.wait_for(5);
  EXPECT_EQ(heard[4].msg, WIM_CLOSE);
  EXPECT_EQ(heard[4].thread, gettid());
}

// Opens A's output 1 with the callback, plays one buffer and closes; what the
// callback delivers is checked by the caller between the steps.
class PlayOne {
 public:
  // Expectations here are EXPECT because GoogleTest's ASSERT macros cannot be used in a
  // constructor. The instance is 0, and the open callback is delivered before the constructor
  // returns.
  PlayOne(DWORD_PTR callback, DWORD kind) {
    const WAVEFORMATEX format = pcm_format();
    EXPECT_EQ(waveOutOpen(&out_, 1, &format, callback, 0, kind), MMSYSERR_NOERROR);
    header_.lpData = data_;
    header_.dwBufferLength = sizeof data_;
  }
  // Returns without waiting for the buffer. The caller must see the done callback before it calls
  // close().
  void play() {
    EXPECT_EQ(waveOutPrepareHeader(out_, &header_, sizeof header_), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(out_, &header_, sizeof header_), MMSYSERR_NOERROR);
  }
  // Needs a buffer that is already done, since one still in the queue cannot be unprepared. There
  // is no destructor to do this, so each test calls it.
  void close() {
    EXPECT_EQ(waveOutUnprepareHeader(out_, &header_, sizeof header_), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out_), MMSYSERR_NOERROR);
  }
  HWAVEOUT handle() const { return out_; }
  WAVEHDR* header() { return &header_; }

 private:
  HWAVEOUT out_ = nullptr;
  char data_[64] = {};
  WAVEHDR header_{};
};

TEST_F(WaveCallbacks, AnEventIsSetForEachCallback) {
  // An auto-reset event: each successful wait uses up the signal. Two callbacks without a wait
  // between them would leave a single signal, so the test waits after each step.
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  PlayOne player(reinterpret_cast<DWORD_PTR>(event), CALLBACK_EVENT);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "set by the open";
  player.play();
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0) << "set by the done callback";
  EXPECT_EQ(player.header()->dwFlags & WHDR_DONE, WHDR_DONE);
  player.close();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "set by the close";
  // The close set the event once and the wait above used that up.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

// A form that keeps the wave messages its queue brought it.
struct WaveForm : vcl::TForm {
  struct Got {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
  };
  // Each handler captures its message number by value, so the three entries stay distinct after
  // the loop ends.
  explicit WaveForm(vcl::TComponent* owner) : vcl::TForm(owner) {
    for (UINT msg : {MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}) {
      set_message_handler(msg, [this, msg](vcl::TMessage& m) {
        got.push_back({msg, m.WParam, m.LParam});
        m.Result = 0;
      });
    }
  }
  // Needs no lock: the handlers run while the test's own thread is inside HandleMessage.
  std::vector<Got> got;
};

TEST_F(WaveCallbacks, AWindowGetsEachCallbackPostedToItsFormsQueueWithTheHandle) {
  auto* form = new WaveForm(vcl::Application);
  PlayOne player(form->Handle(), CALLBACK_WINDOW);
  // The constructor's open has already posted one message, so the loop below waits for two in
  // total. It also makes sure the buffer is done before close() unprepares it.
  player.play();
  while (form->got.size() < 2) vcl::Application->HandleMessage();
  player.close();
  while (form->got.size() < 3) vcl::Application->HandleMessage();
  const DWORD_PTR handle = reinterpret_cast<DWORD_PTR>(player.handle());
  const UINT expected[] = {MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE};
  ASSERT_EQ(form->got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(form->got[i].msg, expected[i]);
    EXPECT_EQ(form->got[i].wparam, handle);
  }
  EXPECT_EQ(form->got[1].lparam, reinterpret_cast<LPARAM>(player.header()));
  // An open has no buffer to name, while the done message carries the header's address.
  EXPECT_EQ(form->got[0].lparam, 0);
  form->Free();
}

TEST_F(WaveCallbacks, AThreadGetsEachCallbackInItsQueue) {
  MSG msg{};
  // A thread has no message queue until it first calls a message function, and posting to it would
  // fail. This must therefore come before the open, whose callback is the first message.
  PeekMessageW(&msg, 0, 0, 0, PM_NOREMOVE);  // makes this thread's queue
  PlayOne player(GetCurrentThreadId(), CALLBACK_THREAD);
  player.play();
  const UINT expected[] = {MM_WOM_OPEN, MM_WOM_DONE};
  for (UINT want : expected) {
    // GetMessageW returns 0 for WM_QUIT and -1 for an error, so above 0 means an ordinary message.
    ASSERT_GT(GetMessageW(&msg, 0, 0, 0), 0);
    EXPECT_EQ(msg.message, want);
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(player.handle()));
    if (want == MM_WOM_DONE) {
      EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(player.header()));
    }
  }
  player.close();
  ASSERT_GT(GetMessageW(&msg, 0, 0, 0), 0);
  EXPECT_EQ(msg.message, MM_WOM_CLOSE);
  // Nothing is left over: each of the three callbacks posted one message.
  EXPECT_FALSE(PeekMessageW(&msg, 0, 0, 0, PM_REMOVE));
}

int g_function_calls = 0;
void CALLBACK count_call(HDRVR, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++g_function_calls; }

TEST(DriverCallback, DeliversWhatItCanAndSaysSo) {
  g_function_calls = 0;
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  struct Case {
    const char* what;
    // Read according to the kind: a function's address, an event handle or a thread identifier.
    DWORD_PTR callback;
    DWORD kind;
    BOOL delivered;
  };
  const Case cases[] = {
      {"null", 0, DCB_NULL, FALSE},
      {"null with a callback value", reinterpret_cast<DWORD_PTR>(count_call), DCB_NULL, FALSE},
      {"function", reinterpret_cast<DWORD_PTR>(count_call), DCB_FUNCTION, TRUE},
      {"function with no-switch", reinterpret_cast<DWORD_PTR>(count_call), DCB_FUNCTION | DCB_NOSWITCH, TRUE},
      {"no function", 0, DCB_FUNCTION, FALSE},
      {"event", reinterpret_cast<DWORD_PTR>(event), DCB_EVENT, TRUE},
      {"no event", 0x7777, DCB_EVENT, FALSE},
      {"unknown kind 4", reinterpret_cast<DWORD_PTR>(count_call), 4, FALSE},
      {"unknown kind 6", reinterpret_cast<DWORD_PTR>(count_call), 6, FALSE},
      {"unknown kind 7", reinterpret_cast<DWORD_PTR>(count_call), 7, FALSE},
      {"thread without a queue", 0x7FFFFFF0, DCB_TASK, FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DriverCallback(c.callback, c.kind, nullptr, WOM_DONE, 0, 0, 0), c.delivered) << c.what;
  }
  // Two rows may call the function, the plain one and the one with DCB_NOSWITCH, a flag beside the
  // kind. The null row and kinds 4, 6 and 7 pass the same address and must not call it.
  EXPECT_EQ(g_function_calls, 2);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
}

}  // namespace
}  // namespace winmm_test
