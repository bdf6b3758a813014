// Slots of the core's service interface that stand for core units not built
// yet: the hardware position counters of the group layer. Each unit
// that lands takes its slot out of the interface and its placeholder out of
// this file.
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

// Only a group that plays, records or meters asks for its positions, and
// nothing can start one before the group layer lands: a call is a fault.
std::uint32_t FrameServices::GetPlayCounter(core::GroupStruc* /*group*/) { NotBuilt("the play position"); }
std::uint32_t FrameServices::GetRecordCounter(core::GroupStruc* /*group*/) { NotBuilt("the record position"); }

}  // namespace zel44::frame
