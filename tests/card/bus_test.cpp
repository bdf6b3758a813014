// The card through the kernel model's bus, as a driver reaches it: found by its
// configuration space, its resources assigned and mapped, its registers reached
// through the HAL's register accessors, its sample memory through the plain
// mapping and the block accessors, its interrupt through a connected service
// routine and a DPC, all on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/card/card_device.h"
#include "platform/nt/interrupts.h"
#include "platform/nt/kernel_api.h"
#include "shared/card_identity.h"
#include "tests/card/card_test_helper.h"
#include "tests/nt/kernel_fixture.h"

namespace zel44::card::test {
namespace {

constexpr ULONG kSlot = 5;

// A kernel per test whose verifier fails the test on any breach, and a card in
// slot kSlot of bus 0, found and mapped the way the driver does it.
class CardOnTheBus : public nt_test::KernelTest {
 protected:
  // The base fixture creates the kernel, so it runs first, and the card must be plugged in before
  // find_and_map() reads its slot. A fatal assertion in there makes gtest skip the test body but
  // still run TearDown().
  void SetUp() override {
    KernelTest::SetUp();
    device = std::make_shared<CardDevice>();
    kernel().pci().plug(0, kSlot, device);
    find_and_map();
  }
  void TearDown() override {
    // The service routine's context is this fixture, so it is disconnected while kernel and
    // fixture still exist. Tests that don't call connect() leave the pointer null.
    if (interrupt != nullptr) IoDisconnectInterrupt(interrupt);
    KernelTest::TearDown();
  }

  void find_and_map() {
    PCI_COMMON_CONFIG cfg{};
    // HalGetBusData returns the number of bytes it read, so anything short of the whole structure
    // fails here.
    ASSERT_EQ(HalGetBusData(PCIConfiguration, 0, kSlot, &cfg, sizeof cfg), sizeof cfg);
    ASSERT_EQ(cfg.VendorID, kPciVendorId);
    ASSERT_EQ(cfg.DeviceID, kPciDeviceId);
    PCM_RESOURCE_LIST list = nullptr;
    ASSERT_EQ(HalAssignSlotResources(nullptr, nullptr, nullptr, nullptr, PCIBus, 0, kSlot, &list), STATUS_SUCCESS);
    const CM_PARTIAL_RESOURCE_LIST& partial = list->List[0].PartialResourceList;
    unsigned memories = 0;
    for (ULONG i = 0; i < partial.Count; ++i) {
      // PartialDescriptors is declared with one element and the rest follow it in memory, hence
      // the step by pointer from the first.
      const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = *(&partial.PartialDescriptors[0] + i);
      if (d.Type == CmResourceTypeMemory) {
        ULONG space = 0;
        PHYSICAL_ADDRESS translated{};
        ASSERT_TRUE(HalTranslateBusAddress(PCIBus, 0, d.u.Memory.Start, &space, &translated));
        // Windows are numbered in the order their memory descriptors come, and the kWindow
        // constants index this array. The device must therefore keep its resource order.
        window[memories] = static_cast<std::uint8_t*>(MmMapIoSpace(translated, d.u.Memory.Length, MmNonCached));
        ASSERT_NE(window[memories], nullptr);
        ++memories;
      } else if (d.Type == CmResourceTypePort) {
        ++ports;
      } else if (d.Type == CmResourceTypeInterrupt) {
        ++interrupts;
        // Level and vector are kept as the bus reports them; connect() passes them through
        // HalGetInterruptVector to get what the kernel connects to.
        irq_level = d.u.Interrupt.Level;
        irq_vector = d.u.Interrupt.Vector;
        irq_shared = d.ShareDisposition == CmResourceShareShared;
        irq_level_sensitive = d.Flags == CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
      }
    }
    ASSERT_EQ(memories, 4u);
    // The HAL allocated the list from pool and the caller owns it. The mappings made above don't
    // depend on it.
    ExFreePool(list);
  }

