// The machine tests' scripted client: a program of the machine that takes one command a
// line on standard input and answers each with one line on standard output ("ok ..."
// or "fail <error>"). Before it reads a command it waits on its command event
// ("zel44-test-cmd-" + its process id), which the test sets through the machine once the
// line is written, so that on the manual clock the client waits in the machine, not
// outside it, and the machine sees it idle.
//
// Handles live in variables named by the test ($a, $ev, ...).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<std::string, HANDLE> g_handles;
std::map<std::string, SC_HANDLE> g_services;
std::map<std::string, OVERLAPPED*> g_overlapped;
std::map<std::string, std::vector<unsigned char>*> g_buffers;
std::atomic<bool> g_release{false};

std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out.empty() ? "-" : out;
}

std::vector<unsigned char> unhex(const std::string& s) {
  std::vector<unsigned char> out;
  if (s == "-") return out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

unsigned long number(const std::string& s) { return std::stoul(s, nullptr, 0); }

std::string fail() { return "fail " + std::to_string(GetLastError()); }

// A box shown by a thread of its own; what MessageBox returned stays readable after the
// thread's end.
struct BoxJob {
  UINT style;
  std::string caption, text;
  bool wide;
  std::atomic<int> result{-1};
};
std::map<std::string, BoxJob*> g_boxes;

std::u16string utf16(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n > 0 ? n : 1), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, reinterpret_cast<LPWSTR>(out.data()), n);
  return out;
}

DWORD WINAPI box_thread(LPVOID p) {
  BoxJob* job = static_cast<BoxJob*>(p);
  int result = 0;
  if (job->wide) {
    const std::u16string text = utf16(job->text), caption = utf16(job->caption);
    result = MessageBoxW(0, reinterpret_cast<LPCWSTR>(text.c_str()), reinterpret_cast<LPCWSTR>(caption.c_str()),
                         job->style);
  } else {
    result = MessageBoxA(0, job->text.c_str(), job->caption.c_str(), job->style);
  }
  job->result.store(result);
  return static_cast<DWORD>(result);
}

int WINAPI yes_presenter(HWND, LPCSTR, LPCSTR, UINT) { return IDYES; }

// "\r" and "\n" in a command line stand for the control characters.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
      out += s[i + 1] == 'r' ? '\r' : '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

DWORD WINAPI busy_thread(LPVOID p) {
  while (!g_release.load()) {
  }
  SetEvent(static_cast<HANDLE>(p));
  return 0;
}

// The rest of the line after `n` words.
std::string rest(const std::string& line, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  return line.substr(at);
}

