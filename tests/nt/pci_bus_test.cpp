// The HAL over the PCI bus: configuration space, resource assignment,
// translation, mapping, and register accesses that reach the device.
#include <gtest/gtest.h>

#include "platform/nt/pool.h"
#include "tests/nt/kernel_fixture.h"
#include "tests/nt/test_device.h"

namespace nt_test {
namespace {

// Follows the route a driver takes to a PCI device: read configuration space, have resources
// assigned, translate each bus address, map it, and touch registers through the mapping. The
// fixture plugs a TestDevice into bus 0 as device 3; assign() fills the shared `list`, and
// map_all() builds on it to return the mapped windows in list order. The tests then compare what
// the accessors see with the device's own state, inject a failure at one stage, or provoke
// register breaches, which they must take before TearDown counts them as failures.
ULONG slot_number(unsigned device, unsigned function = 0) {
  // Starting from zero keeps the unused bits clear. The device number fills the low five bits and
  // the function the next three, so device 3, function 1 gives 3 + 32 = 35.
  PCI_SLOT_NUMBER s{};
  s.u.bits.DeviceNumber = device;
  s.u.bits.FunctionNumber = function;
  return s.u.AsULONG;
}

// What a driver keeps of a device it found: the mapped windows in order.
struct Mapped {
  // These point into `list` and are valid only until it is freed. Every descriptor is kept here
  // but only memory ones get a window, so the two indexes agree only as long as memory comes
  // first.
  std::vector<PCM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors;
  std::vector<volatile ULONG*> windows;
};

class PciBusTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    device = std::make_shared<TestDevice>();
    kernel().pci().plug(0, 3, device);
  }
  void TearDown() override {
    // The list belongs to the kernel's pool, so it has to be freed before the base TearDown
    // destroys that kernel.
    if (list != nullptr) ExFreePool(list);
    KernelTest::TearDown();
  }

  // The result goes into the shared `list`: a test that assigns twice must free the first list
  // itself, or its block is lost.
  NTSTATUS assign(unsigned bus = 0, unsigned dev = 3) {
    return HalAssignSlotResources(nullptr, nullptr, nullptr, nullptr, PCIBus, bus, slot_number(dev), &list);
  }

  Mapped map_all() {
    Mapped m;
    EXPECT_EQ(assign(), STATUS_SUCCESS);
    CM_PARTIAL_RESOURCE_LIST& partial = list->List[0].PartialResourceList;
    for (ULONG i = 0; i < partial.Count; ++i) {
      PCM_PARTIAL_RESOURCE_DESCRIPTOR d = &partial.PartialDescriptors[0] + i;
      m.descriptors.push_back(d);
      if (d->Type != CmResourceTypeMemory) continue;
      ULONG space = 0;
      PHYSICAL_ADDRESS translated{};
      EXPECT_TRUE(HalTranslateBusAddress(PCIBus, 0, d->u.Memory.Start, &space, &translated));
      m.windows.push_back(static_cast<volatile ULONG*>(MmMapIoSpace(translated, d->u.Memory.Length, MmNonCached)));
    }
    return m;
  }

  std::shared_ptr<TestDevice> device;
  PCM_RESOURCE_LIST list = nullptr;
};

// The return value tells the cases apart: 256 bytes for a device, 2 for an empty slot, where only
// the invalid vendor ID is given, and 0 for a missing bus. With a count of 2, buses 0 and 1 exist
// and bus 2 is the first that does not.
TEST_F(PciBusTest, BusDataTellsMissingBusesEmptySlotsAndDevicesApart) {
  kernel().pci().set_bus_count(2);
  struct Case {
    ULONG bus;
    ULONG slot;
    ULONG expected;
    USHORT vendor;
  } cases[] = {
      {0, slot_number(3), 256, TestDevice::kVendor},
      {0, slot_number(4), 2, PCI_INVALID_VENDORID},
      {0, slot_number(3, 1), 2, PCI_INVALID_VENDORID},  // single-function devices only
      {1, slot_number(0), 2, PCI_INVALID_VENDORID},
      {2, slot_number(0), 0, 0},  // the scan ends at a bus that does not exist
  };
  for (const Case& c : cases) {
    // A zeroed structure for each case keeps the vendor of an earlier case from passing for this
    // one's.
    PCI_COMMON_CONFIG config{};
    EXPECT_EQ(HalGetBusData(PCIConfiguration, c.bus, c.slot, &config, sizeof config), c.expected)
        << "bus " << c.bus << " slot " << c.slot;
    EXPECT_EQ(config.VendorID, c.vendor);
    if (c.expected == 256) {
      EXPECT_EQ(config.DeviceID, TestDevice::kDevice);
    }
  }
}