  // The offset counts bytes: it is added to the byte pointer before the cast.
  volatile ULONG* reg(unsigned w, std::uint32_t offset) {
    return reinterpret_cast<volatile ULONG*>(window[w] + offset);
  }
  ULONG read(unsigned w, std::uint32_t offset) { return READ_REGISTER_ULONG(reg(w, offset)); }
  void write(unsigned w, std::uint32_t offset, ULONG value) { WRITE_REGISTER_ULONG(reg(w, offset), value); }
  // Plain access to sample memory without the register accessors. The offset is in bytes, but
  // indexing the result goes by frames: one 32-bit word holds the left sample in its low half and
  // the right one in its high half.
  std::uint32_t* ring(std::uint32_t offset) { return reinterpret_cast<std::uint32_t*>(window[kWindowMemory] + offset); }

  void load(const std::string& text) {
    // Read first so that the pulse changes the reset bit alone and writes the other bridge control
    // bits back as they were.
    const ULONG v = read(kWindowBridge, kBridgeControl);
    write(kWindowBridge, kBridgeControl, v | kLocalReset);
    write(kWindowBridge, kBridgeControl, v & ~kLocalReset);
    for (char ch : text) {
      if (ch == '0' || ch == '1') write(kWindowFpga, kConfigDataPort, ch == '1' ? kConfigBitOne : kConfigBitZero);
      read(kWindowFpga, kConfigDataPort);
    }
  }
  // The interrupt status bit doubles as the ready indication: it is set once a complete, undamaged
  // bitstream has been shifted in.
  bool ready() { return read(kWindowBridge, kBridgeIntCsr) & kIntStatus; }
  // The index goes to the offset and the value four bytes above it, in that order. The
  // multiplication repeats the byte in all four lanes, so index 0x06 is written as 0x06060606.
  void set_param(std::uint32_t offset, std::uint8_t index, std::uint8_t value) {
    write(kWindowParamPort, offset, index * 0x01010101u);
    write(kWindowParamPort, offset + 4, value * 0x01010101u);
  }
  void set_control(ULONG value) {
    // Reading the control register returns positions, not the bits written, so this copy is what
    // isr() restores. It is set before the write so that an interrupt taken from then on puts back
    // the new value.
    shadow = value;
    write(kWindowFpga, kControlRegister, value);
  }
  void start_analog(std::uint32_t hz = 48000) {
    load(make_bitstream_text(SpdifDirection::Play));
    // The rate is split into two bytes: 48000 gives 187 and 128, since 187 * 256 + 128 = 48000.
    // Port offset 0 addresses all codecs at once.
    set_param(0, kRegRateHigh, static_cast<std::uint8_t>(hz / 256));
    set_param(0, kRegRateLow, static_cast<std::uint8_t>(hz % 256));
    set_param(0, kRegEnables, 3);
    set_control(kCtlAnalogPlayRun | kCtlAnalogRecordRun | 1);
  }
  void advance_ms(std::int64_t ms) { vclock().advance_by(nt::from_ms(ms)); }
  void advance_analog(std::int64_t frames) {
    // Asking the card for the moment keeps the advance exact in frames, where whole milliseconds
    // would often end between two.
    auto t = device->card().time_after_analog_frames(frames);
    ASSERT_TRUE(t);
    vclock().advance_to(*t);
  }

