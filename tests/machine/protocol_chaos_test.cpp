// A seeded random run of the protocol from several raw connections: afterwards the
// machine serves a normal client, nothing the run's processes held is left, and the
// verifier stayed silent (the test machine checks that at its end).
#include "tests/machine/testkit/protocol_chaos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

constexpr int kSteps = 400;

bool no_processes(Control& control) {
  for (int i = 0; i < 20000; ++i) {
    if (control.processes().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ProtocolChaos, ARandomRunLeavesNothingBehindAndTheMachineServesANormalClient) {
  std::vector<std::uint32_t> seeds = {11, 22, 33};
  if (const char* seed = std::getenv("ZEL44_PROTOCOL_SEED")) seeds = {static_cast<std::uint32_t>(std::stoul(seed))};
  for (const std::uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (repeat with ZEL44_PROTOCOL_SEED=" + std::to_string(seed) + ")");
    TestMachine m;
    m.control().wait_settled();
    const KernelCounts baseline = m.control().kernel_counts();
    zel44::testing::SeededChoices choices(seed);
    ProtocolChaos chaos(m.directory(), choices);
    for (int i = 0; i < kSteps; ++i) chaos.step();
    chaos.finish();
    EXPECT_GT(chaos.replies(), static_cast<std::uint64_t>(kSteps / 4));

    ASSERT_TRUE(no_processes(m.control())) << m.machine().console_text();
    m.control().wait_settled();
    const KernelCounts after = m.control().kernel_counts();
    EXPECT_EQ(after.kernel_handles, baseline.kernel_handles);
    EXPECT_EQ(after.file_objects, baseline.file_objects);
    EXPECT_EQ(after.pool_blocks, baseline.pool_blocks);
    EXPECT_EQ(after.pool_bytes, baseline.pool_bytes);

    Client c = m.client();
    c.ok("event e - 1 0");
    c.ok("set e");
    EXPECT_EQ(c.ok("wait e 0"), "0");
    c.ok("file d \\\\.\\NtTest 0");
    EXPECT_EQ(c.ok("ioctl d 0x22240C 0400000004000000 4"), "4 11111111");  // echo: 4 bytes written
    EXPECT_EQ(c.exit(), 0);
  }
}

}  // namespace
}  // namespace zel44::machine::testing