TEST_F(PciBusTest, AssignedResourcesComeInTheDevicesOrderAndBelongToTheCaller) {
  ASSERT_EQ(assign(), STATUS_SUCCESS);
  ASSERT_EQ(list->Count, 1u);
  const CM_PARTIAL_RESOURCE_LIST& partial = list->List[0].PartialResourceList;
  ASSERT_EQ(partial.Count, 4u);
  const CM_PARTIAL_RESOURCE_DESCRIPTOR* d = &partial.PartialDescriptors[0];
  EXPECT_EQ(d[0].Type, CmResourceTypeMemory);
  EXPECT_EQ(d[0].u.Memory.Length, TestDevice::kRegisterBytes);
  EXPECT_EQ(d[1].Type, CmResourceTypeMemory);
  EXPECT_EQ(d[1].u.Memory.Length, TestDevice::kMemoryBytes);
  EXPECT_EQ(d[2].Type, CmResourceTypePort);
  EXPECT_EQ(d[2].u.Port.Length, TestDevice::kPortBytes);
  EXPECT_EQ(d[3].Type, CmResourceTypeInterrupt);
  EXPECT_EQ(d[3].u.Interrupt.Vector, 9u);
  EXPECT_NE(d[0].u.Memory.Start.QuadPart, d[1].u.Memory.Start.QuadPart);
  // The list is pool the caller frees (TearDown does; a leak would show at unload).
  EXPECT_EQ(kernel().pool().total().blocks, 1u);
}

