// The driver's image loaded as the service control manager loads it: the
// cards it finds, the devices, links and "Devices" lists it makes, the status
// of each card after its start, and what an unload leaves.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/nt/interrupts.h"
#include "platform/nt/object_namespace.h"
#include "platform/nt/pci_bus.h"
#include "shared/driver_status.h"
#include "shared/ioctl_codes.h"
#include "tests/frame/driver_machine.h"

namespace zel44::frame {
namespace {

using testing::card_key;
using testing::CardPlan;
using testing::DriverMachine;
using testing::kParametersKey;
using testing::MachineOptions;
using DeviceList = std::vector<std::pair<std::u16string, ULONG>>;

MachineOptions cards(int n) {
  MachineOptions options;
  options.cards.assign(static_cast<std::size_t>(n), CardPlan{});
  return options;
}

std::u16string numbered(const char16_t* prototype, int number) {
  std::u16string name(prototype);
  name += static_cast<char16_t>(u'0' + number / 100);
  name += static_cast<char16_t>(u'0' + number / 10 % 10);
  name += static_cast<char16_t>(u'0' + number % 10);
  return name;
}

// The "Devices" list of card n as the driver must make it: the card device,
// the analog inputs and outputs, the S/PDIF input and output.
DeviceList expected_card_devices(int n) {
  DeviceList list{{numbered(u"Zel44Crd", n), 0}};
  for (int i = 0; i < 4; ++i) list.emplace_back(numbered(u"Zel44WaveIn", 5 * n + i), 1);
  for (int i = 0; i < 4; ++i) list.emplace_back(numbered(u"Zel44WaveOut", 5 * n + i), 2);
  list.emplace_back(numbered(u"Zel44WaveIn", 5 * n + 4), 1);
  list.emplace_back(numbered(u"Zel44WaveOut", 5 * n + 4), 2);
  return list;
}

std::array<Status, 5> card_status(DriverMachine& m) {
  HANDLE control = m.open(u"Zel44Sys000");
  std::array<Status, 5> words;
  words.fill(0x5A5A5A5A);  // what the buffer held must not come back
  auto request = m.call(control, IOCTL_SYS_GET_CARD_STATUS, nullptr, 0, words.data(), sizeof words);
  EXPECT_EQ(request->status(), STATUS_SUCCESS);
  EXPECT_EQ(request->information(), sizeof(TDriverStatus));
  m.close(control);
  return words;
}

TEST(DriverLoading, OneCardGetsItsDevicesLinksAndListsInOrder) {
  DriverMachine m;
  ASSERT_EQ(m.load_status(), STATUS_SUCCESS);
  EXPECT_EQ(m.values(card_key(0) + u"\\Devices"), expected_card_devices(0));
  EXPECT_EQ(m.values(std::u16string(kParametersKey) + u"\\Devices"), (DeviceList{{u"Zel44Sys000", 0}}));
  for (const auto& [name, kind] : expected_card_devices(0)) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    PDEVICE_OBJECT device = m.kernel().names().device(name);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->DeviceType, kind == 0 ? FILE_DEVICE_SOUND : kind == 1 ? FILE_DEVICE_WAVE_IN : FILE_DEVICE_WAVE_OUT);
    EXPECT_NE(device->Flags & DO_DIRECT_IO, 0u);
    EXPECT_EQ(m.kernel().names().link_target(name), u"\\Device\\" + name);
  }
  EXPECT_EQ(m.kernel().names().link_target(u"Zel44Sys000"), u"\\Device\\Zel44Sys000");
  EXPECT_EQ(m.kernel().names().device(u"Zel44Crd001"), nullptr);
  EXPECT_EQ(card_status(m), (std::array<Status, 5>{0, STATUS_OK, 0, 0, 0}));
}

TEST(DriverLoading, TwoCardsAreNumberedAcrossBothCards) {
  DriverMachine m(cards(2));
  ASSERT_EQ(m.load_status(), STATUS_SUCCESS);
  EXPECT_EQ(m.values(card_key(0) + u"\\Devices"), expected_card_devices(0));
  EXPECT_EQ(m.values(card_key(1) + u"\\Devices"), expected_card_devices(1));
  EXPECT_EQ(card_status(m), (std::array<Status, 5>{0, STATUS_OK, STATUS_OK, 0, 0}));
}