  void connect() {
    KIRQL irql = 0;
    KAFFINITY affinity = 0;
    const ULONG vector = HalGetInterruptVector(PCIBus, 0, irq_level, irq_vector, &irql, &affinity);
    KeInitializeSpinLock(&lock);
    // Lock and DPC are initialised before the interrupt is connected, because isr() may run, and
    // queue the DPC, from that point on.
    KeInitializeDpc(&dpc, &CardOnTheBus::deferred, this);
    ASSERT_EQ(IoConnectInterrupt(&interrupt, &CardOnTheBus::isr, this, &lock, vector, irql, irql, LevelSensitive,
                                 TRUE, affinity, FALSE),
              STATUS_SUCCESS);
  }
  // The service routine's claim test and acknowledge, as the driver does them.
  static BOOLEAN isr(PKINTERRUPT, PVOID context) {
    auto* self = static_cast<CardOnTheBus*>(context);
    ++self->isr_calls;
    const ULONG csr = READ_REGISTER_ULONG(self->reg(kWindowBridge, kBridgeIntCsr));
    // FALSE tells the kernel that the interrupt belongs to another device on the shared vector.
    // Status alone is not enough: with the enables off the card can hold its status set without
    // driving the line.
    if (!(csr & kIntStatus) || (csr & kIntEnables) != kIntEnables) return FALSE;
    // The acknowledge is a pulse, set and then cleared, with the shadow in both writes. Leaving
    // out the run bits would stop the engines, and setting them again would restart the counts
    // from 0.
    WRITE_REGISTER_ULONG(self->reg(kWindowFpga, kControlRegister), self->shadow | kCtlAcknowledge);
    WRITE_REGISTER_ULONG(self->reg(kWindowFpga, kControlRegister), self->shadow);
    ++self->claimed;
    // A DPC that is already queued is not queued twice, so dpcs equals claimed only while each one
    // runs before the next interrupt.
    KeInsertQueueDpc(&self->dpc, nullptr, nullptr);
    return TRUE;
  }
  static void deferred(PKDPC, PVOID context, PVOID, PVOID) {
    auto* self = static_cast<CardOnTheBus*>(context);
    ++self->dpcs;
    self->last_position = READ_REGISTER_ULONG(self->reg(kWindowFpga, kControlRegister));
  }

  std::shared_ptr<CardDevice> device;
  std::uint8_t* window[4] = {};
  unsigned ports = 0, interrupts = 0;
  ULONG irq_level = 0, irq_vector = 0;
  bool irq_shared = false, irq_level_sensitive = false;

  KSPIN_LOCK lock = 0;
  KDPC dpc{};
  PKINTERRUPT interrupt = nullptr;
  // Last value given to set_control(), without the acknowledge bit.
  ULONG shadow = 0;
  int isr_calls = 0, claimed = 0, dpcs = 0;
  ULONG last_position = 0;
};

TEST_F(CardOnTheBus, IsFoundWithItsResources) {
  EXPECT_EQ(ports, 1u);
  EXPECT_EQ(interrupts, 1u);
  EXPECT_TRUE(irq_shared);
  EXPECT_TRUE(irq_level_sensitive);
  // The sample memory window is the card's own memory, mapped plainly.
  ring(0x40)[0] = 0xA5A55A5A;
  EXPECT_EQ(read(kWindowMemory, 0x40), 0xA5A55A5Au);
}

TEST_F(CardOnTheBus, GeneratedBitstreamMakesItReadyAndDamagedOnesDoNot) {
  for (const std::string& bad : damaged_bitstreams(SpdifDirection::Record)) {
    load(bad);
    // Time passes before the check, so a card that became ready late would be caught too.
    advance_ms(100);
    EXPECT_FALSE(ready());
  }
  load(make_bitstream_text(SpdifDirection::Record));
  EXPECT_TRUE(ready());
  EXPECT_EQ(device->card().fpga_personality(), SpdifDirection::Record);
}

TEST_F(CardOnTheBus, CountersFollowRunBitsRatesAndPulses) {
  start_analog(44100);
  advance_ms(10);
  // The top byte counts play frames in steps of 8, so shifting by 21 instead of 24 gives frames.
  // At 44100 Hz, 10 ms are 441 frames, which read as 55 * 8 = 440.
  EXPECT_EQ((read(kWindowFpga, kControlRegister) & 0xFF000000) >> 21, 441u / 8 * 8);
  set_control(kCtlAnalogRecordRun | 1);  // play cleared: frozen
  set_param(0, kRegRateHigh, 48000 / 256);
  // The virtual clock stands still between the two rate writes, so the mixed rate in between
  // counts no frames.
  set_param(0, kRegRateLow, 48000 % 256);
  advance_ms(10);
  ULONG v = read(kWindowFpga, kControlRegister);
  EXPECT_EQ((v & 0xFF000000) >> 21, 441u / 8 * 8);
  // Record kept running through the rate change: 441 + 480 = 921 frames, read as 115 * 8 = 920.
  EXPECT_EQ((v & 0x00FF0000) >> 13, (441u + 480) / 8 * 8);
  set_control(kCtlAnalogPlayRun | kCtlAnalogRecordRun | 1);  // set again: from 0
  advance_analog(64);
  EXPECT_EQ((read(kWindowFpga, kControlRegister) & 0xFF000000) >> 21, 64u);
}

TEST_F(CardOnTheBus, InterruptArrivesAtItsPeriodIsAcknowledgedAndIsNotClaimedWhenDisabled) {
  connect();
  start_analog();
  // Setting the enables raises the line, and the service routine has run by the time this write
  // returns.
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);  // the ready indication is pending
  EXPECT_EQ(claimed, 1);
  advance_ms(50);
  // The period is 5 ms, so 50 ms bring ten ticks on top of the ready indication.
  EXPECT_EQ(claimed, 1 + 10);
  EXPECT_EQ(dpcs, claimed);
  EXPECT_NE(last_position, 0u);
  EXPECT_EQ(device->card().interrupt_counts().acknowledged, 11u);