std::string run(const std::string& line) {
  std::istringstream in(line);
  std::string op;
  in >> op;
  if (op == "event") {
    std::string var, name;
    int manual = 0, initial = 0;
    in >> var >> name >> manual >> initial;
    HANDLE h = CreateEventA(nullptr, manual, initial, name == "-" ? nullptr : name.c_str());
    if (h == nullptr) return fail();
    g_handles[var] = h;
    return "ok " + std::to_string(GetLastError());
  }
  if (op == "open_event") {
    std::string var, name, access;
    in >> var >> name >> access;
    HANDLE h = OpenEventA(static_cast<DWORD>(number(access)), FALSE, name.c_str());
    if (h == nullptr) return fail();
    g_handles[var] = h;
    return "ok";
  }
  if (op == "set") {
    std::string var;
    in >> var;
    return SetEvent(g_handles[var]) ? "ok" : fail();
  }
  if (op == "reset") {
    std::string var;
    in >> var;
    return ResetEvent(g_handles[var]) ? "ok" : fail();
  }
  if (op == "wait") {
    std::string var, ms;
    in >> var >> ms;
    const DWORD r = WaitForSingleObject(g_handles[var], ms == "inf" ? INFINITE : static_cast<DWORD>(number(ms)));
    return r == WAIT_FAILED ? fail() : "ok " + std::to_string(r);
  }
  if (op == "close") {
    std::string var;
    in >> var;
    return CloseHandle(g_handles[var]) ? "ok" : fail();
  }
  if (op == "value") {
    std::string var;
    in >> var;
    char b[32];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(g_handles[var])));
    return std::string("ok ") + b;
  }
  if (op == "use") {
    std::string var, value;
    in >> var >> value;
    g_handles[var] = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value, nullptr, 16)));
    return "ok";
  }
  if (op == "file") {
    std::string var, name;
    int overlapped = 0;
    in >> var >> name >> overlapped;
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    g_handles[var] = h;
    return "ok";
  }
  if (op == "ioctl") {
    std::string var, code, input;
    unsigned long out_length = 0;
    in >> var >> code >> input >> out_length;
    std::vector<unsigned char> in_bytes = unhex(input);
    std::vector<unsigned char> out(out_length, 0xEE);
    DWORD returned = 0;
    if (!DeviceIoControl(g_handles[var], static_cast<DWORD>(number(code)), in_bytes.empty() ? nullptr : in_bytes.data(),
                         static_cast<DWORD>(in_bytes.size()), out.empty() ? nullptr : out.data(),
                         static_cast<DWORD>(out.size()), &returned, nullptr)) {
      return fail();
    }
    return "ok " + std::to_string(returned) + " " + hex(out.data(), out.size());
  }
  if (op == "pend") {  // an overlapped request with an OVERLAPPED and buffer of its own
    std::string ov, var, code, input;
    unsigned long out_length = 0;
    in >> ov >> var >> code >> input >> out_length;
    auto* o = new OVERLAPPED{};
    o->hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto* buffer = new std::vector<unsigned char>(out_length, 0xEE);
    g_overlapped[ov] = o;
    g_buffers[ov] = buffer;
    g_handles[ov] = o->hEvent;
    std::vector<unsigned char> in_bytes = unhex(input);
    if (DeviceIoControl(g_handles[var], static_cast<DWORD>(number(code)), in_bytes.empty() ? nullptr : in_bytes.data(),
                        static_cast<DWORD>(in_bytes.size()), buffer->empty() ? nullptr : buffer->data(),
                        static_cast<DWORD>(buffer->size()), nullptr, o)) {
      return "ok done";
    }
    return GetLastError() == ERROR_IO_PENDING ? "ok pending" : fail();
  }
  if (op == "result") {  // the outcome of an overlapped request, waiting for it
    std::string ov;
    in >> ov;
    DWORD n = 0;
    const BOOL ok = GetOverlappedResult(nullptr, g_overlapped[ov], &n, TRUE);
    const std::string bytes = hex(g_buffers[ov]->data(), g_buffers[ov]->size());
    return ok ? "ok " + std::to_string(n) + " " + bytes : fail() + " " + std::to_string(n) + " " + bytes;
  }
  if (op == "cancel") {
    std::string var;
    in >> var;
    return CancelIo(g_handles[var]) ? "ok" : fail();
  }
  if (op == "sleep") {
    unsigned long ms = 0;
    in >> ms;
    Sleep(static_cast<DWORD>(ms));
    return "ok";
  }
  if (op == "sleeps") {  // Sleep(ms) `count` times
    unsigned long count = 0, ms = 0;
    in >> count >> ms;
    for (unsigned long i = 0; i < count; ++i) Sleep(static_cast<DWORD>(ms));
    return "ok";
  }
  if (op == "until") {  // waits without moving time until `ms` from now: its result and the time it returned
    unsigned long ms = 0;
    in >> ms;
    const DWORD r = Zel44WaitUntilMachineTime(nullptr, Zel44MachineTime() + ms * 1'000'000ull);
    return "ok " + std::to_string(r) + " " + std::to_string(Zel44MachineTime());
  }
  if (op == "time") return "ok " + std::to_string(Zel44MachineTime());
  if (op == "reg_set") {
    std::string path, name;
    unsigned long value = 0;
    int is_volatile = 0;
    in >> path >> name >> value >> is_volatile;
    HKEY key = nullptr;
    LSTATUS s = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                is_volatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr);
    if (s != ERROR_SUCCESS) return "fail " + std::to_string(s);
    const DWORD v = static_cast<DWORD>(value);
    s = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return s == ERROR_SUCCESS ? "ok" : "fail " + std::to_string(s);
  }
  if (op == "reg_get") {
    std::string path, name;
    in >> path >> name;
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (s != ERROR_SUCCESS) return "fail " + std::to_string(s);
    DWORD v = 0, size = sizeof v, type = 0;
    s = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return s == ERROR_SUCCESS ? "ok " + std::to_string(v) : "fail " + std::to_string(s);
  }
  if (op == "box" || op == "boxw") {  // a thread that shows a box (A or W form); its exit code is the answer
    std::string var, style, caption;
    in >> var >> style >> caption;
    auto* job = new BoxJob{static_cast<UINT>(number(style)), unescape(caption), unescape(rest(line, 4)), op == "boxw"};
    g_boxes[var] = job;
    HANDLE t = CreateThread(nullptr, 1024, box_thread, job, 0, nullptr);
    if (t == nullptr) return fail();
    g_handles[var] = t;
    return "ok";
  }
  if (op == "box_result") {  // what the box thread's MessageBox returned (-1: not yet)
    std::string var;
    in >> var;
    return "ok " + std::to_string(g_boxes[var]->result.load());
  }
  if (op == "presenter") {  // installs a presenter that answers IDYES
    Zel44SetMessageBoxPresenter(&yes_presenter);
    return "ok";
  }
  if (op == "cwd") return "ok " + std::filesystem::current_path().string();
  if (op == "busy_then_set") {  // a thread that works outside any wait until released, then sets the event
    std::string var, event;
    in >> var >> event;
    g_release.store(false);
    HANDLE t = CreateThread(nullptr, 0, busy_thread, g_handles[event], 0, nullptr);
    if (t == nullptr) return fail();
    g_handles[var] = t;
    return "ok";
  }
  if (op == "release") {
    g_release.store(true);
    return "ok";
  }
  if (op == "exit_code") {
    std::string var;
    in >> var;
    DWORD code = 0;
    return GetExitCodeThread(g_handles[var], &code) ? "ok " + std::to_string(code) : fail();
  }
  if (op == "terminate") {
    std::string var;
    in >> var;
    return TerminateThread(g_handles[var], 77) ? "ok" : fail();
  }
  if (op == "shell") {
    std::string file;
    in >> file;
    const auto r = reinterpret_cast<INT_PTR>(ShellExecuteA(0, nullptr, file.c_str(), rest(line, 2).c_str(), "", SW_SHOWDEFAULT));
    return "ok " + std::to_string(r);
  }
  if (op == "windows_dir") {
    char b[1024];
    GetWindowsDirectoryA(b, sizeof b);
    return std::string("ok ") + b;
  }
  if (op == "scm") {
    std::string var;
    in >> var;
    SC_HANDLE h = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (h == nullptr) return fail();
    g_services[var] = h;
    return "ok";
  }
  if (op == "svc_open") {
    std::string var, scm, name;
    in >> var >> scm >> name;
    SC_HANDLE h = OpenServiceA(g_services[scm], name.c_str(), SERVICE_ALL_ACCESS);
    if (h == nullptr) return fail();
    g_services[var] = h;
    return "ok";
  }
  if (op == "svc_create") {  // a kernel driver as the wave driver library creates one
    std::string var, scm, name, image;
    in >> var >> scm >> name >> image;
    SC_HANDLE h = CreateServiceA(g_services[scm], name.c_str(), (name + " Display").c_str(), SERVICE_ALL_ACCESS,
                                 SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL, image.c_str(),
                                 "Base", nullptr, "\0", nullptr, nullptr);
    if (h == nullptr) return fail();
    g_services[var] = h;
    return "ok";
  }
  if (op == "svc_start") {
    std::string var;
    in >> var;
    return StartServiceA(g_services[var], 0, nullptr) ? "ok" : fail();
  }
  if (op == "svc_stop") {
    std::string var;
    in >> var;
    SERVICE_STATUS status{};
    if (!ControlService(g_services[var], SERVICE_CONTROL_STOP, &status)) return fail();
    return "ok " + std::to_string(status.dwCurrentState);
  }
  if (op == "svc_status") {
    std::string var;
    in >> var;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(g_services[var], &status)) return fail();
    return "ok " + std::to_string(status.dwServiceType) + " " + std::to_string(status.dwCurrentState);
  }
  if (op == "svc_delete") {
    std::string var;
    in >> var;
    return DeleteService(g_services[var]) ? "ok" : fail();
  }
  if (op == "svc_close") {
    std::string var;
    in >> var;
    return CloseServiceHandle(g_services[var]) ? "ok" : fail();
  }
  if (op == "lock") {
    std::string var, scm;
    in >> var >> scm;
    SC_LOCK lock = LockServiceDatabase(g_services[scm]);
    if (lock == nullptr) return fail();
    g_handles[var] = lock;
    return "ok";
  }
  if (op == "unlock") {
    std::string var;
    in >> var;
    return UnlockServiceDatabase(g_handles[var]) ? "ok" : fail();
  }
  if (op == "reg_write_forever") {  // writes values one by one, reporting each once written
    std::string path;
    in >> path;
    HKEY key = nullptr, scratch = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0 ||
        RegCreateKeyExA(key, "Scratch", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &scratch, nullptr) != 0) {
      return fail();
    }
    std::printf("ok writing\n");
    std::fflush(stdout);
    for (DWORD i = 0;; ++i) {
      const DWORD v = i * 7 + 1;
      const std::string name = "Value" + std::to_string(i);
      if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) != 0) return fail();
      std::printf("%lu\n", static_cast<unsigned long>(i));
      std::fflush(stdout);
    }
  }
  if (op == "echo") return "ok " + rest(line, 1);
  if (op == "exit") {
    std::fflush(stdout);
    std::exit(static_cast<int>(number(rest(line, 1).empty() ? "0" : rest(line, 1))));
  }
  return "fail unknown-command";
}

}  // namespace

