// A program of the tests that reaches the wave driver library only as a program and the
// manager do: through the multimedia system, which loads Zel44usr.DLL from the drivers32
// value (or by its file name for OpenDriver).
//   load                            the first wave call -> "ok <outputs> <inputs>"
//   open                            OpenDriver("zel44usr.dll", NULL, 0) -> "ok <0|1>"
//   send MSG BUFFER                 SendDriverMessage through that handle
//   close                           CloseDriver -> "ok <result>"
//   proc MSG BUFFER                 the loaded module's own DriverProc, called directly
//   loaded                          whether the module is in the process -> "ok <0|1>"
// BUFFER as the frame reads it (nil, buf N, set HEX).
#include <dlfcn.h>
#include <mmsystem.h>
#include <windows.h>

#include <string>

#include "tests/wavedrv/client/scripted_client.h"

using wavedrv_client::number;

namespace {

HDRVR g_driver = nullptr;

std::string module_path() {
  char directory[1024];
  GetSystemDirectoryA(directory, sizeof directory);
  return std::string(directory) + "/Zel44usr.DLL";
}

std::optional<std::string> handle(const std::string&, std::istringstream& words) {
  std::string op;
  words >> op;
  if (op == "load") {
    const UINT outputs = waveOutGetNumDevs();
    const UINT inputs = waveInGetNumDevs();
    return "ok " + std::to_string(outputs) + " " + std::to_string(inputs);
  }
  if (op == "open") {
    g_driver = OpenDriver(u"zel44usr.dll", nullptr, 0);
    return std::string("ok ") + (g_driver != nullptr ? "1" : "0");
  }
  if (op == "close") {
    const LRESULT r = CloseDriver(g_driver, 0, 0);
    g_driver = nullptr;
    return "ok " + std::to_string(static_cast<long long>(r));
  }
  if (op == "send" || op == "proc") {
    std::string msg;
    words >> msg;
    wavedrv_client::MessageBuffer buffer = wavedrv_client::message_buffer(words);
    const auto message = static_cast<UINT>(number(msg));
    if (op == "send") return "ok " + buffer.answer(SendDriverMessage(g_driver, message, buffer.param(), 0));
    void* module = dlopen(module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return std::string("fail not-loaded");
    auto proc = reinterpret_cast<DRIVERPROC>(dlsym(module, "DriverProc"));
    const LRESULT r = proc != nullptr ? proc(0, nullptr, message, buffer.param(), 0) : -1;
    dlclose(module);
    return "ok " + buffer.answer(r);
  }
  if (op == "loaded") {
    void* module = dlopen(module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return std::string("ok ") + (module != nullptr ? "1" : "0");
  }
  return std::nullopt;
}

}  // namespace

int main() { return wavedrv_client::run(handle); }
