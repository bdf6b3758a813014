// The card as a device of the kernel model: its identity and resources, and its
// place on the machine clock, where its interrupt ticks are events and the
// machine's deferred work (the interrupt routine) runs right after each.
#include "platform/card/card_device.h"

#include <atomic>
#include <thread>

#include "shared/card_identity.h"
#include "tests/card/card_test_helper.h"

namespace zel44::card::test {
namespace {

// Interrupt line that only remembers its level, so a test can look at what the device drives.
class FakeLine final : public nt::InterruptLine {
 public:
  void raise() override { raised_ = true; }
  void lower() override { raised_ = false; }
  bool raised() const override { return raised_; }
  ULONG raw_vector() const override { return CardDevice::kDefaultRawVector; }

 private:
  // Atomic because the device may drive the line from the thread that advances the clock while
  // another thread accesses registers.
  std::atomic<bool> raised_{false};
};

// The least a device needs to attach: a clock and a line. The clock is held by reference and must
// outlive the host.
class FakeHost final : public nt::DeviceHost {
 public:
  explicit FakeHost(nt::Clock& clock) : clock_(clock) {}
  nt::Clock& clock() override { return clock_; }
  nt::InterruptLine& interrupt_line() override { return line; }
  FakeLine line;

 private:
  nt::Clock& clock_;
};

TEST(CardDevice, PresentsItsIdentityAndResourcesInTheDriversOrder) {
  CardDevice device;
  const nt::PciConfigSpace cs = device.config_space();
  // Configuration space is little-endian: the low byte of each identifier comes first.
  EXPECT_EQ(cs[0] | cs[1] << 8, kPciVendorId);
  EXPECT_EQ(cs[2] | cs[3] << 8, kPciDeviceId);
  EXPECT_EQ(cs[0x3D], 1);  // interrupt pin

  const auto res = device.resources();
  ASSERT_EQ(res.size(), 6u);
  using Kind = nt::PciResource::Kind;
  // The order is part of the contract, since drivers number the windows by the order of the memory
  // resources.
  const std::uint32_t lengths[] = {0x80, 0x20000, 0x100, 0x10};
  for (std::size_t w = 0; w < 4; ++w) {
    EXPECT_EQ(res[w].kind, Kind::Memory);
    EXPECT_EQ(res[w].length, lengths[w]);
    // Sample memory alone is backed by plain memory; the other windows have none to offer and go
    // through the register calls.
    EXPECT_EQ(res[w].plain_memory != nullptr, w == kWindowMemory);
  }
  EXPECT_EQ(res[1].plain_memory, device.card().sample_memory());
  EXPECT_EQ(res[4].kind, Kind::Port);
  EXPECT_EQ(res[5].kind, Kind::Interrupt);
  EXPECT_EQ(res[5].raw_vector, CardDevice::kDefaultRawVector);
}

class DeviceOnVirtualClock : public ::testing::Test {
 protected:
  DeviceOnVirtualClock() : host(clock) { device.attach(host); }
  // Detaching here, before any member is destroyed, means the device lets go of a host and clock
  // that still exist.
  ~DeviceOnVirtualClock() override { device.detach(); }

  void write(unsigned w, std::uint32_t o, std::uint32_t v) { device.write_register(w, o, v); }
  std::uint32_t read(unsigned w, std::uint32_t o) { return device.read_register(w, o); }

  // Loads the play design and then sets the enables, so the pending ready indication raises the
  // line at the end. The data port is not read between bytes, as the driver does; the card
  // configures without it.
  void load_and_enable() {
    write(kWindowBridge, kBridgeControl, kBridgeControlResetValue | kLocalReset);
    write(kWindowBridge, kBridgeControl, kBridgeControlResetValue);
    for (char ch : make_bitstream_text(SpdifDirection::Play)) {
      if (ch == '0' || ch == '1') write(kWindowFpga, kConfigDataPort, ch == '1' ? kConfigBitOne : kConfigBitZero);
    }
    write(kWindowBridge, kBridgeIntCsr, kIntEnables);
  }