TEST(DriverLoading, AFifthCardIsLeftAloneAndTheFourBeforeItRun) {
  DriverMachine m(cards(5));
  ASSERT_EQ(m.load_status(), STATUS_SUCCESS);
  EXPECT_EQ(m.values(card_key(3) + u"\\Devices"), expected_card_devices(3));
  EXPECT_FALSE(m.key_exists(card_key(4)));
  EXPECT_EQ(m.kernel().names().device(u"Zel44Crd004"), nullptr);
  EXPECT_EQ(card_status(m), (std::array<Status, 5>{0, STATUS_OK, STATUS_OK, STATUS_OK, STATUS_OK}));
}

TEST(DriverLoading, UnloadKeepsOnlyTheConfigurationKeys) {
  DriverMachine m(cards(2));
  ASSERT_EQ(m.load_status(), STATUS_SUCCESS);
  ASSERT_EQ(m.unload(), STATUS_SUCCESS);
  EXPECT_TRUE(m.kernel().names().links().empty());
  EXPECT_FALSE(m.key_exists(std::u16string(kParametersKey) + u"\\Devices"));
  for (int n = 0; n < 2; ++n) {
    EXPECT_TRUE(m.key_exists(card_key(n)));
    EXPECT_FALSE(m.key_exists(card_key(n) + u"\\Devices"));
    EXPECT_FALSE(m.values(card_key(n)).empty()) << "the configuration of an operational card is saved";
  }
  // And the driver loads again on what it left.
  ASSERT_EQ(m.load(), STATUS_SUCCESS);
  EXPECT_EQ(m.values(card_key(1) + u"\\Devices"), expected_card_devices(1));
}

TEST(DriverLoading, WithoutACardTheDriverDoesNotLoadAndLeavesOnlyItsParametersKey) {
  MachineOptions options;
  options.cards.clear();
  DriverMachine m(options);
  EXPECT_EQ(m.load_status(), STATUS_DEVICE_DOES_NOT_EXIST);
  EXPECT_TRUE(m.key_exists(kParametersKey));
  EXPECT_FALSE(m.key_exists(std::u16string(kParametersKey) + u"\\Devices"));
  EXPECT_FALSE(m.key_exists(card_key(0)));
  EXPECT_TRUE(m.kernel().names().links().empty());
}

