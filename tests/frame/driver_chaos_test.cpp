// Bad input cannot harm the kernel: a seeded random run of requests with
// random codes, buffers, lengths and handles, in random order, on every kind
// of device, sometimes carrying the handles the driver really handed out.
// Afterwards every request has ended, the verifier is silent, the unload
// leaves no pool behind (the machine checks both), and a stream still plays.
// ZEL44_CHAOS_SEED repeats a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/frame/request_chaos.h"

namespace zel44::frame {
namespace {

using testing::DriverMachine;
using testing::RequestChaos;
using testing::SeededChoices;

std::uint32_t Seed() {
  if (const char* s = std::getenv("ZEL44_CHAOS_SEED")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 0));
  return std::random_device{}();
}

TEST(DriverChaos, RandomRequestsOnEveryDeviceKindLeaveTheDriverWhole) {
  const std::uint32_t seed = Seed();
  SCOPED_TRACE("ZEL44_CHAOS_SEED=" + std::to_string(seed));
  DriverMachine m;
  {
    SeededChoices choices(seed);
    RequestChaos chaos(m, choices);
    for (int i = 0; i < 600; ++i) chaos.Step();
    chaos.Finish();
  }
  testing::ExpectAShortStreamPlays(m);
}

}  // namespace
}  // namespace zel44::frame
