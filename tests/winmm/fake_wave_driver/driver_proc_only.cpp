// A driver module with DriverProc and neither wave entry, as the wave driver library
// is before it has wave devices: loaded and enabled, with no devices counted. It keeps
// the driver messages it got, for the test (DriverProcOnlyMessages).
#include <mmddk.h>

#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<UINT> g_messages;

}  // namespace

extern "C" __attribute__((visibility("default"))) const std::vector<UINT>* DriverProcOnlyMessages();

extern "C" const std::vector<UINT>* DriverProcOnlyMessages() {
  std::lock_guard lock(g_mutex);
  static std::vector<UINT> copy;
  copy = g_messages;
  return &copy;
}

extern "C" LRESULT DriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM, LPARAM) {
  std::lock_guard lock(g_mutex);
  g_messages.push_back(msg);
  return 1;
}
