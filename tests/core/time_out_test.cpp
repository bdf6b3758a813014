// Time-outs over the system time.
#include <gtest/gtest.h>

#include "kernel/core/kernel_services.h"
#include "tests/core/fake_kernel_services.h"

namespace zel44::core {
namespace {

// Polls with 2 ms sleeps until the 750 ms deadline; the low 32 bits of the
// system time wrap in the middle of the wait when it starts just below.
TEST(TimeOut, ReachedAfterTheWholeIntervalAlsoAcrossTheLowWordWrap) {
  for (const SystemTime start : {SystemTime{0}, SystemTime{0x1'FFFF'FFFF} - 3'000'000}) {
    testing::FakeKernelServices fake;
    fake.system_time = start;
    SystemTime deadline = 0;
    EXPECT_EQ(InitTimeOut(750, &deadline), 1u);
    int polls = 0;
    while (TimeOut(&deadline, 2) == 0) {
      ++polls;
      ASSERT_LT(polls, 1000);
    }
    // 374 polls of 2 ms leave it 2 ms short; the 375th reaches 750 ms.
    EXPECT_EQ(polls, 374) << "start " << start;
    EXPECT_EQ(fake.system_time.load() - start, 750 * 10'000);
  }
}

TEST(TimeOut, WithoutSleepOnlyCompares) {
  testing::FakeKernelServices fake;
  SystemTime deadline = 0;
  InitTimeOut(0, &deadline);
  EXPECT_EQ(TimeOut(&deadline, 0), 1u);
  InitTimeOut(1, &deadline);
  EXPECT_EQ(TimeOut(&deadline, 0), 0u);
  EXPECT_TRUE(fake.sleeps().empty());
}

}  // namespace
}  // namespace zel44::core
