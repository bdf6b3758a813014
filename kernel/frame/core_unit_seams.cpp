// The slot of the core's service interface that stands for a core unit not
// built yet: the notification of user mode. The unit that lands takes its slot
// out of the interface and its placeholder out of this file.
#include <cstdio>
#include <cstdlib>

#include "kernel/frame/frame_services.h"

namespace zel44::frame {

namespace {

[[noreturn]] void NotBuilt(const char* what) {
  std::fprintf(stderr, "zel44 kernel frame: %s is not built yet\n", what);
  std::abort();
}

}  // namespace

void FrameServices::NotifyApplication(core::NotifyRecord* /*record*/) { NotBuilt("the notification of user mode"); }

}  // namespace zel44::frame
