// A process that ends, normally or killed, loses everything as on NT, and the machine
// serves the next one as before.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

// The machine runs an ended process down as soon as it sees its connection close;
// this waits (bounded) until it has.
bool gone(TestMachine& m, pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    bool found = false;
    for (const ProcessInfo& p : m.control().processes()) found = found || p.pid == static_cast<std::uint32_t>(pid);
    if (!found) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Rundown, AKilledProcessesRequestsAreCancelledThenItsFilesCleanedUpAndClosedInNtsOrder) {
  TestMachine m;
  const KernelCounts baseline = m.control().kernel_counts();
  Client a = m.client();
  a.ok("file d \\\\.\\NtTest 1");
  clear_test_driver_log(m.directory());
  EXPECT_EQ(a.ok("pend o d 0x222400 - 0"), "pending");
  EXPECT_EQ(a.ok("pend p d 0x222404 - 0"), "pending");  // parked: no cancel routine
  a.program().kill(SIGKILL);
  ASSERT_TRUE(gone(m, a.pid()));
  // The thread's cancellable request is cancelled, the file object gets its cleanup at
  // once; its close waits for the parked request, which the next client completes.
  EXPECT_EQ(test_driver_log(m.directory()), "pend park cancelled cleanup");
  Client b = m.client();
  b.ok("file d \\\\.\\NtTest 0");
  b.ok("ioctl d 0x222408 - 0");  // complete everything: the parked request ends
  m.control().wait_settled();     // and the close that waited for it has been sent
  b.ok("close d");
  EXPECT_EQ(test_driver_log(m.directory()), "pend park cancelled cleanup create close cleanup close");
  EXPECT_EQ(b.exit(), 0);
  ASSERT_TRUE(gone(m, b.pid()));
  const KernelCounts after = m.control().kernel_counts();
  EXPECT_EQ(after.file_objects, baseline.file_objects);
  EXPECT_EQ(after.pool_blocks, baseline.pool_blocks);
  EXPECT_EQ(after.kernel_handles, baseline.kernel_handles);
}

TEST(Rundown, AnEndedProcessLeavesNoHandleEventOrKeyBehind) {
  TestMachine m;
  Client a = m.client();
  a.ok("event e Left 1 0");
  a.ok("file d \\\\.\\NtTest 0");
  a.ok("reg_set SOFTWARE\\Zel44Rundown v 1 1");
  const std::vector<ProcessInfo> before = m.control().processes();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].handles, 3u);  // its command event, the event, the file
  EXPECT_EQ(a.exit(3), 3);
  ASSERT_TRUE(gone(m, a.pid()));
  EXPECT_FALSE(m.control().event_exists("Left"));
  EXPECT_EQ(m.control().kernel_counts().file_objects, 0u);
  // The volatile key stays until the machine goes down; its handle went with the process.
  EXPECT_TRUE(m.control().key_exists("SOFTWARE\\Zel44Rundown"));
  Client b = m.client();
  EXPECT_EQ(b.ok("event e Left 1 0"), "0");
  b.exit();
}

}  // namespace
}  // namespace zel44::machine::testing
