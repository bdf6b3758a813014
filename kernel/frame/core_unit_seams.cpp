// Slots of the core's service interface that stand for core units not built
// yet: the card's configuration and mixer set-up, the hardware position
// counters of the group layer, and the notification of user mode. Each unit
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

// No configuration unit yet: every card runs on its zero-filled record, and
// nothing is stored.
void FrameServices::ReadConfiguration(core::CardStruc* /*card*/) {}
void FrameServices::DriverSetConfig(core::CardStruc* /*card*/, const TCardConfigArray* /*configs*/) {}
void FrameServices::SaveConfiguration(core::CardStruc* /*card*/) {}

// No mixer unit yet: an empty block stands for the analog group's mixer so
// that the card builds; nothing reads it.
core::VolumeBlock* FrameServices::InitVolumeStructs(core::GroupStruc* /*group*/) {
  return static_cast<core::VolumeBlock*>(frame::AllocateMemory(sizeof(void*)));
}

// Only a group that plays, records or meters asks for its positions, and
// nothing can start one before the group layer lands: a call is a fault.
std::uint32_t FrameServices::GetPlayCounter(core::GroupStruc* /*group*/) { NotBuilt("the play position"); }
std::uint32_t FrameServices::GetRecordCounter(core::GroupStruc* /*group*/) { NotBuilt("the record position"); }
void FrameServices::NotifyApplication(core::NotifyRecord* /*record*/) { NotBuilt("the notification of user mode"); }

}  // namespace zel44::frame
