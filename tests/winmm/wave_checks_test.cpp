// What the multimedia system checks itself before a driver sees a call, and what it
// passes on unchanged.
#include <mmddk.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/winmm/winmm_machine.h"

namespace winmm_test {
namespace {

using WaveChecks = WinmmTest;

// An open output and input on A, closed at the end.
struct Opens {
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  // Device 0 of both directions belongs to A. A failed open is reported and leaves its handle
  // null, which the destructor then skips.
  Opens() {
    const WAVEFORMATEX format = pcm_format();
    EXPECT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  }
  // Runs after the test's last expectation, so these two closes do not show up in the logs the
  // test compares.
  ~Opens() {
    if (out != nullptr) {
      EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    }
    if (in != nullptr) {
      EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    }
  }
};

// Runs each call on four sorts of bad handle. The error must come from the multimedia system
// itself, which the empty driver logs at the end confirm.
TEST_F(WaveChecks, HandlesThatAreNotOpenHandlesOfTheCallsDirectionNeverReachTheDriver) {
  HWAVEOUT closed_out = nullptr;
  HWAVEIN closed_in = nullptr;
  const WAVEFORMATEX format = pcm_format();
  // These values were real handles once, so refusing them takes knowledge of what is open now, not
  // just of what a handle looks like.
  ASSERT_EQ(waveOutOpen(&closed_out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(closed_out), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInOpen(&closed_in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(closed_in), MMSYSERR_NOERROR);
  // Opened after the closed pair. If a handle value were reused, the "closed" target would be a
  // live handle here and its calls would not be refused.
  Opens live;

  // Holds one bad handle per direction. A call uses the one of its own direction and ignores the
  // other, so a single table serves both.
  struct Target {
    const char* what;
    HWAVEOUT out;
    HWAVEIN in;
  };
  const Target targets[] = {
      {"closed", closed_out, closed_in},
      {"made up", reinterpret_cast<HWAVEOUT>(DWORD_PTR{0x7777'0000'0001}),
       reinterpret_cast<HWAVEIN>(DWORD_PTR{0x7777'0000'0002})},
      {"other direction", reinterpret_cast<HWAVEOUT>(live.in), reinterpret_cast<HWAVEIN>(live.out)},
      {"null", nullptr, nullptr},
  };
  // The arguments shared by the calls are not null and are passed with their full sizes, so the
  // expected answer is about the handle and not MMSYSERR_INVALPARAM.
  WAVEHDR header{};
  MMTIME time{};
  DWORD value = 0;
  WAVEOUTCAPSW out_caps{};
  WAVEINCAPSW in_caps{};
  using Call = std::function<MMRESULT(HWAVEOUT, HWAVEIN)>;
  // Calls that take nothing but a handle of an open device. For these a null handle is as invalid
  // as a made-up one, so they run on all four targets.
  const std::pair<const char*, Call> calls[] = {
      {"waveOutClose", [](HWAVEOUT o, HWAVEIN) { return waveOutClose(o); }},
      {"waveOutPrepareHeader", [&](HWAVEOUT o, HWAVEIN) { return waveOutPrepareHeader(o, &header, sizeof header); }},
      {"waveOutUnprepareHeader",
       [&](HWAVEOUT o, HWAVEIN) { return waveOutUnprepareHeader(o, &header, sizeof header); }},
      {"waveOutWrite", [&](HWAVEOUT o, HWAVEIN) { return waveOutWrite(o, &header, sizeof header); }},
      {"waveOutPause", [](HWAVEOUT o, HWAVEIN) { return waveOutPause(o); }},
      {"waveOutRestart", [](HWAVEOUT o, HWAVEIN) { return waveOutRestart(o); }},
      {"waveOutReset", [](HWAVEOUT o, HWAVEIN) { return waveOutReset(o); }},
      {"waveOutBreakLoop", [](HWAVEOUT o, HWAVEIN) { return waveOutBreakLoop(o); }},
      {"waveOutGetPosition", [&](HWAVEOUT o, HWAVEIN) { return waveOutGetPosition(o, &time, sizeof time); }},
      {"waveOutGetPitch", [&](HWAVEOUT o, HWAVEIN) { return waveOutGetPitch(o, &value); }},
      {"waveOutSetPitch", [](HWAVEOUT o, HWAVEIN) { return waveOutSetPitch(o, 0x10000); }},
      {"waveOutGetPlaybackRate", [&](HWAVEOUT o, HWAVEIN) { return waveOutGetPlaybackRate(o, &value); }},
      {"waveOutSetPlaybackRate", [](HWAVEOUT o, HWAVEIN) { return waveOutSetPlaybackRate(o, 0x10000); }},
      {"waveOutMessage", [](HWAVEOUT o, HWAVEIN) { return waveOutMessage(o, 0x4001, 0, 0); }},
      {"waveInClose", [](HWAVEOUT, HWAVEIN i) { return waveInClose(i); }},
      {"waveInPrepareHeader", [&](HWAVEOUT, HWAVEIN i) { return waveInPrepareHeader(i, &header, sizeof header); }},
      {"waveInUnprepareHeader", [&](HWAVEOUT, HWAVEIN i) { return waveInUnprepareHeader(i, &header, sizeof header); }},
      {"waveInAddBuffer", [&](HWAVEOUT, HWAVEIN i) { return waveInAddBuffer(i, &header, sizeof header); }},
      {"waveInStart", [](HWAVEOUT, HWAVEIN i) { return waveInStart(i); }},
      {"waveInStop", [](HWAVEOUT, HWAVEIN i) { return waveInStop(i); }},
      {"waveInReset", [](HWAVEOUT, HWAVEIN i) { return waveInReset(i); }},
      {"waveInGetPosition", [&](HWAVEOUT, HWAVEIN i) { return waveInGetPosition(i, &time, sizeof time); }},
      {"waveInMessage", [](HWAVEOUT, HWAVEIN i) { return waveInMessage(i, 0x4032, 0, 0); }},
  };
  // Calls that also take device identifiers take a handle value beyond any of them.
  const std::pair<const char*, Call> handle_or_id_calls[] = {
      {"waveOutGetDevCapsW",
       [&](HWAVEOUT o, HWAVEIN) {
         return waveOutGetDevCapsW(reinterpret_cast<UINT_PTR>(o), &out_caps, sizeof out_caps);
       }},
      {"waveInGetDevCapsW",
       [&](HWAVEOUT, HWAVEIN i) { return waveInGetDevCapsW(reinterpret_cast<UINT_PTR>(i), &in_caps, sizeof in_caps); }},
      {"waveOutGetVolume", [&](HWAVEOUT o, HWAVEIN) { return waveOutGetVolume(o, &value); }},
      {"waveOutSetVolume", [](HWAVEOUT o, HWAVEIN) { return waveOutSetVolume(o, 0xFFFF); }},
  };
  // The opens and closes of the setup did reach A and must not count. B was not touched by them,
  // so its log needs no clearing.
  a().clear_log();
  for (const Target& target : targets) {
    for (const auto& [name, call] : calls) {
      EXPECT_EQ(call(target.out, target.in), MMSYSERR_INVALHANDLE) << name << " on a " << target.what << " handle";
    }
    // Without this, waveOutSetVolume on the null target would be a valid call on device 0 and
    // would put a message into A's log.
    if (target.out == nullptr) continue;  // 0 is device 0 for these
    for (const auto& [name, call] : handle_or_id_calls) {
      EXPECT_EQ(call(target.out, target.in), MMSYSERR_INVALHANDLE) << name << " on a " << target.what << " handle";
    }
  }
  EXPECT_TRUE(a().log().empty());
  EXPECT_TRUE(b().log().empty());
}

// Each row has one thing wrong and names the error it must give. The handles in the rows about
// headers, times and volumes are live, so MMSYSERR_INVALHANDLE cannot hide the check meant.
TEST_F(WaveChecks, BadArgumentsAreRefusedBeforeTheDriver) {
  Opens live;
  // Drops the messages of the two opens above, so that any entry found at the end comes from a
  // refused call.
  a().clear_log();
  b().clear_log();
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  WAVEHDR header{};
  WAVEOUTCAPSW out_caps{};
  WAVEINCAPSW in_caps{};
  struct Case {
    const char* what;
    std::function<MMRESULT()> call;
    MMRESULT expected;
  };
  // There are three devices in each direction, identifiers 0 to 2, so 3 is the first one out of
  // range. Sizes are tried just below the full one as well: a header one byte short is already
  // refused.
  const Case cases[] = {
      {"output ID at the count", [&] { return waveOutOpen(&out, 3, &format, 0, 0, 0); }, MMSYSERR_BADDEVICEID},
      {"input ID at the count", [&] { return waveInOpen(&in, 3, &format, 0, 0, 0); }, MMSYSERR_BADDEVICEID},
      {"output caps at the count", [&] { return waveOutGetDevCapsW(3, &out_caps, sizeof out_caps); },
       MMSYSERR_BADDEVICEID},
      {"input caps at the count", [&] { return waveInGetDevCapsW(3, &in_caps, sizeof in_caps); }, MMSYSERR_BADDEVICEID},
      {"volume of an ID at the count", [&] { return waveOutSetVolume(reinterpret_cast<HWAVEOUT>(3), 0); },
       MMSYSERR_BADDEVICEID},
      {"nil output caps", [&] { return waveOutGetDevCapsW(0, nullptr, sizeof out_caps); }, MMSYSERR_INVALPARAM},
      {"nil input caps", [&] { return waveInGetDevCapsA(0, nullptr, sizeof(WAVEINCAPSA)); }, MMSYSERR_INVALPARAM},
      {"short output caps", [&] { return waveOutGetDevCapsW(0, &out_caps, sizeof out_caps - 4); }, MMSYSERR_INVALPARAM},
      {"nil output format", [&] { return waveOutOpen(&out, 0, nullptr, 0, 0, 0); }, MMSYSERR_INVALPARAM},
      {"nil input format", [&] { return waveInOpen(&in, 0, nullptr, 0, 0, 0); }, MMSYSERR_INVALPARAM},
      {"nil output handle pointer", [&] { return waveOutOpen(nullptr, 0, &format, 0, 0, 0); }, MMSYSERR_INVALPARAM},
      {"nil input handle pointer", [&] { return waveInOpen(nullptr, 0, &format, 0, 0, 0); }, MMSYSERR_INVALPARAM},
      {"unknown callback kind", [&] { return waveOutOpen(&out, 0, &format, 0, 0, 0x00040000); }, MMSYSERR_INVALFLAG},
      {"unknown input callback kind", [&] { return waveInOpen(&in, 0, &format, 0, 0, 0x00070000); },
       MMSYSERR_INVALFLAG},
      {"nil header prepare", [&] { return waveOutPrepareHeader(live.out, nullptr, sizeof header); },
       MMSYSERR_INVALPARAM},
      {"nil header write", [&] { return waveOutWrite(live.out, nullptr, sizeof header); }, MMSYSERR_INVALPARAM},
      {"nil header add", [&] { return waveInAddBuffer(live.in, nullptr, sizeof header); }, MMSYSERR_INVALPARAM},
      {"short header prepare", [&] { return waveOutPrepareHeader(live.out, &header, sizeof header - 1); },
       MMSYSERR_INVALPARAM},
      {"short header unprepare", [&] { return waveInUnprepareHeader(live.in, &header, 32); }, MMSYSERR_INVALPARAM},
      {"short header write", [&] { return waveOutWrite(live.out, &header, 32); }, MMSYSERR_INVALPARAM},
      {"nil output MMTIME", [&] { return waveOutGetPosition(live.out, nullptr, sizeof(MMTIME)); }, MMSYSERR_INVALPARAM},
      {"nil input MMTIME", [&] { return waveInGetPosition(live.in, nullptr, sizeof(MMTIME)); }, MMSYSERR_INVALPARAM},
      {"short MMTIME",
       [&] {
         // One byte less than the full structure is enough to be refused, even though the pointer
         // is good.
         MMTIME time{};
         return waveOutGetPosition(live.out, &time, sizeof time - 1);
       },
       MMSYSERR_INVALPARAM},
      {"nil volume", [&] { return waveOutGetVolume(live.out, nullptr); }, MMSYSERR_INVALPARAM},
      {"nil pitch", [&] { return waveOutGetPitch(live.out, nullptr); }, MMSYSERR_INVALPARAM},
      {"nil rate", [&] { return waveOutGetPlaybackRate(live.out, nullptr); }, MMSYSERR_INVALPARAM},
      {"volume of device 0 to nil", [&] { return waveOutGetVolume(nullptr, nullptr); }, MMSYSERR_INVALPARAM},
  };
  for (const Case& c : cases) {
    // The calls run here and not while the table is built, so the logs have been cleared by then.
    // The row's name tells which one failed.
    EXPECT_EQ(c.call(), c.expected) << c.what;
  }
  // Both variables began as null and the failing opens were given their addresses, so this shows
  // that no refused open handed out a handle.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(in, nullptr);
  EXPECT_TRUE(a().log().empty());
  EXPECT_TRUE(b().log().empty());
}

// A query asks the driver whether it takes a format. It is an open message to the driver, but
// leaves neither a handle for the program nor anything to close.
TEST_F(WaveChecks, AFormatQueryReachesTheDriverAndMakesNoHandle) {
  const WAVEFORMATEX format = pcm_format();
  const WAVEFORMATEX refused = pcm_format(48000);  // A's outputs take 44100 only
  // With the query flag the handle pointer may be null. The same call without the flag is
  // MMSYSERR_INVALPARAM, as the bad argument rows check.
  EXPECT_EQ(waveOutOpen(nullptr, 0, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(nullptr, 1, &refused, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  // Starts as 1 so that the null found afterwards must have been written by the call.
  HWAVEOUT out = reinterpret_cast<HWAVEOUT>(DWORD_PTR{1});
  EXPECT_EQ(waveOutOpen(&out, 0, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(waveInOpen(nullptr, 2, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);

  const auto opens = a().opens();
  // Also guards the loop below: the sizes are unsigned, and with fewer than three entries the
  // subtraction would wrap around.
  ASSERT_GE(opens.size(), 3u);
  // The last three entries are this test's queries on A's outputs 0, 1 and 0. The refused one is
  // recorded like the others.
  for (std::size_t i = opens.size() - 3; i < opens.size(); ++i) {
    const auto& seen = opens[i];
    EXPECT_EQ(seen.flags & WAVE_FORMAT_QUERY, WAVE_FORMAT_QUERY);
    // No instance was set up for a query, the refused one included.
    EXPECT_EQ(seen.instance, 0u);
    // What the driver was shown as the handle is none: nothing reaches a driver by it.
    EXPECT_EQ(waveOutClose(reinterpret_cast<HWAVEOUT>(seen.desc.hWave)), MMSYSERR_INVALHANDLE);
  }
  EXPECT_EQ(count(a().log(), Entry::kWod, WODM_OPEN), 3);
  // The closes tried in the loop stopped at the handle check, so A saw none of them.
  EXPECT_EQ(count(a().log(), Entry::kWod, WODM_CLOSE), 0);
  EXPECT_EQ(count(b().log(), Entry::kWid, WIDM_OPEN), 1);
  // A has one input, so the system's input 2 becomes 2 - 1 = 1 when counted within B.
  EXPECT_EQ(b().opens().back().device, 1u) << "input 2 is B's input 1";
}

// Compares what the program passed to the open with what the driver was shown, over two outputs of
// A and one of B.
TEST_F(WaveChecks, TheOpenDescriptionCarriesTheHandleFormatCallbackAndTheModulesDeviceNode) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT first = nullptr;
  HWAVEOUT second = nullptr;
  HWAVEOUT on_b = nullptr;
  // The callback and instance values are arbitrary and differ from each other, so a swapped or
  // altered one would show.
  ASSERT_EQ(waveOutOpen(&first, 0, &format, 0x1234, 0x5678, CALLBACK_EVENT | WAVE_ALLOWSYNC), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(&second, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(&on_b, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  const auto opens_a = a().opens();
  const auto opens_b = b().opens();
  ASSERT_GE(opens_a.size(), 2u);
  // Counted from the end: the first open on A is the last entry but one, the second is the last.
  const auto& d1 = opens_a[opens_a.size() - 2];
  const auto& d2 = opens_a.back();
  EXPECT_EQ(reinterpret_cast<DWORD_PTR>(d1.desc.hWave), reinterpret_cast<DWORD_PTR>(first));
  // Compares addresses: the driver is shown the program's own format structure and not a copy of
  // it.
  EXPECT_EQ(d1.desc.lpFormat, &format);
  EXPECT_EQ(d1.desc.dwCallback, 0x1234u);
  EXPECT_EQ(d1.desc.dwInstance, 0x5678u);
  EXPECT_EQ(d1.desc.uMappedDeviceID, 0u);
  // The driver gets the callback kind and the other open flags together, just as the program gave
  // them.
  EXPECT_EQ(d1.flags, CALLBACK_EVENT | WAVE_ALLOWSYNC);
  EXPECT_EQ(d1.device, 0u);
  EXPECT_EQ(d2.device, 1u);
  EXPECT_NE(d1.desc.dnDevNode, 0u);
  EXPECT_EQ(d1.desc.dnDevNode, d2.desc.dnDevNode) << "one value per module";
  // The value tells modules apart and not devices: A's two outputs share it and B's output has
  // another.
  EXPECT_NE(opens_b.back().desc.dnDevNode, d1.desc.dnDevNode);
  EXPECT_NE(first, second);
  // 0x1234 is no event: the driver's open and close callbacks are simply not delivered.
  for (HWAVEOUT h : {first, second, on_b}) EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// Each handle is closed before the next open, which is when a freed value could come back. All 20
// values must differ.
TEST_F(WaveChecks, HandlesAreNeverHandedOutTwice) {
  const WAVEFORMATEX format = pcm_format();
  std::vector<HWAVEOUT> seen;
  for (int i = 0; i < 20; ++i) {
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The search comes before the value is added, otherwise each handle would find itself.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), out), seen.end());
    seen.push_back(out);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  }
}

TEST_F(WaveChecks, ACloseTheDriverRefusesLeavesTheHandleUsable) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // The scripted answer stays in force until clear_answers, so the fake refuses each close until
  // then.
  b().answer(Entry::kWod, WODM_CLOSE, WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  MMTIME time{};
  time.wType = TIME_BYTES;
  // The handle still leads to the driver after the refused close, here for the position and below
  // for a reset.
  EXPECT_EQ(waveOutGetPosition(out, &time, sizeof time), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  // Must come before the next close, which would be refused again otherwise.
  b().clear_answers();
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_INVALHANDLE);
  // The refused close and the accepted one. The third stopped at the handle check and never
  // reached B.
  EXPECT_EQ(count(b().log(), Entry::kWod, WODM_CLOSE), 2);
}

// MMSYSERR_NOTSUPPORTED from the driver makes the system prepare and unprepare the header itself,
// by way of the header's flags. Both directions are tried on B, and then a driver error that must
// not lead to the default.
TEST_F(WaveChecks, ADriverThatLeavesPreparationToTheSystemGetsTheDefault) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  // Output 2 is B's first output, and input 1 below is its first input.
  ASSERT_EQ(waveOutOpen(&out, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInOpen(&in, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  for (Entry entry : {Entry::kWod, Entry::kWid}) {
    b().answer(entry, entry == Entry::kWod ? WODM_PREPARE : WIDM_PREPARE, MMSYSERR_NOTSUPPORTED);
    b().answer(entry, entry == Entry::kWod ? WODM_UNPREPARE : WIDM_UNPREPARE, MMSYSERR_NOTSUPPORTED);
  }
  // Keeps the written buffer in the queue until the reset. Otherwise it could be done before the
  // checks that need WHDR_INQUEUE to be set.
  b().set_auto_done(false);
  char data[64] = {};
  WAVEHDR header{};
  header.lpData = data;
  header.dwBufferLength = sizeof data;
  // A mark that has to survive the prepare, write, reset and unprepare below.
  header.reserved = 0xABCD;

  EXPECT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, WHDR_PREPARED);
  EXPECT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & WHDR_INQUEUE, WHDR_INQUEUE);
  // The default refuses a buffer that is still queued and leaves it prepared, so it can be
  // unprepared later.
  EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), WAVERR_STILLPLAYING);
  EXPECT_EQ(header.dwFlags & WHDR_PREPARED, WHDR_PREPARED);
  // The reset hands the queued buffer back and clears WHDR_INQUEUE, which is what lets the second
  // unprepare succeed.
  EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & WHDR_INQUEUE, 0u);
  EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(header.reserved, 0xABCDu) << "the header's reserved field is the driver's";

  WAVEHDR input{};
  input.lpData = data;
  input.dwBufferLength = sizeof data;
  EXPECT_EQ(waveInPrepareHeader(in, &input, sizeof input), MMSYSERR_NOERROR);
  EXPECT_EQ(input.dwFlags, WHDR_PREPARED);
  // This buffer was never added to the input. Setting the flag by hand is enough for the refusal,
  // so the default goes by the flag, and clearing it makes the same call succeed.
  input.dwFlags |= WHDR_INQUEUE;
  EXPECT_EQ(waveInUnprepareHeader(in, &input, sizeof input), WAVERR_STILLPLAYING);
  input.dwFlags &= ~WHDR_INQUEUE;
  EXPECT_EQ(waveInUnprepareHeader(in, &input, sizeof input), MMSYSERR_NOERROR);
  EXPECT_EQ(input.dwFlags, 0u);

  // A driver that prepares itself keeps its own answer.
  b().clear_answers();
  // Any answer but MMSYSERR_NOTSUPPORTED would be the driver's own decision; here MMSYSERR_NOMEM
  // comes back as it is and the header is not marked prepared.
  b().answer(Entry::kWod, WODM_PREPARE, MMSYSERR_NOMEM);
  EXPECT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOMEM);
  EXPECT_EQ(header.dwFlags & WHDR_PREPARED, 0u);
  b().clear_answers();
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

TEST_F(WaveChecks, VolumeByDeviceIdGoesToTheDriverWithDwUserZero) {
  // A device identifier goes where the handle does. Output 2 is B's output 0, and the two halves
  // of the volume differ so that a mix-up would show.
  EXPECT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(2), 0x8000'4000), MMSYSERR_NOERROR);
  DWORD volume = 0;
  EXPECT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(2), &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x8000'4000u);
  const auto log = b().log();
  // One set and one get and nothing else: a volume call by identifier opens no device on the way.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].msg, WODM_SETVOLUME);
  EXPECT_EQ(log[0].device, 0u);
  // There is no open behind the call, so there is no instance to pass.
  EXPECT_EQ(log[0].user, 0u);
  EXPECT_EQ(log[0].param1, 0x8000'4000u);
  EXPECT_EQ(log[1].msg, WODM_GETVOLUME);
  EXPECT_EQ(log[1].user, 0u);
  EXPECT_TRUE(a().log().empty());

  // Through a handle the same message carries the open's instance.
  HWAVEOUT out = nullptr;
  const WAVEFORMATEX format = pcm_format();
  ASSERT_EQ(waveOutOpen(&out, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutSetVolume(out, 0x1111'2222), MMSYSERR_NOERROR);
  // Read before the close below, while the volume message is still the last entry of A's log.
  const auto through = a().log().back();
  EXPECT_EQ(through.msg, WODM_SETVOLUME);
  EXPECT_EQ(through.device, 1u);
  EXPECT_EQ(through.user, a().opens().back().instance);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// Sends driver messages through a handle of each direction and checks both ways: the parameters
// arrive unchanged, and the driver's answer comes back as the result.
TEST_F(WaveChecks, WaveMessagesCarryTheInstanceAndComeBackWithTheDriversAnswer) {
  const WAVEFORMATEX format = pcm_format();
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // Taken right after the open, when the last entry is sure to be this one. The message is
  // compared with it further down.
  const DWORD_PTR out_instance = a().opens().back().instance;
  ASSERT_EQ(waveInOpen(&in, 2, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  const DWORD_PTR in_instance = b().opens().back().instance;
  // Distinct values for the two fakes, so an answer from the wrong driver or one turned into a
  // general error would be noticed.
  a().answer(Entry::kWod, 0x4001, 0x4242);
  b().answer(Entry::kWid, 0x4032, 0x99);
  DWORD value = 0;
  EXPECT_EQ(waveOutMessage(out, 0x4001, reinterpret_cast<DWORD_PTR>(&value), 0), 0x4242u);
  EXPECT_EQ(waveInMessage(in, 0x4032, 5, 6), 0x99u);
  const auto out_message = a().log().back();
  EXPECT_EQ(out_message.msg, 0x4001u);
  EXPECT_EQ(out_message.device, 1u);
  EXPECT_EQ(out_message.user, out_instance);
  EXPECT_EQ(out_message.param1, reinterpret_cast<DWORD_PTR>(&value));
  EXPECT_EQ(out_message.param2, 0u);
  const auto in_message = b().log().back();
  // The system's input 2 again arrives as B's own input 1.
  EXPECT_EQ(in_message.device, 1u);
  EXPECT_EQ(in_message.user, in_instance);
  EXPECT_EQ(in_message.param1, 5u);
  EXPECT_EQ(in_message.param2, 6u);
  // No pointer is checked: the driver writes through dwParam1 itself or not at all.
  a().answer(Entry::kWod, 0x4009, MMSYSERR_NOERROR);
  // A null first parameter is passed on too, and the result is whatever the driver answers.
  EXPECT_EQ(waveOutMessage(out, 0x4009, 0, 0), MMSYSERR_NOERROR);
  a().clear_answers();
  b().clear_answers();
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// The mapper tries the outputs in order with the format unchanged. At 44100 Hz A's output 0 takes
// it at once; at 48000 Hz A's outputs 0 and 1 refuse and B's output 0 takes it.
TEST_F(WaveChecks, TheMapperOpensTheFirstDeviceThatTakesTheFormatAsItIs) {
  struct Case {
    DWORD rate;
    fake_wave::Control* fake;
    // Counted within the fake's own module, which is why both rows have 0.
    UINT device;
  };
  // A's outputs take 44100 Hz only; B's output takes every rate.
  const Case cases[] = {{44100, setting().a, 0}, {48000, setting().b, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const WAVEFORMATEX format = pcm_format(c.rate);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The last open seen by the fake that should have accepted, after any refusals elsewhere.
    const auto seen = c.fake->opens().back();
    EXPECT_EQ(seen.device, c.device);
    // The handle the program gets is the one shown to the driver that accepted, not one from an
    // earlier attempt.
    EXPECT_EQ(reinterpret_cast<DWORD_PTR>(seen.desc.hWave), reinterpret_cast<DWORD_PTR>(out));
    EXPECT_EQ(seen.desc.uMappedDeviceID, 0u);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_INVALHANDLE);
  }
  // 48000 Hz tried A's two outputs first, and the handles of those attempts are gone.
  EXPECT_EQ(count(a().log(), Entry::kWod, WODM_OPEN), 3);
  // A recorded open with instance 0 is one the driver refused. Closing by the handle it was shown
  // must fail, so no attempt leaves a usable handle behind.
  for (const auto& seen : a().opens()) {
    if (seen.instance == 0) {
      EXPECT_EQ(waveOutClose(reinterpret_cast<HWAVEOUT>(seen.desc.hWave)), MMSYSERR_INVALHANDLE);
    }
  }
  // Nobody takes 8000 Hz when B is busy refusing: the first refusal not about the format.
  b().answer(Entry::kWod, WODM_OPEN, MMSYSERR_ALLOCATED);
  const WAVEFORMATEX odd = pcm_format(8000);
  HWAVEOUT out = nullptr;
  // A's outputs refuse 8000 Hz with WAVERR_BADFORMAT and B answers that it is in use. The second
  // error is the one returned, although it came last.
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &odd, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  b().clear_answers();
  b().answer(Entry::kWod, WODM_OPEN, WAVERR_BADFORMAT);
  // Now each output refuses because of the format, and with no other error to prefer, that is the
  // result.
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &odd, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  // Neither failed mapper open wrote a handle into the program's variable.
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace winmm_test
