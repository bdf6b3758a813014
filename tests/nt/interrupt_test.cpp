// Interrupt objects on level-sensitive, shareable vectors; synchronised
// sections; the storm guard; delivery on the virtual and the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/nt/interrupts.h"
#include "platform/nt/kernel.h"
#include "tests/nt/kernel_fixture.h"
#include "tests/nt/test_device.h"

namespace nt_test {
namespace {

// Tests how interrupts travel from a simulated PCI device to a driver's routines. The fixture
// plugs in a TestDevice, maps its registers and connects card_isr; a register write or the
// device's timer raises the line, card_isr acknowledges it and queues card_dpc, and both leave
// counters in a Card for the test to check. Further lines and routines on the same vector play a
// second device. On the virtual clock the counts are compared exactly; on the real clock the
// routines run on other threads, so those tests wait and compare counts with lower bounds.
constexpr ULONG kRawVector = 9;

// What a driver keeps for one connected interrupt, and what its routines saw.
struct Card {
  // Indexed in ULONGs, so regs + n is byte offset 4 * n: + 1 is acknowledge (0x04), + 3 raises the
  // line (0x0C), + 4 is the timer period (0x10).
  volatile ULONG* regs = nullptr;
  PKINTERRUPT interrupt = nullptr;
  // Passed to IoConnectInterrupt as the interrupt's own spin lock, which lets the routines look at
  // it while they run.
  KSPIN_LOCK lock = 0;
  KDPC dpc{};
  int acknowledge_after = 1;  // service calls before the routine acknowledges
  std::atomic<int> isr_calls{0};
  std::atomic<int> claims{0};
  std::atomic<int> dpc_runs{0};
  std::atomic<int> dpcs_queued{0};  // queued by the service routine
  std::atomic<int> dpcs_done{0};    // returned, their last touch of the card behind them
  std::atomic<int> isr_irql{0};
  // Starts true and is cleared by a single call without the lock, so it also stays true when no
  // call came; tests check the claims beside it.
  std::atomic<bool> isr_held_lock{true};
  std::atomic<int> dpc_irql{0};
  // A synchronization event: each satisfied wait resets it, so one DPC run releases at most one
  // wait.
  KEVENT dpc_ran{};
  std::vector<std::string>* log = nullptr;
};

// Reads the status register first and answers FALSE when this card is not the source, which lets
// the next routine on a shared vector be asked.
BOOLEAN card_isr(PKINTERRUPT, PVOID context) {
  auto* c = static_cast<Card*>(context);
  const int call = ++c->isr_calls;
  c->isr_irql = KeGetCurrentIrql();
  // Nonzero means that the lock is taken, not by whom.
  if (__atomic_load_n(&c->lock, __ATOMIC_RELAXED) == 0) c->isr_held_lock = false;
  if (c->log) c->log->push_back("isr");
  if ((READ_REGISTER_ULONG(c->regs) & 1) == 0) return FALSE;
  // With acknowledge_after = 3, calls 1 and 2 return here with the line still up; call 3 gives 3 %
  // 3 == 0 and goes on to acknowledge.
  if (call % c->acknowledge_after != 0) return TRUE;  // claimed, but the line stays up
  WRITE_REGISTER_ULONG(c->regs + 1, 1);
  ++c->claims;
  // KeInsertQueueDpc returns FALSE while the DPC is still queued, so under load there can be more
  // claims than DPC runs; only real insertions are counted.
  if (KeInsertQueueDpc(&c->dpc, nullptr, c)) ++c->dpcs_queued;
  return TRUE;
}

void card_dpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* c = static_cast<Card*>(context);
  c->dpc_irql = KeGetCurrentIrql();
  ++c->dpc_runs;
  KeSetEvent(&c->dpc_ran, 0, FALSE);
  // Must stay the last access to the card: a test that sees dpcs_done equal dpcs_queued may go on
  // to destroy it.
  ++c->dpcs_done;
}

class InterruptTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    device = std::make_shared<TestDevice>(kRawVector);
    kernel().pci().plug(0, 1, device);
    PCI_SLOT_NUMBER slot{};
    slot.u.bits.DeviceNumber = 1;
    ASSERT_EQ(HalAssignSlotResources(nullptr, nullptr, nullptr, nullptr, PCIBus, 0, slot.u.AsULONG, &list),
              STATUS_SUCCESS);
    // TestDevice lists its register window first, and descriptor 0 is taken to be that window.
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& window = list->List[0].PartialResourceList.PartialDescriptors[0];
    card.regs = static_cast<volatile ULONG*>(MmMapIoSpace(window.u.Memory.Start, window.u.Memory.Length, MmNonCached));
    KeInitializeDpc(&card.dpc, card_dpc, &card);
    KeInitializeEvent(&card.dpc_ran, SynchronizationEvent, FALSE);
  }
  void TearDown() override {
    // A test that disconnects by itself must set card.interrupt to null, or the interrupt would be
    // disconnected a second time here.
    if (card.interrupt != nullptr) IoDisconnectInterrupt(card.interrupt);
    // The list goes back to the pool while the kernel still exists; the base TearDown destroys it.
    ExFreePool(list);
    KernelTest::TearDown();
  }

  // Every Card connects to the same vector with its own lock and context, so two cards compete for
  // one vector. The device level serves both as the interrupt's IRQL and as its synchronisation
  // IRQL.
  NTSTATUS connect(Card& c, PKSERVICE_ROUTINE routine = card_isr, BOOLEAN shared = TRUE) {
    KIRQL irql = 0;
    KAFFINITY affinity = 0;
    const ULONG vector = HalGetInterruptVector(PCIBus, 0, kRawVector, kRawVector, &irql, &affinity);
    return IoConnectInterrupt(&c.interrupt, routine, &c, &c.lock, vector, irql, irql, LevelSensitive, shared,
                              affinity, FALSE);
  }

  // A period of 0 turns the timer off.
  void start_timer(ULONG microseconds) { WRITE_REGISTER_ULONG(card.regs + 4, microseconds); }

  std::shared_ptr<TestDevice> device;
  PCM_RESOURCE_LIST list = nullptr;
  Card card;
};

