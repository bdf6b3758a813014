#include "platform/winmm/thread_blocking.h"

#include <windows.h>

namespace winmm {

void mark_thread_idle(bool idle) {
  static const bool connected = Zel44MachineConnected() != FALSE;
  if (connected) Zel44SetThreadIdle(idle ? TRUE : FALSE);
}

}  // namespace winmm