  write(kWindowBridge, kBridgeIntCsr, 0);
  const int calls = isr_calls;
  advance_ms(50);
  EXPECT_EQ(isr_calls, calls);  // the line stays low: nothing to deliver
  // The status stays latched while the enables are off.
  EXPECT_TRUE(device->card().interrupt_status());
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  // The ten ticks that passed while disabled left one status bit, not a queue, so enabling again
  // delivers a single interrupt.
  EXPECT_EQ(claimed, 12);
}

TEST_F(CardOnTheBus, ToneOnAnInputAppearsInItsRingAtTheRecordPosition) {
  start_analog();
  device->card().set_analog_source(2, InputSource::Line, AudioSource::tone(4000, 1.0));
  // 120 is a multiple of 8, so the position register shows it without rounding.
  advance_analog(120);
  const ULONG record = (read(kWindowFpga, kControlRegister) & 0x00FF0000) >> 13;
  ASSERT_EQ(record, 120u);
  const std::uint32_t* in = ring(analog_input_ring(2));
  // 4 kHz at 48 kHz: 12 frames a period; frame 3 is the crest.
  for (std::uint32_t f = 3; f < record; f += 12) EXPECT_EQ(static_cast<std::int16_t>(in[f]), 32767) << f;
  // The record position is the next frame to be written, so that word still holds its initial
  // zero.
  EXPECT_EQ(in[record], 0u);
}

TEST_F(CardOnTheBus, FilledRingAppearsInTheCaptureUnchangedAtUnityAndAttenuatedOtherwise) {
  start_analog();
  std::uint32_t* out = ring(analog_output_ring(0));
  // Every frame differs, so a shifted or repeated one would show. Left reaches 2047 * 13 = 26611
  // and stays positive in 16 bits; right starts at the most negative sample.
  for (std::uint32_t f = 0; f < kAnalogRingFrames; ++f) out[f] = (f * 13) | ((0x8000u + f) << 16);
  device->card().capture_to_memory(0);
  advance_analog(256);
  // Attenuation goes in 1.5 dB steps, so 8 is -12 dB, a factor of about 0.251. The write falls
  // between frames 255 and 256, where the expected gain changes.
  set_param(kCodecPortOffset[0], 0x06, 0x08);  // first channel -12 dB
  advance_analog(256);
  const auto cap = device->card().analog_capture(0);
  ASSERT_EQ(cap.size(), 1024u);
  for (std::uint32_t f = 0; f < 512; ++f) {
    const auto left = static_cast<std::int16_t>(out[f]);
    const double g = f < 256 ? 1.0 : gain_steps(-8) / 65536.0;
    if (f < 256) {
      EXPECT_EQ(cap[2 * f], left) << f;
    } else {
      EXPECT_NEAR(cap[2 * f], left * g, 1.0) << f;
    }
    // Register 0x06 belongs to the first channel, so the second stays exact throughout.
    EXPECT_EQ(cap[2 * f + 1], static_cast<std::int16_t>(out[f] >> 16)) << f;
  }
}

TEST_F(CardOnTheBus, InjectedFaultsAreVisibleToADriver) {
  CardFaults f;
  f.bad_memory_offset = 0x9001;
  f.bad_memory_value = 0xEE;
  f.bridge_control_reads_zero = true;
  f.counters_stopped = true;
  device->card().set_faults(f);

  // The memory test goes through the block accessors, the converters do not.
  std::vector<ULONG> block(256, 0x11223344), back(256);
  WRITE_REGISTER_BUFFER_ULONG(reg(kWindowMemory, 0x9000), block.data(), 256);
  READ_REGISTER_BUFFER_ULONG(reg(kWindowMemory, 0x9000), back.data(), 256);
  // Offset 0x9001 is the second byte of the little-endian word at 0x9000, so 0x33 becomes 0xEE.
  EXPECT_EQ(back[0], 0x1122EE44u);
  EXPECT_EQ(ring(0x9000)[0], 0x11223344u);

  EXPECT_EQ(read(kWindowBridge, kBridgeControl), 0u);
  connect();
  start_analog();
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  advance_ms(20);
  // One ready indication and four ticks in 20 ms.
  EXPECT_EQ(claimed, 1 + 4);                            // ticks arrive
  EXPECT_EQ(read(kWindowFpga, kControlRegister), 0u);  // but nothing counts

  f = {};
  f.interrupt_line_dead = true;
  device->card().set_faults(f);
  advance_ms(20);
  // Four more ticks fell due in these 20 ms, and none was delivered.
  EXPECT_EQ(claimed, 5);
  EXPECT_TRUE(ready());  // the status is there; it never reaches the host

  f = {};
  f.fpga_never_ready = true;
  device->card().set_faults(f);
  load(make_bitstream_text(SpdifDirection::Play));
  advance_ms(100);
  EXPECT_FALSE(ready());
}


TEST_F(CardOnTheBus, ForeignDeviceOnTheSharedLineIsNotClaimed) {
  connect();
  start_analog();
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  // The card's own interrupt is served and its line low again before the second device joins.
  ASSERT_EQ(claimed, 1);

  // A second device on the card's vector, with a service routine of its own
  // that claims its interrupt and lowers its line.
  struct Foreign {
    std::unique_ptr<nt::InterruptLine> line;
    int claimed = 0;
    static BOOLEAN isr(PKINTERRUPT, PVOID context) {
      auto* self = static_cast<Foreign*>(context);
      if (!self->line->raised()) return FALSE;
      // The line is level sensitive: left high, it would have the routine called again.
      self->line->lower();
      ++self->claimed;
      return TRUE;
    }
  } foreign;
  // Made from the raw vector the card reported, which puts both devices on one line.
  foreign.line = kernel().interrupts().make_line(irq_vector);
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  const ULONG vector = HalGetInterruptVector(PCIBus, 0, irq_level, irq_vector, &irql, &affinity);
  KSPIN_LOCK foreign_lock = 0;
  KeInitializeSpinLock(&foreign_lock);
  PKINTERRUPT foreign_interrupt = nullptr;
  ASSERT_EQ(IoConnectInterrupt(&foreign_interrupt, &Foreign::isr, &foreign, &foreign_lock, vector, irql, irql,
                               LevelSensitive, TRUE, affinity, FALSE),
            STATUS_SUCCESS);

  const int calls = isr_calls;
  foreign.line->raise();
  // One millisecond is less than the 5 ms period, so no tick of the card can mix into the counts.
  advance_ms(1);
  EXPECT_EQ(foreign.claimed, 1);
  EXPECT_EQ(isr_calls, calls + 1);  // asked first, and declined
  EXPECT_EQ(claimed, 1);
  // The routine's context and lock are locals of this test, so it must be disconnected before they
  // go out of scope.
  IoDisconnectInterrupt(foreign_interrupt);
}


TEST_F(CardOnTheBus, AcknowledgeThatDoesNotClearIsAStormTheKernelReports) {
  CardFaults f;
  f.acknowledge_ignored = true;
  device->card().set_faults(f);
  connect();
  start_analog();
  write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  EXPECT_GE(take_breaches(nt::Rule::InterruptStorm), 1);
  // The status survives each acknowledge, so the routine finds it set and claims again on every
  // call.
  EXPECT_GT(claimed, 1);
  EXPECT_TRUE(device->card().interrupt_status());
  write(kWindowBridge, kBridgeIntCsr, 0);  // let the line drop before the kernel goes
}

}  // namespace
}  // namespace zel44::card::test