TEST_F(PciBusTest, InjectedAssignmentFailureIsReturnedAndNothingIsAllocated) {
  kernel().pci().fail_resource_assignment(0, 3, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(assign(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(list, nullptr);
  // Nothing is plugged in as device 5, so this failure needs no injection.
  EXPECT_EQ(assign(0, 5), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(kernel().pool().total().blocks, 0u);
}

TEST_F(PciBusTest, TranslationKeepsTheAddressSpaceAndRefusesTheWrongOne) {
  ASSERT_EQ(assign(), STATUS_SUCCESS);
  const CM_PARTIAL_RESOURCE_DESCRIPTOR* d = &list->List[0].PartialResourceList.PartialDescriptors[0];
  struct Case {
    std::size_t resource;
    ULONG space;
    BOOLEAN expected;
  } cases[] = {{0, 0, TRUE}, {2, 1, TRUE}, {0, 1, FALSE}, {2, 0, FALSE}};
  for (const Case& c : cases) {
    // The space is an in and out argument, so each case works on a copy. 0 asks for memory and 1
    // for ports: resource 0 is memory and resource 2 a port range, hence the refusal of {0, 1} and
    // {2, 0}.
    ULONG space = c.space;
    PHYSICAL_ADDRESS translated{};
    EXPECT_EQ(HalTranslateBusAddress(PCIBus, 0, d[c.resource].u.Generic.Start, &space, &translated), c.expected)
        << "resource " << c.resource << " space " << c.space;
    EXPECT_EQ(space, c.space);
    if (c.expected) {
      EXPECT_EQ(translated.QuadPart, d[c.resource].u.Generic.Start.QuadPart);
    }
  }
  // The last argument is the descriptor's index: 2 is the port range that translated in the loop
  // above.
  kernel().pci().fail_translation(0, 3, 2);
  ULONG space = 1;
  PHYSICAL_ADDRESS translated{};
  EXPECT_FALSE(HalTranslateBusAddress(PCIBus, 0, d[2].u.Port.Start, &space, &translated));
}

TEST_F(PciBusTest, PlainWindowMapsDirectlyAndRegisterAccessesReachTheDevice) {
  Mapped m = map_all();
  ASSERT_EQ(m.windows.size(), 2u);
  ASSERT_NE(m.windows[0], nullptr);
  // The window is the device's own memory, which is why the plain stores below reach it without an
  // accessor.
  EXPECT_EQ(reinterpret_cast<volatile std::uint8_t*>(m.windows[1]), device->memory());

  WRITE_REGISTER_ULONG(m.windows[0] + 2, 0xCAFE);  // scratch at 0x08
  EXPECT_EQ(READ_REGISTER_ULONG(m.windows[0] + 2), 0xCAFEu);

  // The memory test's path: a block written directly, read back through the device.
  for (ULONG i = 0; i < 16; ++i) m.windows[1][i] = 0x01010101u * i;
  ULONG back[16] = {};
  READ_REGISTER_BUFFER_ULONG(m.windows[1], back, 16);
  EXPECT_EQ(device->block_reads(), 1);
  for (ULONG i = 0; i < 16; ++i) EXPECT_EQ(back[i], 0x01010101u * i);

  // Byte 5 lies in word 1 (5 / 4) as its second-lowest byte (5 % 4 = 1), so 0x01010101 is read
  // back as 0x0101FE01.
  device->spoil_block_reads_at(5);
  READ_REGISTER_BUFFER_ULONG(m.windows[1], back, 16);
  EXPECT_EQ(back[1], 0x01010101u ^ 0x0000FF00u);
}

TEST_F(PciBusTest, InjectedMappingFailureGivesNoAddress) {
  kernel().pci().fail_mapping(0, 3, 1);
  ASSERT_EQ(assign(), STATUS_SUCCESS);
  const CM_PARTIAL_RESOURCE_DESCRIPTOR* d = &list->List[0].PartialResourceList.PartialDescriptors[0];
  EXPECT_NE(MmMapIoSpace(d[0].u.Memory.Start, d[0].u.Memory.Length, MmNonCached), nullptr);
  EXPECT_EQ(MmMapIoSpace(d[1].u.Memory.Start, d[1].u.Memory.Length, MmNonCached), nullptr);
  // The start is a good one; only the length, four bytes more than the window holds, makes the
  // request fail.
  PHYSICAL_ADDRESS beyond = d[0].u.Memory.Start;
  EXPECT_EQ(MmMapIoSpace(beyond, d[0].u.Memory.Length + 4, MmNonCached), nullptr);
}

TEST_F(PciBusTest, AccessesOutsideAWindowOrMisalignedFailTheTest) {
  Mapped m = map_all();
  auto* base = reinterpret_cast<volatile std::uint8_t*>(m.windows[0]);
  struct Case {
    volatile ULONG* address;
    const char* what;
  } cases[] = {
      {reinterpret_cast<volatile ULONG*>(base + 2), "misaligned"},
      {reinterpret_cast<volatile ULONG*>(base + TestDevice::kRegisterBytes), "past the window"},
      {reinterpret_cast<volatile ULONG*>(&list->Count), "not a device window"},
  };
  for (const Case& c : cases) {
    // A refused read gives all ones, and its breach is taken at once so that the next case counts
    // from zero.
    EXPECT_EQ(READ_REGISTER_ULONG(c.address), 0xFFFFFFFFu) << c.what;
    EXPECT_EQ(take_breaches(nt::Rule::RegisterOutsideWindow), 1) << c.what;
  }
  ULONG words[2] = {};
  // Starts at the window's last word: the first of the two words is inside and the second outside,
  // yet the block counts as one breach.
  READ_REGISTER_BUFFER_ULONG(m.windows[0] + TestDevice::kRegisterBytes / 4 - 1, words, 2);
  EXPECT_EQ(take_breaches(nt::Rule::RegisterOutsideWindow), 1);
}

TEST_F(PciBusTest, UnpluggedDeviceNoLongerAnswersItsWindow) {
  Mapped m = map_all();
  kernel().pci().unplug(0, 3);
  READ_REGISTER_ULONG(m.windows[0]);
  EXPECT_EQ(take_breaches(nt::Rule::RegisterOutsideWindow), 1);
  PCI_COMMON_CONFIG config{};
  EXPECT_EQ(HalGetBusData(PCIConfiguration, 0, slot_number(3), &config, sizeof config), 2u);
}

// A machine after a reboot may map its windows at the addresses of the last
// one; the accessors must reach the new device, never the old one.
TEST_F(PciBusTest, AfterARebootAccessesReachTheNewDevice) {
  Mapped m = map_all();
  WRITE_REGISTER_ULONG(m.windows[0] + 2, 1);
  EXPECT_EQ(READ_REGISTER_ULONG(m.windows[0] + 2), 1u);
  // The list has to go back to the old kernel's pool before reboot() destroys it, and the null
  // keeps TearDown from freeing it again should the second assignment fail.
  ExFreePool(list);
  list = nullptr;
  reboot();
  auto second = std::make_shared<TestDevice>();
  kernel().pci().plug(0, 3, second);
  Mapped n = map_all();
  WRITE_REGISTER_ULONG(n.windows[0] + 2, 2);
  EXPECT_EQ(READ_REGISTER_ULONG(n.windows[0] + 2), 2u);
  // The fixture's own reference keeps the first device alive past its kernel. Its scratch register
  // still holding 1 shows that the write of 2 did not go there.
  EXPECT_EQ(device->read_register(0, 8), 1u);
  EXPECT_EQ(second->read_register(0, 8), 2u);
}

}  // namespace
}  // namespace nt_test
