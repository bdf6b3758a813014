#pragma once
// Settling, for a machine on the manual clock: its time moves by itself only once
// nothing runs: no kernel thread runnable, every request blocked, and every
// participating thread (the machine's threads that stand for a program's threads)
// blocked in a wait of the kernel. The kernel counts busy shares; a participating
// thread's share is given up while it blocks in a kernel wait and given back by
// whoever wakes it, before it runs again. On the other clocks these calls do nothing.
namespace nt {

// Makes the calling thread a participant (or no longer one). A participant's share is
// separate: add one for it when it starts to run.
void take_part_in_settling(bool participates);
bool takes_part_in_settling();
// Busy shares held by something that is about to run: a thread about to start, a
// process being started, a job queued for a thread of the machine.
void add_busy_share();
void remove_busy_share();

}  // namespace nt