  // Declaration order matters: the host takes a reference to the clock, and the device is
  // destroyed first.
  nt::VirtualClock clock;
  FakeHost host;
  CardDevice device;
};

TEST_F(DeviceOnVirtualClock, InterruptRoutineRunsAfterEveryTickBeforeTheAdvanceReturns) {
  int claimed = 0;
  std::vector<nt::Nanoseconds> at;
  // The machine's deferred work: an interrupt routine on the asserted line.
  clock.set_step_hook([&] {
    while (host.line.raised()) {
      const std::uint32_t csr = read(kWindowBridge, kBridgeIntCsr);
      // Without this exit, a line that is high for no claimable reason would keep the loop going
      // forever.
      if (!(csr & kIntStatus) || (csr & kIntEnables) != kIntEnables) break;
      // No run bits are needed here, since the test counts interrupts and not frames.
      write(kWindowFpga, kControlRegister, kCtlAcknowledge);
      write(kWindowFpga, kControlRegister, 0);
      ++claimed;
      at.push_back(clock.now());
    }
  });
  load_and_enable();
  ASSERT_TRUE(host.line.raised());  // the ready indication
  clock.advance_by(0);               // delivered at once, as the kernel does
  EXPECT_EQ(claimed, 1);
  clock.advance_by(nt::from_ms(20));
  EXPECT_EQ(claimed, 1 + 4);
  // The hook runs at each tick's own time: 5, 10, 15 and 20 ms.
  EXPECT_EQ(at.back(), nt::from_ms(20));
  EXPECT_FALSE(host.line.raised());
}

TEST_F(DeviceOnVirtualClock, RegisterReadsSeeTheClocksTime) {
  load_and_enable();
  // With no sink the ticks reach no line, which leaves the counter as the only thing under test.
  device.card().set_interrupt_sink(nullptr);
  auto param = [&](std::uint8_t i, std::uint8_t v) {
    write(kWindowParamPort, 0, i * 0x01010101u);
    write(kWindowParamPort, 4, v * 0x01010101u);
  };
  param(kRegRateHigh, 48000 / 256);
  param(kRegRateLow, 48000 % 256);
  param(kRegEnables, 1);
  write(kWindowFpga, kControlRegister, kCtlAnalogPlayRun);
  clock.advance_by(nt::from_ms(10));
  // 10 ms at 48000 Hz are 480 frames, so the top byte, in steps of 8, reads 60.
  EXPECT_EQ(read(kWindowFpga, kControlRegister) >> 24, 480u / 8);
}

TEST_F(DeviceOnVirtualClock, AccessesFromAnotherThreadWhileTheClockAdvances) {
  load_and_enable();
  std::atomic<bool> stop{false};
  std::thread driver([&] {
    while (!stop) {
      const std::uint32_t csr = read(kWindowBridge, kBridgeIntCsr);
      // A tick may land between this read and the acknowledge, so the number of acknowledges
      // depends on thread timing and is not checked.
      if (csr & kIntStatus) {
        write(kWindowFpga, kControlRegister, kCtlAcknowledge | kCtlAnalogPlayRun);
        write(kWindowFpga, kControlRegister, kCtlAnalogPlayRun);
      }
      read(kWindowFpga, kControlRegister);
    }
  });
  // 200 steps of 500 us make 100 ms, which is 20 ticks at 5 ms however the accesses interleave.
  for (int i = 0; i < 200; ++i) clock.advance_by(nt::from_us(500));
  stop = true;
  // Joined before the count is read and before the fixture detaches the device.
  driver.join();
  EXPECT_EQ(device.card().interrupt_counts().ticks, 20u);
}

TEST(CardDevice, AttachesToTheRealClockAndLeavesIt) {
  nt::RealClock clock;
  FakeHost host(clock);
  CardDevice device;
  device.attach(host);
  // A configuration makes the timer's first tick the earliest event: the
  // listener wakes the pacing thread, which now runs beside these accesses.
  device.write_register(kWindowBridge, kBridgeControl, kBridgeControlResetValue | kLocalReset);
  device.write_register(kWindowBridge, kBridgeControl, kBridgeControlResetValue);
  for (char ch : make_bitstream_text(SpdifDirection::Record)) {
    if (ch == '0' || ch == '1') {
      device.write_register(kWindowFpga, kConfigDataPort, ch == '1' ? kConfigBitOne : kConfigBitZero);
    }
  }
  EXPECT_EQ(device.card().fpga_personality(), SpdifDirection::Record);
  // The value depends on real time and is ignored; the read is there to run beside the pacing
  // thread.
  device.read_register(kWindowFpga, kControlRegister);
  // Detached while the clock and host it uses are still in scope.
  device.detach();
}

}  // namespace
}  // namespace zel44::card::test
