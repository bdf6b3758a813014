#include "platform/win32/faults.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/machine/protocol/utf.h"
#include "platform/win32/include/windows.h"

namespace win32::faults {

namespace {

struct Entry {
  std::string function;
  std::string argument;  // empty: every call
  bool has_argument = false;
  DWORD nth = 0;         // 0: every matching call
  DWORD seen = 0;        // matching calls so far
  DWORD error = 0;
  bool answer = false;   // a DeviceIoControl answer
  DWORD code = 0;
  IoctlAnswer reply;
};

constexpr const char* kFunctions[] = {
    "GlobalAlloc", "CreateEvent", "OpenEvent", "CreateThread", "SetThreadPriority", "CreateFile",
    "DeviceIoControl", "WaitForSingleObject", "WaitForMultipleObjects", "RegOpenKeyEx", "RegCreateKeyEx",
    "OpenSCManager", "OpenService", "CreateService", "QueryServiceStatus", "StartService", "ControlService",
    "DeleteService", "LockServiceDatabase", "UnlockServiceDatabase", "PostThreadMessage", "MessageBox",
};

bool known(const std::string& f) {
  for (const char* k : kFunctions) {
    if (f == k) return true;
  }
  return false;
}

std::mutex g_mutex;
std::vector<Entry> g_entries;
bool g_environment_read = false;

std::uint64_t number(const std::string& text, bool* ok) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  *ok = !text.empty() && end != nullptr && *end == '\0';
  return v;
}

bool hex_bytes(const std::string& text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bool ok = false;
    const std::uint64_t v = number("0x" + text.substr(i, 2), &ok);
    if (!ok) return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// One entry of ZEL44_FAULTS: Function:key=value:...
bool parse(const std::string& text, Entry& e) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  e.function = parts[0];
  if (!known(e.function)) return false;
  bool have_error = false, have_code = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t eq = parts[i].find('=');
    if (eq == std::string::npos) return false;
    const std::string key = parts[i].substr(0, eq), value = parts[i].substr(eq + 1);
    bool ok = true;
    if (key == "arg") {
      e.argument = value;
      e.has_argument = true;
    } else if (key == "nth") {
      e.nth = static_cast<DWORD>(number(value, &ok));
    } else if (key == "error") {
      e.error = static_cast<DWORD>(number(value, &ok));
      have_error = true;
    } else if (key == "code") {
      e.code = static_cast<DWORD>(number(value, &ok));
      have_code = true;
    } else if (key == "offset") {
      e.reply.offset = static_cast<std::uint32_t>(number(value, &ok));
    } else if (key == "bytes") {
      ok = hex_bytes(value, e.reply.bytes);
      e.answer = true;
    } else if (key == "over") {
      e.reply.over_real = number(value, &ok) != 0;
    } else {
      return false;
    }
    if (!ok) return false;
  }
  if (e.answer) {
    if (e.function != "DeviceIoControl" || !have_code) return false;
    return true;
  }
  if (have_code && e.function == "DeviceIoControl") {
    e.argument = std::to_string(e.code);
    e.has_argument = true;
  }
  return have_error;
}

void read_environment() {
  if (g_environment_read) return;
  g_environment_read = true;
  const char* env = std::getenv("ZEL44_FAULTS");
  if (env == nullptr) return;
  const std::string all = env;
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t semi = std::min(all.find(';', start), all.size());
    const std::string text = all.substr(start, semi - start);
    start = semi + 1;
    if (text.empty()) continue;
    Entry e;
    if (parse(text, e)) {
      g_entries.push_back(std::move(e));
    } else {
      std::fprintf(stderr, "zel44: ZEL44_FAULTS entry \"%s\" is malformed and ignored\n", text.c_str());
    }
  }
}

// A request code given as "0x..." or decimal matches the call's code.
bool matches(const Entry& e, const char* function, std::string_view argument) {
  if (e.function != function || e.answer) return false;
  if (!e.has_argument) return true;
  if (e.function == "DeviceIoControl") {
    bool a = false, b = false;
    return number(e.argument, &a) == number(std::string(argument), &b) && a && b;
  }
  return zel44::protocol::equal_folded(std::string_view(e.argument), argument);
}

// Counts the matching call; whether this is the one to act on.
bool due(Entry& e) {
  ++e.seen;
  return e.nth == 0 || e.seen == e.nth;
}

}  // namespace

bool fail(const char* function, std::string_view argument, DWORD* error) {
  std::lock_guard lock(g_mutex);
  read_environment();
  for (Entry& e : g_entries) {
    if (matches(e, function, argument) && due(e)) {
      *error = e.error;
      return true;
    }
  }
  return false;
}

std::optional<IoctlAnswer> ioctl_answer(DWORD code) {
  std::lock_guard lock(g_mutex);
  read_environment();
  for (Entry& e : g_entries) {
    if (e.answer && e.code == code && due(e)) return e.reply;
  }
  return std::nullopt;
}

}  // namespace win32::faults

extern "C" BOOL Zel44InjectFault(LPCSTR lpFunction, LPCSTR lpArgument, DWORD dwNth, DWORD dwError) {
  using namespace win32::faults;
  if (lpFunction == nullptr || !known(lpFunction)) return FALSE;
  Entry e;
  e.function = lpFunction;
  if (lpArgument != nullptr) {
    e.argument = lpArgument;
    e.has_argument = true;
  }
  e.nth = dwNth;
  e.error = dwError;
  std::lock_guard lock(g_mutex);
  read_environment();
  g_entries.push_back(std::move(e));
  return TRUE;
}

extern "C" BOOL Zel44InjectIoctlAnswer(DWORD dwIoControlCode, DWORD dwNth, DWORD dwOffset, const void* lpBytes,
                                       DWORD cbBytes, BOOL bOverReal) {
  using namespace win32::faults;
  Entry e;
  e.function = "DeviceIoControl";
  e.answer = true;
  e.code = dwIoControlCode;
  e.nth = dwNth;
  e.reply.offset = dwOffset;
  const auto* b = static_cast<const std::uint8_t*>(lpBytes);
  if (b != nullptr) e.reply.bytes.assign(b, b + cbBytes);
  e.reply.over_real = bOverReal != 0;
  std::lock_guard lock(g_mutex);
  read_environment();
  g_entries.push_back(std::move(e));
  return TRUE;
}

extern "C" void Zel44ClearFaults(void) {
  using namespace win32::faults;
  std::lock_guard lock(g_mutex);
  g_environment_read = true;
  g_entries.clear();
}
