// Zel44.SYS served over the socket: a streaming open of a wave output made by a test
// program as the wave driver library makes it (tests/machine/client/wave_stream.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr const char* kOutput = "Zel44WaveOut000";

TestMachineOptions zel44() {
  TestMachineOptions o;
  o.zel44 = true;
  o.test_driver = false;
  return o;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string next(Program& p) { return p.read_line().value_or("(no line)"); }

// The lines of the program up to its "end" (or its failure).
std::vector<std::string> lines_to_end(Program& p) {
  std::vector<std::string> out;
  for (;;) {
    out.push_back(next(p));
    if (out.back() == "end" || out.back().rfind("fail", 0) == 0 || out.back() == "(no line)") return out;
  }
}

std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

TEST(WaveStream, AProgramThatNeverSignalsReadyLosesItsMessageExactlyHalfASecondAfterTheBufferFinished) {
  TestMachine m(zel44());
  Program p = m.run(test_wave_program(), {kOutput, "never_ready", "1"});
  EXPECT_EQ(next(p), "open 1");
  ASSERT_EQ(next(p), "started");
  m.control().hold(true);
  // The buffer finishes at an interrupt; its delivery then waits for ready until its
  // deadline, the kernel's only timed wait.
  auto delivery_waits = [&] {
    for (const TimedWait& w : m.control().timed_waits()) {
      if (w.pid == 0 && !w.passive) return true;
    }
    return false;
  };
  ASSERT_TRUE(m.control().advance_until(1000 * kMs, delivery_waits));
  const std::int64_t finished = m.control().now();
  const std::vector<TimedWait> waits = m.control().timed_waits();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].deadline - finished, 500 * kMs);
  m.control().hold(false);  // nothing signals ready: the wait runs out
  const std::vector<std::string> lines = lines_to_end(p);
  EXPECT_TRUE(starting_with(lines, "message").empty()) << "the message was dropped";
  // ERROR_OPERATION_ABORTED: the request completed (cancelled) at the deadline.
  EXPECT_EQ(starting_with(lines, "done"),
            std::vector<std::string>{"done 0 0 995 0 " + std::to_string(finished + 500 * kMs)});
  EXPECT_EQ(p.wait().value_or(-1), 0);
}

TEST(WaveStream, AProgramThatSignalsReadyOnlyAfterALongCallbackStillGetsEveryMessage) {
  TestMachine m(zel44());
  Program p = m.run(test_wave_program(), {kOutput, "slow", "2"});
  EXPECT_EQ(next(p), "open 1");
  ASSERT_EQ(next(p), "started");
  // Each callback works 600 ms of real time outside any wait: machine time stands
  // still meanwhile, and the next message's ready deadline is not reached.
  m.control().advance(100 * kMs);
  const std::vector<std::string> lines = lines_to_end(p);
  const std::vector<std::string> messages = starting_with(lines, "message");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(words(messages[0])[2], "4096");
  EXPECT_EQ(words(messages[1])[2], "4097");
  const std::vector<std::string> done = starting_with(lines, "done");
  ASSERT_EQ(done.size(), 2u);
  for (const std::string& d : done) EXPECT_EQ(words(d)[2], "1") << d;
  EXPECT_EQ(p.wait().value_or(-1), 0);
}

TEST(WaveStream, AKilledProgramsStreamingOpenIsRunDownAndTheNextProgramsOpenPlays) {
  TestMachine m(zel44());
  m.control().wait_settled();
  const KernelCounts baseline = m.control().kernel_counts();
  Program held = m.run(test_wave_program(), {kOutput, "hold"});
  EXPECT_EQ(next(held), "open 1");
  ASSERT_EQ(next(held), "holding");  // the open request and one add-buffer pending
  EXPECT_GT(m.control().kernel_counts().file_objects, baseline.file_objects);
  held.kill(SIGKILL);
  ASSERT_TRUE(process_gone(m.control(), held.pid()));
  m.control().wait_settled();
  KernelCounts after = m.control().kernel_counts();
  EXPECT_EQ(after.file_objects, baseline.file_objects);
  EXPECT_EQ(after.kernel_handles, baseline.kernel_handles);
  EXPECT_EQ(after.pool_blocks, baseline.pool_blocks);
  EXPECT_EQ(after.pool_bytes, baseline.pool_bytes);

  // The driver released the instance: the next program's open of the device plays.
  Program next_one = m.run(test_wave_program(), {kOutput, "play", "1"});
  EXPECT_EQ(next(next_one), "open 1");
  ASSERT_EQ(next(next_one), "started");
  m.control().advance(100 * kMs);
  const std::vector<std::string> lines = lines_to_end(next_one);
  ASSERT_EQ(starting_with(lines, "message").size(), 1u);
  const std::vector<std::string> done = starting_with(lines, "done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(words(done[0])[2], "1");
  EXPECT_EQ(next_one.wait().value_or(-1), 0);
  ASSERT_TRUE(process_gone(m.control(), next_one.pid()));
  m.control().wait_settled();
  after = m.control().kernel_counts();
  EXPECT_EQ(after.file_objects, baseline.file_objects);
  EXPECT_EQ(after.kernel_handles, baseline.kernel_handles);
  EXPECT_EQ(after.pool_blocks, baseline.pool_blocks);
  const std::vector<ProcessInfo> processes = m.control().processes();
  EXPECT_TRUE(processes.empty());
}

}  // namespace
}  // namespace zel44::machine::testing
