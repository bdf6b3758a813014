// A test program that plays the wave driver library's part of one streaming open of a
// Zel44 wave output over the raw protocol (its DeviceIoControl calls, named events and
// mailbox), as issue 15's library will: the open request with its mailbox pending for
// the open's life, the kernel's event, a notification thread that takes each message
// from the mailbox and signals ready, buffers prepared and added.
//
//   zel44_test_wave DEVICE MODE [BUFFERS]
//   MODE play         signals ready, plays the buffers, prints each message and each
//                     buffer's completion, then ends
//        never_ready  never signals ready (not even at start), plays the buffers
//        slow         signals ready only after a callback that works 600 ms (real time)
//                     outside any wait
//        hold         adds one buffer without starting, prints "holding" and waits for
//                     ever (to be killed)
// Lines: "open <result>", "holding", "started", "message <code> <header> <bytes> <time>",
// "done <index> <ok> <error> <bytes> <time>", "end"; times are machine times in ns.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/ioctl_codes.h"
#include "shared/status.h"
#include "shared/wave_header.h"
#include "shared/wave_open.h"

namespace {

using namespace zel44;

constexpr DWORD kFramesPerBuffer = 480;  // 10 ms at 48 kHz
constexpr DWORD kBytesPerFrame = 4;      // 16-bit stereo

struct Open {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE ready = nullptr;
  HANDLE ack = nullptr;
  HANDLE kernel_event = nullptr;
  OpenMailbox* mailbox = nullptr;
  OVERLAPPED open{};
};

std::atomic<bool> g_signals_ready{true};
std::atomic<bool> g_slow{false};
std::atomic<int> g_messages{0};
int g_expected = 0;            // messages to take before the end
HANDLE g_all_taken = nullptr;  // set once they have been

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void put_name(char16_t* field, const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) field[i] = static_cast<char16_t>(name[i]);
  field[name.size()] = 0;
}

DWORD WINAPI notification_thread(LPVOID p) {
  Open& o = *static_cast<Open*>(p);
  for (;;) {
    if (WaitForSingleObject(o.kernel_event, INFINITE) != WAIT_OBJECT_0) return 1;
    const TNotifyMessage m = o.mailbox->Slot.Message;
    say("message " + std::to_string(m.MessageCode) + " " + std::to_string(m.HeaderValue) + " " +
        std::to_string(m.BytesDone) + " " + std::to_string(Zel44MachineTime()));
    if (g_slow.load()) {  // a long callback: it works outside any wait
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
      while (std::chrono::steady_clock::now() < end) {
      }
    }
    if (m.AckWanted != 0) SetEvent(o.ack);
    if (g_signals_ready.load()) SetEvent(o.ready);
    if (g_messages.fetch_add(1) + 1 == g_expected) SetEvent(g_all_taken);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string device = argv[1];
  const std::string mode = argv[2];
  const int buffers = argc > 3 ? std::atoi(argv[3]) : 1;
  g_signals_ready = mode != "never_ready";
  g_slow = mode == "slow";

  Open o;
  o.file = CreateFileA(("\\\\.\\" + device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
  if (o.file == INVALID_HANDLE_VALUE) {
    say("fail create " + std::to_string(GetLastError()));
    return 1;
  }
  const std::string tag = device + std::to_string(GetCurrentProcessId());
  o.ready = CreateEventA(nullptr, FALSE, FALSE, ("Rdy" + tag).c_str());
  o.ack = CreateEventA(nullptr, FALSE, FALSE, ("Ack" + tag).c_str());
  o.mailbox = static_cast<OpenMailbox*>(GlobalAlloc(GPTR, sizeof(OpenMailbox)));
  put_name(o.mailbox->ReadyEventName, "Rdy" + tag);
  put_name(o.mailbox->AckEventName, "Ack" + tag);
  o.open.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TWaveOpenFormat format{WAVE_FORMAT_PCM, 2, 48000, 2, kBytesPerFrame, 0};
  if (DeviceIoControl(o.file, IOCTL_WIO_OPEN, &format, sizeof format, o.mailbox, sizeof(OpenMailbox), nullptr,
                      &o.open) ||
      GetLastError() != ERROR_IO_PENDING) {
    say("open " + std::to_string(o.mailbox->Slot.Open.OpenResult) + " not pending");
    return 1;
  }
  say("open " + std::to_string(o.mailbox->Slot.Open.OpenResult));
  o.kernel_event =
      OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, reinterpret_cast<LPCWSTR>(o.mailbox->KernelEventName));
  if (o.kernel_event == nullptr) {
    say("fail kernel event " + std::to_string(GetLastError()));
    return 1;
  }
  if (g_signals_ready.load() && !g_slow.load()) SetEvent(o.ready);  // the thread starts: ready once
  if (g_slow.load()) SetEvent(o.ready);
  g_expected = mode == "never_ready" || mode == "hold" ? -1 : buffers;
  g_all_taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, notification_thread, &o, 0, nullptr);
  if (thread == nullptr) return 1;

  struct Buffer {
    TPrepareRecord record{};
    std::vector<std::uint8_t> data;
    OVERLAPPED add{};
  };
  std::vector<Buffer> b(static_cast<std::size_t>(mode == "hold" ? 1 : buffers));
  for (std::size_t i = 0; i < b.size(); ++i) {
    b[i].data.assign(kFramesPerBuffer * kBytesPerFrame, static_cast<std::uint8_t>(0x10 + i));
    b[i].record.Header.BufferLength = static_cast<std::uint32_t>(b[i].data.size());
    b[i].record.HeaderValue = static_cast<Token32>(0x1000 + i);
    b[i].record.InstanceHandle = o.mailbox->InstanceHandle;
    DWORD n = 0;
    if (!DeviceIoControl(o.file, IOCTL_WIO_PREPARE, &b[i].record, sizeof b[i].record, &b[i].record, sizeof b[i].record,
                         &n, nullptr)) {
      say("fail prepare " + std::to_string(GetLastError()));
      return 1;
    }
    b[i].record.Header.Flags |= WHDR_PREPARED;
    TKernelWaveHeader header = b[i].record.Header;
    header.Flags |= WHDR_INQUEUE;
    b[i].add.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (DeviceIoControl(o.file, IOCTL_WIO_ADD_BUFFER, &header, sizeof header, b[i].data.data(),
                        static_cast<DWORD>(b[i].data.size()), nullptr, &b[i].add) ||
        GetLastError() != ERROR_IO_PENDING) {
      say("fail add " + std::to_string(GetLastError()));
      return 1;
    }
  }
  if (mode == "hold") {
    say("holding");
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    return 0;
  }
  DWORD write = 1;
  DWORD n = 0;
  if (!DeviceIoControl(o.file, IOCTL_WO_WRITE, &write, sizeof write, nullptr, 0, &n, nullptr)) {
    say("fail write " + std::to_string(GetLastError()));
    return 1;
  }
  say("started");
  for (std::size_t i = 0; i < b.size(); ++i) {
    DWORD bytes = 0;
    const BOOL ok = GetOverlappedResult(o.file, &b[i].add, &bytes, TRUE);
    say("done " + std::to_string(i) + " " + std::to_string(ok) + " " + std::to_string(ok ? 0 : GetLastError()) + " " +
        std::to_string(bytes) + " " + std::to_string(Zel44MachineTime()));
  }
  if (g_expected > 0 && WaitForSingleObject(g_all_taken, INFINITE) != WAIT_OBJECT_0) return 1;
  say("end");
  std::fflush(stdout);
  std::_Exit(0);  // the notification thread still waits; the machine runs the open down
}
