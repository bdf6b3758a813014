#pragma once
// The wave handles of a process. A handle exists from just before its driver sees the
// open (a driver calls WOM_OPEN from inside it) until its close succeeds or its open
// fails; its value is never handed out again.
#include <mmddk.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/winmm/driver_modules.h"
#include "platform/winmm/handle_gate.h"

namespace winmm {

enum class WaveDirection { kOutput, kInput };

struct WaveHandle {
  DWORD_PTR value = 0;
  WaveDirection direction = WaveDirection::kOutput;
  std::shared_ptr<DriverModule> module;
  UINT local_id = 0;
  // Where the driver stores its instance at the open; handed back as dwUser with every
  // message of the open. Written only on the opening thread, before the handle is
  // returned to the program.
  DWORD_PTR instance = 0;
  WAVEOPENDESC desc{};
  HandleGate gate;
};

class WaveHandles {
 public:
  static WaveHandles& instance();
  void add(const std::shared_ptr<WaveHandle>& handle);
  void remove(DWORD_PTR value);
  // The open handle of that value and direction; null for any other value.
  std::shared_ptr<WaveHandle> find(DWORD_PTR value, WaveDirection direction);

 private:
  std::mutex mutex_;  // protects handles_
  std::unordered_map<DWORD_PTR, std::shared_ptr<WaveHandle>> handles_;
};

// For tests: the state of the exclusion on an open handle (false, 0 when not open).
bool WaveHandleCloseWaiting(DWORD_PTR value);
int WaveHandleCallsInside(DWORD_PTR value);

}  // namespace winmm
