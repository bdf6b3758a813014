/*
 * Drives the simulated card's interrupt through its register windows and checks pending status,
 * line level and counters against each other. A configured design leaves a ready indication
 * pending, and timer ticks set the same status; the line follows that status while the bridge
 * enables are set. Tests that need a fresh tick therefore call bring_up() and then acknowledge(),
 * because a tick that meets a pending interrupt raises nothing new. Time moves only through
 * explicit advances, so tick counts are exact.
 */
#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

class Interrupt : public CardTest {
 protected:
  Interrupt() { c().set_interrupt_sink(&line); }

  // What the driver's interrupt routine does when it claims: acknowledge by
  // pulsing bit 3 around the control shadow.
  void acknowledge() {
    // Starting from the current control value keeps the run bits and rate code unchanged across
    // the pulse, so acknowledging does not stop or restart an engine.
    const std::uint32_t shadow = c().control();
    set_control(shadow | kCtlAcknowledge);
    set_control(shadow);
  }
  bool claims() {
    const std::uint32_t csr = read(kWindowBridge, kBridgeIntCsr);
    // Every bit of kIntEnables must read set; a partly enabled bridge does not count as a claim.
    return (csr & kIntStatus) && (csr & kIntEnables) == kIntEnables;
  }

  LineRecorder line;
};

TEST_F(Interrupt, ReadyIndicationIsAPendingInterruptOnceEnabled) {
  load(SpdifDirection::Play);
  EXPECT_FALSE(c().line());  // enables still clear
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  EXPECT_TRUE(c().line());
  EXPECT_TRUE(claims());
  acknowledge();
  EXPECT_FALSE(c().line());
  EXPECT_EQ(line.edges, (std::vector<bool>{true, false}));
}

TEST_F(Interrupt, TicksArriveAtTheirPeriodAndStayUntilAcknowledged) {
  for (std::int64_t period_ms : {5, 2, 10}) {
    c().set_interrupt_period(period_ms * kMs);
    bring_up();
    // Clears the ready indication left by bring_up(); otherwise the line would already be up
    // before the first tick.
    acknowledge();
    const auto before = c().interrupt_counts();
    advance_ms(period_ms - 0.001);
    EXPECT_FALSE(c().line()) << period_ms;
    advance_ms(0.001);
    EXPECT_TRUE(c().line()) << period_ms;
    // Unacknowledged ticks merge into the one pending interrupt.
    advance_ms(3 * period_ms);
    auto now = c().interrupt_counts();
    // One tick at the period plus three more unacknowledged ones make 4 ticks, but the status went
    // from clear to pending just once.
    EXPECT_EQ(now.ticks - before.ticks, 4u);
    EXPECT_EQ(now.raised - before.raised, 1u);
    acknowledge();
    EXPECT_FALSE(c().line());
    advance_ms(period_ms);
    EXPECT_TRUE(c().line());
  }
}

TEST_F(Interrupt, PeriodIsIndependentOfRatesAndRunBitsAndAtMostTenMs) {
  load(SpdifDirection::Play);  // nothing runs, no analog rate
  advance_ms(50);
  EXPECT_EQ(c().interrupt_counts().ticks, 10u);
  c().set_interrupt_period(25 * kMs);
  advance_ms(50);
  // The requested 25 ms is held to 10 ms, so 50 ms adds 5 ticks to the earlier 10; an unlimited
  // period would have added 2.
  EXPECT_EQ(c().interrupt_counts().ticks, 15u);
}

TEST_F(Interrupt, NotClaimableWhileTheEnablesAreClear) {
  bring_up();
  advance_ms(5);
  ASSERT_TRUE(c().line());
  write(kWindowBridge, kBridgeIntCsr, 0);  // the driver's DisableInterrupt
  EXPECT_FALSE(c().line());
  EXPECT_FALSE(claims());
  // Clearing the enables drops the line but keeps the pending status, so enabling again raises the
  // line without a new tick.
  EXPECT_TRUE(c().interrupt_status());
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  EXPECT_TRUE(c().line());
}

