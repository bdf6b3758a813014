// Bad input cannot harm the kernel: a seeded random run of requests with
// random codes, buffers, lengths and handles, in random order, on every kind
// of device of an operational card and of cards that never came up, sometimes
// carrying the handles the driver really handed out, beside real streams
// whose library stand-ins are prompt, late or never acknowledge. Along the
// run no position goes back and no engine restarts while it runs; afterwards
// every request has ended, every stream's buffer came back once, the
// verifier is silent, the unload (with no drain of the delayed work before
// it) leaves nothing behind (the machine checks both), and a stream still
// plays. ZEL44_CHAOS_SEED repeats a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/frame/request_chaos.h"

namespace zel44::frame {
namespace {

using testing::DriverMachine;
using testing::RequestChaos;
using testing::SeededChoices;

std::uint32_t chaos_seed() {
  if (const char* s = std::getenv("ZEL44_CHAOS_SEED")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 0));
  return std::random_device{}();
}

TEST(DriverChaos, RandomRequestsOnEveryDeviceKindLeaveTheDriverWhole) {
  const std::uint32_t seed = chaos_seed();
  SCOPED_TRACE("ZEL44_CHAOS_SEED=" + std::to_string(seed));
  SeededChoices choices(seed);
  DriverMachine m(testing::chaos_machine(choices));
  {
    RequestChaos chaos(m, choices);
    for (int i = 0; i < 600; ++i) chaos.step();
    chaos.finish();
  }
  testing::expect_a_short_stream_plays(m);
}

}  // namespace
}  // namespace zel44::frame