int main(int argc, char** argv) {
  // "--say WORDS": prints the words and whether it is a client of a machine, then ends.
  if (argc > 1 && std::string(argv[1]) == "--say") {
    for (int i = 2; i < argc; ++i) std::printf("%s%s", argv[i], i + 1 < argc ? " " : "\n");
    std::printf("connected %d\n", Zel44MachineConnected());
    return 0;
  }
  // "--no-machine": only print what the calls without a machine give.
  if (argc > 1 && std::string(argv[1]) == "--no-machine") {
    SetLastError(0);
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::printf("event %p %lu\n", e, static_cast<unsigned long>(GetLastError()));
    HANDLE f = CreateFileA("\\\\.\\NtTest", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::printf("file %d %lu\n", f == INVALID_HANDLE_VALUE, static_cast<unsigned long>(GetLastError()));
    std::printf("connected %d\n", Zel44MachineConnected());
    return 0;
  }
  const std::string name = "zel44-test-cmd-" + std::to_string(GetCurrentProcessId());
  HANDLE command = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  if (command == nullptr) {
    std::printf("fail %lu\n", static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    if (WaitForSingleObject(command, INFINITE) != WAIT_OBJECT_0) return 3;
    std::string line;
    if (!std::getline(std::cin, line)) return 0;
    const std::string reply = run(line);
    std::printf("%s\n", reply.c_str());
    std::fflush(stdout);
  }
}
