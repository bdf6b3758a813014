// The card's interrupt routine and DPC on the kernel's interrupt line: which
// interrupts are the card's, how they are acknowledged, counted and merged,
// and how the connection is made and undone.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>

#include "kernel/core/card_registers.h"
#include "kernel/frame/wave_interrupt.h"
#include "platform/nt/dpc_queues.h"
#include "platform/nt/interrupts.h"
#include "tests/frame/card_log.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;
using testing::MachineOptions;

constexpr ULONG kVector = card::CardDevice::kDefaultRawVector;

MachineOptions fallback_machine() {
  MachineOptions options;
  options.cards[0].faults.bridge_control_reads_zero = true;
  return options;
}

// Calls the interrupt routine where the kernel calls it: at the card's
// interrupt level, holding the interrupt lock.
BOOLEAN call_wave_isr(FrameMachine& m) {
  struct Call {
    CardInstance* instance;
    BOOLEAN claimed;
  } call{m.instance(), FALSE};
  KeSynchronizeExecution(
      static_cast<PKINTERRUPT>(m.card_struc()->interrupt_object),
      [](PVOID context) -> BOOLEAN {
        auto* c = static_cast<Call*>(context);
        c->claimed = WaveISR(static_cast<PKINTERRUPT>(c->instance->card->interrupt_object), c->instance);
        return TRUE;
      },
      &call);
  return call.claimed;
}

// Runs the clock to the card's next interrupt tick.
void to_next_tick(FrameMachine& m) { m.clock().advance_to(m.card().next_tick_time()); }

