#pragma once
// The thread message queues of this process.
namespace win32::queues {

// The calling thread ends: its queue goes (posts to it fail from now on).
void thread_ends();

}  // namespace win32::queues