TEST(DriverLoading, ResourceFailuresFailTheLoadAndLeaveNothing) {
  struct Case {
    const char* what;
    void (*inject)(nt::PciBus& bus);
    NTSTATUS status;
  };
  const Case cases[] = {
      {"assignment refused", [](nt::PciBus& bus) { bus.fail_resource_assignment(0, 3, STATUS_INSUFFICIENT_RESOURCES); },
       STATUS_INSUFFICIENT_RESOURCES},
      {"a window not translated", [](nt::PciBus& bus) { bus.fail_translation(0, 3, 1); }, STATUS_INVALID_ADDRESS},
      {"a window not mapped", [](nt::PciBus& bus) { bus.fail_mapping(0, 3, 2); }, STATUS_INVALID_ADDRESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverMachine m(MachineOptions{}, false);
    c.inject(m.kernel().pci());
    EXPECT_EQ(m.load(), c.status);
    EXPECT_TRUE(m.kernel().names().links().empty());
    EXPECT_EQ(m.kernel().names().device(u"Zel44Crd000"), nullptr);
  }
}

// Card-level faults end as the card statuses: a card that fails its start
// keeps its code and the cards behind it are not started; a card whose
// interrupt is not seen gets -26 and the cards behind it are not checked.
TEST(DriverLoading, FailingCardsReportTheirStatusesAndTheDriverStaysLoaded) {
  struct Case {
    const char* what;
    int card;
    void (*fault)(CardPlan& plan);
    std::array<Status, 2> statuses;
  };
  const Case cases[] = {
      {"first card's FPGA never ready", 0, [](CardPlan& p) { p.faults.fpga_never_ready = true; }, {ERR_FPGA, 0}},
      {"first card's memory bad", 0,
       [](CardPlan& p) {
         p.faults.bad_memory_offset = 0x1234;
         p.faults.bad_memory_value = 0x5A;
       },
       {ERR_CARD_MEMORY, 0}},
      {"first card's interrupt never arrives", 0, [](CardPlan& p) { p.faults.interrupt_line_dead = true; },
       {ERR_NO_INTERRUPT, STATUS_OK}},
      {"second card's interrupt never arrives", 1, [](CardPlan& p) { p.faults.interrupt_line_dead = true; },
       {STATUS_OK, ERR_NO_INTERRUPT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineOptions options = cards(2);
    c.fault(options.cards[static_cast<std::size_t>(c.card)]);
    DriverMachine m(options);
    ASSERT_EQ(m.load_status(), STATUS_SUCCESS);
    EXPECT_EQ(card_status(m), (std::array<Status, 5>{0, c.statuses[0], c.statuses[1], 0, 0}));
    EXPECT_EQ(m.values(card_key(1) + u"\\Devices"), expected_card_devices(1)) << "every card keeps its devices";
  }
}

TEST(DriverLoading, AnInterruptThatCannotBeConnectedGivesMinus25) {
  DriverMachine m(cards(2), false);
  m.kernel().interrupts().fail_next_connect(STATUS_INSUFFICIENT_RESOURCES);
  ASSERT_EQ(m.load(), STATUS_SUCCESS);
  EXPECT_EQ(card_status(m), (std::array<Status, 5>{0, ERR_IRQ_CONNECT, 0, 0, 0}));
}

// A card whose resource list does not describe the card the driver knows is
// refused before anything touches it: windows shorter than the registers the
// driver uses, or a second interrupt. The load fails and leaves nothing (the
// loader's checks fail the test on any device, link, interrupt or pool block
// left, and on any access outside a window). Windows of exactly the lengths
// the driver uses are enough.
TEST(DriverLoading, ACardWithShortWindowsOrTwoInterruptsIsRefusedCleanly) {
  constexpr std::uint32_t kMinimum[4] = {0x54, 0x20000, 0xE8, 8};
  struct Case {
    const char* what;
    int window;              // -1: none shortened
    std::uint32_t length;
    int extra_interrupts;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"bridge window short", 0, kMinimum[0] - 4, 0, STATUS_DEVICE_DOES_NOT_EXIST},
      {"card memory short", 1, kMinimum[1] - 4, 0, STATUS_DEVICE_DOES_NOT_EXIST},
      {"parameter port short", 2, kMinimum[2] - 4, 0, STATUS_DEVICE_DOES_NOT_EXIST},
      {"FPGA port short", 3, kMinimum[3] - 4, 0, STATUS_DEVICE_DOES_NOT_EXIST},
      {"two interrupts", -1, 0, 1, STATUS_DEVICE_DOES_NOT_EXIST},
      {"three interrupts", -1, 0, 2, STATUS_DEVICE_DOES_NOT_EXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int faulty = 0; faulty < 2; ++faulty) {
      SCOPED_TRACE(faulty == 0 ? "the only card" : "the second of two cards");
      MachineOptions options = cards(faulty + 1);
      card::CardDevice::ResourceFaults& faults = options.cards[static_cast<std::size_t>(faulty)].resource_faults;
      if (c.window >= 0) faults.window_lengths[c.window] = c.length;
      faults.extra_interrupts = c.extra_interrupts;
      DriverMachine m(options, false);
      EXPECT_EQ(m.load(), c.status);
      EXPECT_TRUE(m.kernel().names().links().empty());
      EXPECT_EQ(m.kernel().names().device(u"Zel44Crd000"), nullptr);
      EXPECT_TRUE(m.card(faulty).access_log().empty()) << "the refused card was never touched";
    }
  }

  MachineOptions exact;
  for (int w = 0; w < 4; ++w) exact.cards[0].resource_faults.window_lengths[w] = kMinimum[w];
  DriverMachine m(exact);
  ASSERT_EQ(m.load_status(), STATUS_SUCCESS);
  EXPECT_EQ(card_status(m), (std::array<Status, 5>{0, STATUS_OK, 0, 0, 0}));
}

}  // namespace
}  // namespace zel44::frame
