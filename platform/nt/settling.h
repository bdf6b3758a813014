#pragma once
// Settling, for a machine on the manual clock (manual_clock.h): its time moves by itself
// only once nothing runs. Busy shares are what runs: the kernel's threads take theirs
// as they get work; a participating thread (the machine's thread that stands for a
// program's running thread) holds one, gives it up while it waits in the kernel and gets
// it back from whoever wakes it, before it runs again. Shares belong to one kernel
// instance: a share taken before a reboot is not given back to the next kernel. On the
// other clocks these calls do nothing.
#include <cstdint>

namespace nt {

class ManualClock;

// Makes the calling thread a participant (or no longer one).
void take_part_in_settling(bool participates);
bool takes_part_in_settling();
// A busy share of something about to run (a thread about to start, a program being
// started, a job queued for a machine thread): the kernel instance it belongs to (0
// without a kernel on the manual clock), which remove_busy_share takes.
std::uint64_t add_busy_share();
void remove_busy_share(std::uint64_t instance);
// The current kernel's manual clock, or null.
ManualClock* manual_clock();

}  // namespace nt
