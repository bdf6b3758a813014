// Each rule of the verifier fires on a driver that breaks it: the tests'
// driver breaks one rule per request, loaded through the loader as any driver.
#include <gtest/gtest.h>

#include "tests/nt/driver_fixture.h"

namespace nt_test {
namespace {

using namespace nt_test_driver;

// Opens the test driver, has it commit one misdeed per request, and then counts the breaches
// recorded under the rule that misdeed should break. The table drives one parameterized test,
// which runs once per row. The two unload tests need a fixed order: misdeed, close of the handle,
// unload, and only then the count, since their rules are judged at unload. The last test leaves
// the fixture out, so the breach meets the default handling and ends the process.
struct Case {
  Misdeed misdeed;
  nt::Rule rule;
  // Completes the failure message "a driver that ...", so it is worded as a verb phrase.
  const char* name;
  // Becomes the suffix of the test's name; GoogleTest accepts only letters, digits and underscores
  // there, and no duplicates.
  const char* id;
};

const Case kCases[] = {
    {kWaitAtDispatch, nt::Rule::WaitAtRaisedLevel, "waits holding a spin lock", "WaitsHoldingALock"},
    {kSleepAtDispatch, nt::Rule::WaitAtRaisedLevel, "sleeps at DISPATCH_LEVEL", "SleepsAtDispatch"},
    {kRegistryAtDispatch, nt::Rule::PassiveOnly, "reads the registry at DISPATCH_LEVEL", "RegistryAtDispatch"},
    {kFileAtDispatch, nt::Rule::PassiveOnly, "opens a file at DISPATCH_LEVEL", "FileAtDispatch"},
    {kPagedPoolAtDispatch, nt::Rule::PassiveOnly, "takes paged pool at DISPATCH_LEVEL", "PagedPoolAtDispatch"},
    {kReleaseUnheldLock, nt::Rule::SpinLockNotHeld, "releases a spin lock it does not hold", "ReleasesUnheldLock"},
    {kReleaseAtWrongLevel, nt::Rule::SpinLockWrongLevel, "releases a spin lock at PASSIVE_LEVEL", "ReleasesAtPassive"},
    {kLocksOutOfOrder, nt::Rule::SpinLockOrder, "takes its spin locks out of order", "LocksOutOfOrder"},
    {kCompleteTwice, nt::Rule::IrpCompletedTwice, "completes a request twice", "CompletesTwice"},
    {kReturnWithoutCompleting, nt::Rule::IrpNotCompletedOrPending, "returns a request neither completed nor pending", "NeitherCompletesNorPends"},
    {kPendWithoutMark, nt::Rule::IrpNotCompletedOrPending, "returns STATUS_PENDING without marking", "PendsWithoutMark"},
    {kCompleteWithCancelRoutine, nt::Rule::IrpCancelRoutineAtCompletion, "completes with its cancel routine set", "CompletesWithCancelRoutine"},
    {kOverrunOutput, nt::Rule::IrpBufferOverrun, "reports more output than the buffer holds", "OverrunsOutput"},
    {kFreeTwice, nt::Rule::PoolDoubleFree, "frees pool twice", "FreesTwice"},
    {kFreeInUse, nt::Rule::PoolInUse, "frees pool that holds a queued DPC", "FreesPoolInUse"},
    {kQueueWorkItemTwice, nt::Rule::WorkItemQueuedTwice, "queues a work item twice", "QueuesWorkItemTwice"},
};

class VerifierTest : public DriverTest, public ::testing::WithParamInterface<Case> {};

TEST_P(VerifierTest, RuleFiresOnTheDriverThatBreaksIt) {
  const Case& c = GetParam();
  HANDLE h = open();
  std::array<std::uint8_t, 8> output{};
  // Copied into a ULONG so that the request carries an integer of known width whose address can be
  // passed as input.
  const ULONG what = c.misdeed;
  // The returned status is not looked at, because the test judges the driver only by its breaches.
  // The output buffer is eight bytes, the size that the overrun case has to exceed.
  client->device_io_control(h, kMisbehave, &what, sizeof what, output.data(), output.size(),
                            [&] {
                              // The lambda is called on the spot, so the event handle exists
                              // before the request is sent.
                              HANDLE event = nullptr;
                              client->create_event(u"", true, false, &event);
                              return event;
                            }());
  // Has to come before the count, so that work the misdeed deferred has run and its breaches are
  // included.
  kernel().run_delayed_work();
  // At least one rather than exactly one, since a misdeed may break its rule more than once on the
  // way.
  EXPECT_GE(take_breaches(c.rule), 1) << "a driver that " << c.name;
  take_breaches(nt::Rule::LevelNotRestored);  // some misdeeds leave the level wrong as well
  client->close(h);
}

INSTANTIATE_TEST_SUITE_P(Misdeeds, VerifierTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.id); });

using UnloadVerifierTest = DriverTest;

TEST_F(UnloadVerifierTest, PoolADriverKeepsPastItsUnloadIsReportedWithItsTag) {
  HANDLE h = open();
  misbehave(h, kLeakPool);
  client->close(h);
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  std::string message;
  // Exactly one breach here, and the message is fetched along with the count so that the tag and
  // the size can be checked too.
  EXPECT_EQ(take_breaches(nt::Rule::PoolLeak, &message), 1);
  EXPECT_NE(message.find("'Tdrv'"), std::string::npos) << message;
  EXPECT_NE(message.find("48 bytes"), std::string::npos) << message;
}

TEST_F(UnloadVerifierTest, DeviceADriverKeepsPastItsUnloadIsReported) {
  HANDLE h = open();
  misbehave(h, kLeaveDevice);
  client->close(h);
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  EXPECT_EQ(take_breaches(nt::Rule::ObjectsLeftAtUnload), 1);
}

// Without a handler of the test's own, a breach stops the process with the rule and the reason.
TEST(VerifierDefault, BreachAbortsWithAClearMessage) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork,
  // so threads already running in the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The whole block runs in the child, so the parent never builds this kernel. The level is raised
  // to DISPATCH_LEVEL first so that the release is wrong in one way only: the lock was never
  // acquired.
  EXPECT_DEATH(
      {
        nt::Kernel kernel;
        KSPIN_LOCK lock = 0;
        KIRQL old = 0;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KfReleaseSpinLock(&lock, old);
      },
      "kernel verifier: spin lock released but not held");
}

}  // namespace
}  // namespace nt_test