TEST(WaveISR, ClaimsOnlyTheCardsOwnEnabledInterrupt) {
  struct Case {
    const char* what;
    bool fallback;
    std::function<void(FrameMachine&)> arrange;
    bool claimed;
  };
  const Case cases[] = {
      {"status clear: another device's interrupt", false, nullptr, false},
      {"status pending, enables cleared", false,
       [](FrameMachine& m) {
         core::DisableInterrupt(m.card_struc());
         to_next_tick(m);
         ASSERT_TRUE(m.card().interrupt_status());
       },
       false},
      {"status pending and enabled", false, [](FrameMachine& m) { m.card().raise_tick(); }, true},
      {"fallback, depth 0, status clear", true, nullptr, true},
      {"fallback, depth 1, status pending", true,
       [](FrameMachine& m) {
         core::DisableInterrupt(m.card_struc());
         to_next_tick(m);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameMachine m(c.fallback ? fallback_machine() : MachineOptions{});
    ASSERT_EQ(m.BringUp(), STATUS_OK);
    core::CardStruc* card = m.card_struc();
    ASSERT_FALSE(m.card().interrupt_status());
    if (c.arrange) c.arrange(m);
    const std::uint32_t count = card->interrupt_count;
    const std::uint64_t acknowledged = m.card().interrupt_counts().acknowledged;
    m.card().clear_access_log();
    EXPECT_EQ(call_wave_isr(m), c.claimed ? TRUE : FALSE);
    EXPECT_EQ(card->interrupt_count, count + (c.claimed ? 1u : 0u));
    // Not claimed: one look at BridgeIntCsr and nothing written.
    const auto log = m.card().access_log();
    if (!c.claimed) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(testing::access_name(log[0]), "csr read");
    } else {
      ASSERT_GE(log.size(), 3u);
      EXPECT_EQ(log[1].value, card->register_descriptors[0].current_value | 0x08);
      EXPECT_EQ(log[2].value, card->register_descriptors[0].current_value);
      EXPECT_EQ(m.card().interrupt_counts().acknowledged, acknowledged + (m.card().interrupt_status() ? 0 : 1));
    }
  }
}

// A second device on the card's shared line: the card's routine is asked
// first, declines, and the other device's routine takes it.
TEST(WaveISR, ForeignDeviceOnTheSharedLineIsPassedOn) {
  FrameMachine m;
  ASSERT_EQ(m.BringUp(), STATUS_OK);
  struct Foreign {
    card::SimulatedCard* card;
    std::atomic<int> calls{0};
  } foreign{&m.card()};
  KSPIN_LOCK lock = 0;
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  const ULONG vector = HalGetInterruptVector(PCIBus, 0, kVector, kVector, &irql, &affinity);
  PKINTERRUPT other = nullptr;
  ASSERT_EQ(IoConnectInterrupt(
                &other,
                [](PKINTERRUPT, PVOID context) -> BOOLEAN {
                  auto* f = static_cast<Foreign*>(context);
                  ++f->calls;
                  f->card->set_foreign_interrupt(false);
                  return TRUE;
                },
                &foreign, &lock, vector, irql, irql, LevelSensitive, TRUE, affinity, FALSE),
            STATUS_SUCCESS);
  const std::uint32_t count = m.card_struc()->interrupt_count;
  m.card().clear_access_log();
  m.card().set_foreign_interrupt(true);
  m.kernel().run_deferred_work();
  EXPECT_EQ(foreign.calls.load(), 1);
  EXPECT_EQ(m.card_struc()->interrupt_count, count);
  const auto log = m.card().access_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(testing::access_name(log[0]), "csr read");
  IoDisconnectInterrupt(other);
}

// Interrupts that come while a pass is queued are counted and merged into it.
TEST(WaveISR, InterruptsBeforeTheDpcRunsMergeIntoOnePass) {
  FrameMachine m;
  ASSERT_EQ(m.BringUp(), STATUS_OK);
  core::CardStruc* card = m.card_struc();
  const std::uint32_t count = card->interrupt_count;
  const std::uint32_t merged = card->merged_interrupts;
  const std::uint64_t passes = m.kernel().dpcs().runs();
  KIRQL old = 0;
  KeRaiseIrql(DISPATCH_LEVEL, &old);  // the DPC cannot run in this thread now
  for (int i = 0; i < 3; ++i) {
    to_next_tick(m);
  }
  EXPECT_EQ(card->dpc_queued, 1u);
  EXPECT_EQ(m.kernel().dpcs().runs(), passes);
  KeLowerIrql(old);
  EXPECT_EQ(card->interrupt_count, count + 3);
  EXPECT_EQ(card->merged_interrupts, merged + 2);
  EXPECT_EQ(m.kernel().dpcs().runs(), passes + 1);
  EXPECT_EQ(card->dpc_queued, 0u);
  // The next interrupt queues the next pass.
  to_next_tick(m);
  EXPECT_EQ(m.kernel().dpcs().runs(), passes + 2);
  EXPECT_EQ(card->merged_interrupts, merged + 2);
}

// An acknowledge that does not clear the card's status would bring the
// routine back for ever on the level-sensitive line; the routine disables the
// card's interrupt after a run of them, and the check reports the card.
TEST(WaveISR, AnAcknowledgeThatDoesNotTakeStopsTheCardNotTheMachine) {
  MachineOptions options;
  options.cards[0].faults.acknowledge_ignored = true;
  FrameMachine m(options);
  ASSERT_EQ(m.start_card(), STATUS_OK);
  EXPECT_EQ(m.check_card(), ERR_NO_INTERRUPT);
  core::CardStruc* card = m.card_struc();
  EXPECT_EQ(card->interrupt_count, kUnacknowledgedInterruptLimit);
  EXPECT_EQ(card->interrupt_disable_depth, 1);
  EXPECT_EQ(m.card().bridge_int_csr() & 0x41, 0u);
  EXPECT_FALSE(m.kernel().interrupts().asserted(kVector));
  EXPECT_EQ(m.take_breaches(nt::Rule::InterruptStorm), 0);
  // Nothing more comes.
  m.clock().advance_by(nt::from_ms(50));
  EXPECT_EQ(card->interrupt_count, kUnacknowledgedInterruptLimit);
}

// In fallback mode the bridge's status is not trusted: the claim test ignores
// it, and so does the guard. A status bit that reads set on a card whose
// acknowledges work does not stop it; a line that stays asserted while the bit
// reads clear does, as it comes back before any pass could run.
TEST(WaveISR, InFallbackModeTheGuardReadsNoStatusBit) {
  const MachineOptions fallback = fallback_machine();
  {
    FrameMachine m(fallback);
    ASSERT_EQ(m.BringUp(), STATUS_OK);
    core::CardStruc* card = m.card_struc();
    card::CardFaults faults = m.card().faults();
    faults.bridge_status_reads = true;
    m.card().set_faults(faults);
    const std::uint32_t count = card->interrupt_count;
    for (ULONG i = 0; i < 2 * kUnacknowledgedInterruptLimit; ++i) to_next_tick(m);
    EXPECT_EQ(card->interrupt_count, count + 2 * kUnacknowledgedInterruptLimit);
    EXPECT_EQ(card->interrupt_disable_depth, 0) << "a working card runs on";
    EXPECT_EQ(card->status, STATUS_OK);
  }
  {
    FrameMachine m(fallback);
    ASSERT_EQ(m.BringUp(), STATUS_OK);
    core::CardStruc* card = m.card_struc();
    card::CardFaults faults = m.card().faults();
    faults.bridge_status_reads = false;
    faults.acknowledge_ignored = true;
    m.card().set_faults(faults);
    to_next_tick(m);
    EXPECT_EQ(m.take_breaches(nt::Rule::InterruptStorm), 0);
    EXPECT_EQ(card->interrupt_disable_depth, 1);
    EXPECT_EQ(card->status, ERR_NO_INTERRUPT);
    EXPECT_FALSE(m.kernel().interrupts().asserted(kVector));
    const std::uint32_t count = card->interrupt_count;
    m.clock().advance_by(nt::from_ms(50));
    EXPECT_EQ(card->interrupt_count, count) << "nothing more comes";
  }
}

TEST(ConnectInterrupt, NeedsExactlyOneInterruptAndMapsRefusals) {
  struct Case {
    const char* what;
    USHORT interrupts;
    std::optional<NTSTATUS> kernel_refuses;
    NTSTATUS result;
  };
  const Case cases[] = {
      {"no interrupt resource", 0, std::nullopt, STATUS_DEVICE_CONFIGURATION_ERROR},
      {"two interrupt resources", 2, std::nullopt, STATUS_DEVICE_CONFIGURATION_ERROR},
      {"parameters refused", 1, STATUS_INVALID_PARAMETER, STATUS_DEVICE_CONFIGURATION_ERROR},
      {"no resources", 1, STATUS_INSUFFICIENT_RESOURCES, STATUS_INSUFFICIENT_RESOURCES},
      {"connects", 1, std::nullopt, STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameMachine m;
    m.instance()->interrupt_count = c.interrupts;
    if (c.kernel_refuses) m.kernel().interrupts().fail_next_connect(*c.kernel_refuses);
    EXPECT_EQ(ConnectInterrupt(m.instance(), TRUE), c.result);
    const bool connected = c.result == STATUS_SUCCESS;
    EXPECT_EQ(m.card_struc()->interrupt_object != nullptr, connected);
    EXPECT_EQ(m.kernel().interrupts().connections(kVector), connected ? 1u : 0u);
  }
}

TEST(DisconnectInterrupt, OnlyWhatIsConnected) {
  FrameMachine m;
  DisconnectInterrupt(m.card_struc());
  EXPECT_EQ(m.card_struc()->interrupt_object, nullptr);
  ASSERT_EQ(m.BringUp(), STATUS_OK);
  EXPECT_EQ(m.kernel().interrupts().connections(kVector), 1u);
  core::DisableInterrupt(m.card_struc());
  DisconnectInterrupt(m.card_struc());
  EXPECT_EQ(m.card_struc()->interrupt_object, nullptr);
  EXPECT_EQ(m.kernel().interrupts().connections(kVector), 0u);
  DisconnectInterrupt(m.card_struc());
  // Unconnected again: the nesting and the register writes run plainly.
  core::EnableInterrupt(m.card_struc());
  EXPECT_EQ(m.card().bridge_int_csr() & 0x41, 0x41u);
  core::DisableInterrupt(m.card_struc());
}

}  // namespace
}  // namespace zel44::frame