TEST_F(InterruptTest, VectorComesFromTheRawVectorAtADeviceLevel) {
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  EXPECT_EQ(HalGetInterruptVector(PCIBus, 0, kRawVector, kRawVector, &irql, &affinity),
            nt::InterruptController::kVectorBase + kRawVector);
  EXPECT_GT(irql, DISPATCH_LEVEL);
  EXPECT_EQ(affinity, 0x3u);  // two processors
}

TEST_F(InterruptTest, DelayOnTheVirtualClockRunsEachTickThroughIsrAndDpcWithoutRealWaiting) {
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  start_timer(5000);
  LARGE_INTEGER delay{};
  // Negative means relative, in units of 100 ns: 150,000 units are 15 ms. With a period of 5 ms,
  // ticks fall at 5, 10 and 15 ms, and the one at the very end of the delay counts too.
  delay.QuadPart = -15 * 10'000;  // 15 ms
  ASSERT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);

  EXPECT_EQ(device->ticks(), 3);
  EXPECT_EQ(card.claims, 3);
  EXPECT_EQ(card.dpc_runs, 3);
  EXPECT_GT(card.isr_irql, DISPATCH_LEVEL);
  EXPECT_TRUE(card.isr_held_lock);
  EXPECT_EQ(card.dpc_irql, DISPATCH_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(kernel().stats().real_sleeps, 0u);
  EXPECT_EQ(kernel().stats().real_waits, 0u);
}

TEST_F(InterruptTest, LevelSensitiveLineIsServicedAgainUntilTheDeviceDropsIt) {
  card.acknowledge_after = 3;
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  WRITE_REGISTER_ULONG(card.regs + 3, 1);  // raise now; delivered when the write returns
  EXPECT_EQ(card.isr_calls, 3);
  EXPECT_EQ(card.claims, 1);
  EXPECT_EQ(card.dpc_runs, 1);
  EXPECT_FALSE(device->line().raised());
}

// A foreign device on the same vector, served by its own routine.
struct Foreign {
  // Owned here and tied to no PCI device, so the card's status register never shows this line as
  // raised.
  std::unique_ptr<nt::InterruptLine> line;
  PKINTERRUPT interrupt = nullptr;
  KSPIN_LOCK lock = 0;
  int calls = 0;
};

