/*
 * Turns lines of text into calls on the simulated machine and prints one reply line for a command
 * that returns. The loop waits on a named event, reads a line and offers it to the program's own
 * handler; a line the handler declines goes to the common commands. The parsing helpers throw on
 * bad numbers, and the loop turns that into a failure reply, so a mistyped command does not end
 * the client. A streaming open is held in one global between its two commands, so a process has at
 * most one at a time.
 */
#include "tests/wavedrv/client/scripted_client.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "shared/ioctl_codes.h"
#include "shared/wave_open.h"

namespace wavedrv_client {

// An empty buffer is written as "-", so a reply still has a word in that place; unhex reads the
// same mark back as no bytes.
std::string hex(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  // Two digits and the terminator that snprintf writes.
  char b[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out.empty() ? "-" : out;
}

std::vector<unsigned char> unhex(const std::string& text) {
  std::vector<unsigned char> out;
  if (text == "-") return out;
  // Digits are taken in pairs and an odd last one is dropped: "abc" gives the single byte 0xAB.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Base 0 lets the prefix choose the radix, so "31", "0x1F" and "037" are the same number. Text
// without a leading number throws.
unsigned long long number(const std::string& text) { return std::stoull(text, nullptr, 0); }

std::string rest(const std::string& line, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    // Each single space counts as a word's end, so two spaces in a row count twice. For "exit 3"
    // and n = 1 the space is at 4 and the rest starts at 5, giving "3".
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  return line.substr(at);
}

MessageBuffer message_buffer(std::istringstream& words) {
  MessageBuffer b;
  std::string kind, value;
  words >> kind >> value;
  // Any kind other than these two, "nil" included, leaves the buffer nil, and param() then passes
  // 0.
  if (kind == "buf") {
    b.nil = false;
    b.bytes.assign(static_cast<std::size_t>(number(value)), 0x55);
  } else if (kind == "set") {
    b.nil = false;
    b.bytes = unhex(value);
  }
  return b;
}

// To be called after the message was sent: param() pointed the driver at this same storage, so the
// bytes printed are those the driver left there.
std::string MessageBuffer::answer(LRESULT result) const {
  const std::string r = std::to_string(static_cast<long long>(result));
  return nil ? r : r + " " + hex(bytes.data(), bytes.size());
}

namespace {

// Linux lists one directory entry per thread here. The test on the first character passes over "."
// and "..", and an unreadable directory counts as 0.
std::size_t task_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(d);
  }
  return n;
}

// A streaming open made through the kernel as the library makes one: its own events,
// the mailbox with their names, the open request left pending. Kept until stream_close.
struct StreamOpen {
  HANDLE device = nullptr;
  HANDLE ready = nullptr;
  HANDLE ack = nullptr;
  OVERLAPPED overlapped{};
  zel44::OpenMailbox mailbox{};
};
StreamOpen* g_stream = nullptr;

// The field is cleared first and at most kEventNameUnits - 1 characters are copied, so the name
// stays terminated even when it is cut. Characters are widened one by one, which suits ASCII
// names.
void put_name(char16_t (&field)[zel44::kEventNameUnits], const std::string& name) {
  std::memset(field, 0, sizeof field);
  for (std::size_t i = 0; i < name.size() && i + 1 < zel44::kEventNameUnits; ++i) field[i] = static_cast<char16_t>(name[i]);
}

std::string stream_open(const std::string& device) {
  if (g_stream != nullptr) return "fail already-open";
  // On the heap because the request stays pending after this function returns, and its OVERLAPPED
  // and mailbox must keep their addresses until it completes.
  auto* s = new StreamOpen;
  // The process id keeps the event names of clients running side by side apart.
  const std::string tag = std::to_string(GetCurrentProcessId());
  s->ready = CreateEventA(nullptr, FALSE, FALSE, ("usrEvRdyTest" + tag).c_str());
  s->ack = CreateEventA(nullptr, FALSE, FALSE, ("usrEvAckTest" + tag).c_str());
  s->overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  s->device = CreateFileA(("\\\\.\\" + device).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (s->device == INVALID_HANDLE_VALUE) return "fail " + std::to_string(GetLastError());
  put_name(s->mailbox.ReadyEventName, "usrEvRdyTest" + tag);
  put_name(s->mailbox.AckEventName, "usrEvAckTest" + tag);
  zel44::TWaveOpenFormat format{zel44::WAVE_FORMAT_PCM, 2, 48000, 2, 4, 0};
  const BOOL done = DeviceIoControl(s->device, zel44::IOCTL_WIO_OPEN, &format, sizeof format, &s->mailbox,
                                    sizeof s->mailbox, nullptr, &s->overlapped);
  // On an overlapped handle a FALSE return with ERROR_IO_PENDING means the request is under way;
  // other errors are real failures.
  if (!done && GetLastError() != ERROR_IO_PENDING) return "fail " + std::to_string(GetLastError());
  g_stream = s;
  // OpenResult is read even while the request is pending, so a reply such as "ok pending 1"
  // carries what the driver had put in the mailbox by then.
  return "ok " + std::string(done ? "done " : "pending ") + std::to_string(s->mailbox.Slot.Open.OpenResult);
}

// Closing the device's handle ends the open: the kernel's cleanup cancels the open
// request, and once it has completed nothing writes into the record any more.
std::string stream_close() {
  if (g_stream == nullptr) return "fail none";
  CloseHandle(g_stream->device);
  DWORD bytes = 0;
  // The device handle is already closed, so the wait rests on the event inside the OVERLAPPED. It
  // has to finish before that event is closed and the record deleted.
  GetOverlappedResult(nullptr, &g_stream->overlapped, &bytes, TRUE);
  for (HANDLE h : {g_stream->ready, g_stream->ack, g_stream->overlapped.hEvent}) CloseHandle(h);
  delete g_stream;
  g_stream = nullptr;
  return "ok";
}

std::string common(const std::string& line, std::istringstream& words, const std::string& op) {
  if (op == "stream_open") {
    std::string device;
    words >> device;
    return stream_open(device);
  }
  if (op == "stream_close") return stream_close();
  if (op == "fault") {
    std::string function, argument, nth, error;
    words >> function >> argument >> nth >> error;
    const BOOL ok = Zel44InjectFault(function.c_str(), argument == "-" ? nullptr : argument.c_str(),
                                     static_cast<DWORD>(number(nth)), static_cast<DWORD>(number(error)));
    return ok ? "ok" : "fail unknown-function";
  }
  if (op == "ioctl_answer") {
    std::string code, nth, offset, bytes;
    words >> code >> nth >> offset >> bytes;
    const std::vector<unsigned char> b = unhex(bytes);
    const BOOL ok = Zel44InjectIoctlAnswer(static_cast<DWORD>(number(code)), static_cast<DWORD>(number(nth)),
                                           static_cast<DWORD>(number(offset)), b.data(),
                                           static_cast<DWORD>(b.size()), FALSE);
    return ok ? "ok" : "fail";
  }
  if (op == "clear_faults") {
    Zel44ClearFaults();
    return "ok";
  }
  if (op == "tasks") return "ok " + std::to_string(task_count());
  if (op == "reg_create_key") {
    std::string path;
    words >> path;
    HKEY key = nullptr;
    const LSTATUS s = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // Registry calls return their error directly, so the reply uses the status and not
    // GetLastError.
    if (s != ERROR_SUCCESS) return "fail " + std::to_string(s);
    RegCloseKey(key);
    return "ok";
  }
  if (op == "reg_delete_value") {
    std::string path, name;
    words >> path >> name;
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (s != ERROR_SUCCESS) return "fail " + std::to_string(s);
    s = RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
    return s == ERROR_SUCCESS ? "ok" : "fail " + std::to_string(s);
  }
  if (op == "exit") {
    std::fflush(stdout);
    // No reply line follows this command: the process ends here, with code 0 when none is given.
    const std::string code = rest(line, 1);
    std::exit(static_cast<int>(code.empty() ? 0 : number(code)));
  }
  return "fail unknown-command " + op;
}

}  // namespace

// Returns 0 at the end of input, 2 when the command event cannot be created and 3 when waiting on
// it fails.
int run(const std::function<std::optional<std::string>(const std::string& line, std::istringstream& words)>& handler) {
  const std::string name = "zel44-test-cmd-" + std::to_string(GetCurrentProcessId());
  // An auto-reset event: one set lets one wait through, and so one line is read for it.
  HANDLE command = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  if (command == nullptr) {
    std::printf("fail %lu\n", static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  // Printed after the event exists, so a test that has seen "ready" can find the event by name.
  // The flush matters because output to a pipe is buffered.
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    if (WaitForSingleObject(command, INFINITE) != WAIT_OBJECT_0) return 3;
    std::string line;
    if (!std::getline(std::cin, line)) return 0;
    std::istringstream words(line);
    std::string reply;
    try {
      std::optional<std::string> answer = handler(line, words);
      if (!answer) {
        // The handler has already taken words from its stream, so the common commands parse the
        // line from the start again.
        std::istringstream again(line);
        std::string op;
        again >> op;
        answer = common(line, again, op);
      }
      reply = *answer;
    } catch (const std::exception& e) {
      reply = std::string("fail bad-command ") + e.what();
    }
    std::printf("%s\n", reply.c_str());
    std::fflush(stdout);
  }
}

}  // namespace wavedrv_client