TEST_F(Interrupt, ResetStopsTheTimerAndAnUnconfiguredFpgaRaisesNothing) {
  bring_up();
  reset_local_side();
  const auto before = c().interrupt_counts();
  advance_ms(100);
  EXPECT_EQ(c().interrupt_counts().ticks, before.ticks);
  EXPECT_FALSE(c().line());
  c().raise_tick();
  EXPECT_FALSE(c().interrupt_status());
}

TEST_F(Interrupt, HelpersRaiseOneTickNowOrAdvanceToTheNext) {
  bring_up();
  acknowledge();
  c().raise_tick();
  EXPECT_TRUE(c().line());
  EXPECT_EQ(c().interrupt_counts().ticks, 1u);
  acknowledge();
  const std::int64_t next = c().next_tick_time();
  // The manual tick leaves the timer's schedule alone: bring_up() takes no card time, so the first
  // timed tick is still due at 5 ms.
  EXPECT_EQ(next, 5 * kMs);
  c().advance_to(next);
  EXPECT_TRUE(c().line());
  EXPECT_EQ(c().interrupt_counts().ticks, 2u);
}

struct FaultCase {
  const char* name;
  void (*set)(CardFaults&);
  // Sampled 5 ms after the ready indication was acknowledged, so true means a tick arrived or that
  // acknowledge had no effect.
  bool line_after_tick;
  bool status_after_ack;
};

TEST_F(Interrupt, InjectedFaultsAreVisible) {
  const FaultCase cases[] = {
      {"line dead", [](CardFaults& f) { f.interrupt_line_dead = true; }, false, false},
      {"ticks dead", [](CardFaults& f) { f.ticks_dead = true; }, false, false},
      {"acknowledge ignored", [](CardFaults& f) { f.acknowledge_ignored = true; }, true, true},
  };
  for (const FaultCase& k : cases) {
    CardFaults f;
    k.set(f);
    // Set before bring_up() so that the fault already applies to the ready indication.
    c().set_faults(f);
    bring_up();
    const bool ready_line = c().line();
    acknowledge();
    advance_ms(5);
    EXPECT_EQ(c().line(), k.line_after_tick) << k.name;
    acknowledge();
    EXPECT_EQ(c().interrupt_status(), k.status_after_ack) << k.name;
    // The ready indication is still seen in the register, whatever the line does.
    EXPECT_EQ(ready_line, !f.interrupt_line_dead) << k.name;
    c().set_faults({});
  }
}

// A bridge whose status bit reads stuck: the line follows the card's real
// status, the register does not.
TEST_F(Interrupt, TheBridgesStatusBitCanReadStuck) {
  bring_up();
  acknowledge();
  CardFaults f;
  f.bridge_status_reads = false;
  c().set_faults(f);
  advance_ms(5);
  EXPECT_TRUE(c().line());
  EXPECT_TRUE(c().interrupt_status());
  EXPECT_FALSE(claims()) << "the status reads clear";
  f.bridge_status_reads = true;
  c().set_faults(f);
  // The acknowledge goes to the FPGA control register, so it clears the real status even while the
  // bridge register keeps reading set.
  acknowledge();
  EXPECT_FALSE(c().interrupt_status());
  EXPECT_FALSE(c().line());
  EXPECT_TRUE(claims()) << "the status reads set";
  c().set_faults({});
}

TEST_F(Interrupt, ForeignDeviceOnTheLineIsNotTheCards) {
  bring_up();
  acknowledge();
  c().set_foreign_interrupt(true);
  EXPECT_TRUE(c().line());
  EXPECT_FALSE(claims());
  // Taken after the foreign device raised the line, so the final difference of 1 is the card's own
  // tick, counted although the line was already up.
  const auto counts = c().interrupt_counts();
  // The card's own interrupt comes on top and is claimable; the line stays up
  // while the foreign device holds it.
  advance_ms(5);
  EXPECT_TRUE(claims());
  acknowledge();
  EXPECT_TRUE(c().line());
  c().set_foreign_interrupt(false);
  EXPECT_FALSE(c().line());
  EXPECT_EQ(c().interrupt_counts().delivered, counts.delivered + 1);
}

}  // namespace
}  // namespace zel44::card::test