BOOLEAN foreign_isr(PKINTERRUPT, PVOID context) {
  auto* f = static_cast<Foreign*>(context);
  ++f->calls;
  if (!f->line->raised()) return FALSE;
  f->line->lower();
  return TRUE;
}

TEST_F(InterruptTest, SharedVectorCallsEachRoutineUntilOneClaims) {
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  Foreign foreign;
  foreign.line = kernel().interrupts().make_line(kRawVector);
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  const ULONG vector = HalGetInterruptVector(PCIBus, 0, kRawVector, kRawVector, &irql, &affinity);
  ASSERT_EQ(IoConnectInterrupt(&foreign.interrupt, foreign_isr, &foreign, &foreign.lock, vector, irql, irql,
                               LevelSensitive, TRUE, affinity, FALSE),
            STATUS_SUCCESS);

  foreign.line->raise();
  vclock().advance_by(0);  // a line raised outside any device call goes at the next step
  EXPECT_EQ(card.isr_calls, 1);  // asked first, not its interrupt
  EXPECT_EQ(card.claims, 0);
  EXPECT_EQ(foreign.calls, 1);

  WRITE_REGISTER_ULONG(card.regs + 3, 1);
  EXPECT_EQ(card.claims, 1);
  EXPECT_EQ(foreign.calls, 1);  // the card claimed first
  // Disconnected before the local Foreign, which holds the routine's context and lock, goes out of
  // scope.
  IoDisconnectInterrupt(foreign.interrupt);
}

// Sharing needs the consent of both sides: one FALSE, whether from the first or the second
// connection, makes the second fail.
TEST_F(InterruptTest, UnsharedConnectionExcludesEveryOther) {
  Card other;
  struct Case {
    BOOLEAN first_shared;
    BOOLEAN second_shared;
    NTSTATUS expected;
  } cases[] = {{TRUE, TRUE, STATUS_SUCCESS},
               {FALSE, TRUE, STATUS_INVALID_PARAMETER},
               {TRUE, FALSE, STATUS_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    ASSERT_EQ(connect(card, card_isr, c.first_shared), STATUS_SUCCESS);
    EXPECT_EQ(connect(other, card_isr, c.second_shared), c.expected);
    if (c.expected == STATUS_SUCCESS) IoDisconnectInterrupt(other.interrupt);
    IoDisconnectInterrupt(card.interrupt);
    card.interrupt = nullptr;
  }
}

TEST_F(InterruptTest, InjectedConnectionFailureIsReturned) {
  kernel().interrupts().fail_next_connect(STATUS_INVALID_PARAMETER);
  EXPECT_EQ(connect(card), STATUS_INVALID_PARAMETER);
  // The failed attempt left no connection behind, and the injected failure is used up by one call.
  EXPECT_EQ(kernel().interrupts().connections(kRawVector), 0u);
  EXPECT_EQ(connect(card), STATUS_SUCCESS);
}

TEST_F(InterruptTest, LineNobodyClearsIsAStormNotAHang) {
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  std::unique_ptr<nt::InterruptLine> stuck = kernel().interrupts().make_line(kRawVector);
  // card_isr finds its own status bit clear and returns FALSE each time, so nothing lowers this
  // line and the controller has to stop at its limit.
  stuck->raise();
  vclock().advance_by(0);
  EXPECT_EQ(take_breaches(nt::Rule::InterruptStorm), 1);
  EXPECT_EQ(card.isr_calls, static_cast<int>(nt::InterruptController::kStormLimit));
  vclock().advance_by(nt::from_ms(1));  // masked while it stays up
  EXPECT_EQ(card.isr_calls, static_cast<int>(nt::InterruptController::kStormLimit));
  stuck->lower();
  WRITE_REGISTER_ULONG(card.regs + 3, 1);  // unmasked once it dropped
  EXPECT_EQ(card.claims, 1);
}

struct Section {
  Card* card;
  std::vector<std::string>* log;
  KIRQL irql = 0;
  bool held = false;
};

// Runs under KeSynchronizeExecution and raises the line while the interrupt's lock is held. The
// log entry follows the write on purpose: had the interrupt been served within the write, "isr"
// would come before "section".
BOOLEAN raise_inside(PVOID context) {
  auto* s = static_cast<Section*>(context);
  s->irql = KeGetCurrentIrql();
  s->held = __atomic_load_n(&s->card->lock, __ATOMIC_RELAXED) != 0;
  WRITE_REGISTER_ULONG(s->card->regs + 3, 1);
  s->log->push_back("section");
  return TRUE;
}

TEST_F(InterruptTest, LineRaisedInsideASynchronisedSectionIsServedAfterIt) {
  std::vector<std::string> log;
  card.log = &log;
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  Section section{&card, &log};
  // The result is raise_inside's own return value, passed through.
  EXPECT_TRUE(KeSynchronizeExecution(card.interrupt, raise_inside, &section));
  log.push_back("returned");
  EXPECT_GT(section.irql, DISPATCH_LEVEL);
  EXPECT_TRUE(section.held);
  EXPECT_EQ(log, (std::vector<std::string>{"section", "isr", "returned"}));
  EXPECT_EQ(card.dpc_runs, 1);
}

TEST_F(InterruptTest, DisconnectedInterruptIsNoLongerServiced) {
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  IoDisconnectInterrupt(card.interrupt);
  card.interrupt = nullptr;
  WRITE_REGISTER_ULONG(card.regs + 3, 1);
  vclock().advance_by(nt::from_ms(1));
  EXPECT_EQ(card.isr_calls, 0);
  EXPECT_TRUE(device->line().raised());
  // No connected routine is left to acknowledge, so the test lowers the line itself.
  WRITE_REGISTER_ULONG(card.regs + 1, 1);
}

class RealClockInterruptTest : public InterruptTest {
 protected:
  // Set in the constructor because SetUp builds the kernel from these options.
  RealClockInterruptTest() { options.clock = nt::KernelOptions::ClockKind::Real; }
};

TEST_F(RealClockInterruptTest, TimerInterruptsRunOnTheKernelsThreads) {
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  start_timer(1000);
  LARGE_INTEGER failsafe{};
  failsafe.QuadPart = -30LL * 10'000'000;  // only bounds a broken run
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(KeWaitForSingleObject(&card.dpc_ran, Executive, KernelMode, FALSE, &failsafe), STATUS_SUCCESS);
  }
  start_timer(0);
  IoDisconnectInterrupt(card.interrupt);
  card.interrupt = nullptr;
  // Three satisfied waits prove three DPC runs, since the event resets at each. card_isr counts
  // its claim before it queues the DPC, and card_dpc counts its run before it sets the event, so
  // both counts are in place by now.
  EXPECT_GE(card.claims, 3);
  EXPECT_GE(card.dpc_runs, 3);
  EXPECT_GT(card.isr_irql, DISPATCH_LEVEL);
  EXPECT_TRUE(card.isr_held_lock);
  EXPECT_EQ(card.dpc_irql, DISPATCH_LEVEL);
}

// A delay of a driver thread ends with the devices brought up to its end and
// their interrupts serviced, also when the pacing thread did not come in time
// (here it never comes: the device does not announce its ticks).
TEST_F(RealClockInterruptTest, ADelayEndsWithTheInterruptsThatFellDueInIt) {
  ASSERT_EQ(connect(card), STATUS_SUCCESS);
  // Hidden before the timer starts, so that not even the first tick is announced.
  device->hide_schedule();
  start_timer(5000);
  LARGE_INTEGER delay{};
  delay.QuadPart = -15 * 10'000;  // 15 ms
  ASSERT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
  // Several overdue ticks may be caught up in one step; raising a line that is already up gives no
  // further interrupt, so fewer claims than ticks are allowed.
  EXPECT_GE(device->ticks(), 2);
  EXPECT_GE(card.claims, 1) << "the interrupt raised during the delay was serviced before it ended";
  start_timer(0);
  IoDisconnectInterrupt(card.interrupt);
  card.interrupt = nullptr;
  // The DPC the interrupt queued ends before the kernel does.
  if (KeRemoveQueueDpc(&card.dpc)) --card.dpcs_queued;
  while (card.dpcs_done.load() != card.dpcs_queued.load()) std::this_thread::yield();
}

}  // namespace
}  // namespace nt_test
