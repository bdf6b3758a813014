// The service functions the enable calls, in a client process, through the machine's
// service control manager. Every call opens and closes its own service handle.
#include <gtest/gtest.h>

#include "tests/wavedrv/life_cycle.h"

namespace wavedrv_test {
namespace {

constexpr const char* kInstall = "svc_install Zel44 1 Zel44 Sound System";

std::uint32_t open_service_handles(LibraryMachine& m) {
  for (const auto& s : m.control().services()) {
    if (s.name == "Zel44") return s.open_handles;
  }
  return 0;
}

std::size_t zel44_services(LibraryMachine& m) {
  std::size_t n = 0;
  for (const auto& s : m.control().services()) n += s.name == "Zel44" ? 1 : 0;
  return n;
}

MachineSetup kernel(Kernel k) {
  MachineSetup s;
  s.kernel = k;
  return s;
}

TEST(ServiceControlInstall, CreatesTheKernelServiceOnceWithItsParameters) {
  LibraryMachine m(kernel(Kernel::Zel44NoService));
  Client lib = m.library_client();
  EXPECT_EQ(lib.ok(kInstall), "1 1");
  auto dword = [&](const char* name) { return m.control().value(kServiceKey, name).value_or(RegistryValue{}).dword; };
  auto text = [&](const char* name) { return m.control().value(kServiceKey, name).value_or(RegistryValue{}).text; };
  EXPECT_EQ(dword("Type"), 1u);
  EXPECT_EQ(dword("Start"), 1u);
  EXPECT_EQ(dword("ErrorControl"), 1u);
  EXPECT_EQ(text("ImagePath"), "\\SystemRoot\\System32\\drivers\\Zel44.SYS");
  EXPECT_EQ(text("Group"), "Base");
  EXPECT_EQ(text("DisplayName"), "Zel44 Sound System");
  EXPECT_EQ(m.service_state(), 1u);  // created stopped
  EXPECT_EQ(lib.ok(kInstall), "1 1");
  EXPECT_EQ(zel44_services(m), 1u);
  EXPECT_EQ(open_service_handles(m), 0u);
  EXPECT_EQ(lib.exit(), 0);
}

TEST(ServiceControlInstall, WithoutCreateAMissingServiceStaysMissing) {
  LibraryMachine m(kernel(Kernel::Zel44NoService));
  Client lib = m.library_client();
  EXPECT_EQ(lib.ok("svc_install Zel44 0 Zel44 Sound System"), "0 1");
  EXPECT_FALSE(m.control().key_exists(kServiceKey));
  EXPECT_EQ(lib.exit(), 0);
}

TEST(ServiceControlInstall, AServiceOfAnotherTypeIsRefusedAndTheManagerHandleClosed) {
  MachineSetup s = kernel(Kernel::NoImageNoService);
  LibraryMachine m(s);
  m.control().set_value(kServiceKey, "Type", RegistryValue::Dword(0x10));  // a program's own process
  m.control().set_value(kServiceKey, "Start", RegistryValue::Dword(3));
  m.control().set_value(kServiceKey, "ImagePath", RegistryValue::String("\\SystemRoot\\System32\\Zel44.exe"));
  Client lib = m.library_client();
  EXPECT_EQ(lib.ok(kInstall), "0 0");
  EXPECT_EQ(m.control().value(kServiceKey, "Type").value_or(RegistryValue{}).dword, 0x10u);
  EXPECT_EQ(open_service_handles(m), 0u);
  EXPECT_EQ(lib.exit(), 0);
}

// Another program holds the service database lock: the install asks again every 100 ms
// of the machine's clock and goes on once it is released within the bound.
TEST(ServiceControlInstall, ALockHeldByAnotherProgramIsWaitedForWhileItIsReleasedWithinTheBound) {
  LibraryMachine m(kernel(Kernel::Zel44NoService));
  m.control().hold(true);
  Client holder = m.test_machine().client();
  holder.ok("scm m");
  holder.ok("lock l m");
  Client lib = m.library_client();
  const std::int64_t start = m.control().now();
  lib.send(kInstall);
  ASSERT_TRUE(m.has_timed_wait(lib, start + 100 * kMs));
  m.control().advance(1000 * kMs);
  ASSERT_TRUE(m.has_timed_wait(lib, start + 1100 * kMs));
  EXPECT_FALSE(m.control().key_exists(kServiceKey));
  holder.ok("unlock l");
  m.control().advance(100 * kMs);
  EXPECT_EQ(lib.answer(), "ok 1 1");
  EXPECT_TRUE(m.control().key_exists(kServiceKey));
  EXPECT_EQ(holder.exit(), 0);
  EXPECT_EQ(lib.exit(), 0);
}

// Held past 30 s of the machine's clock, the install gives up, and the enable that
// needed it answers 1 with nothing opened.
TEST(ServiceControlInstall, ALockHeldPastTheBoundGivesUpAndTheEnableOpensNothing) {
  LibraryMachine m(kernel(Kernel::Zel44NoService));
  m.control().hold(true);
  Client holder = m.test_machine().client();
  holder.ok("scm m");
  holder.ok("lock l m");
  Client lib = m.library_client();
  EXPECT_EQ(proc(lib, kDrvLoad), 1);
  const std::int64_t start = m.control().now();
  lib.send("proc 2 nil");  // DRV_ENABLE
  ASSERT_TRUE(m.has_timed_wait(lib, start + 100 * kMs));
  m.control().advance(29'900 * kMs);
  ASSERT_TRUE(m.has_timed_wait(lib, start + 30'000 * kMs));  // still asking
  m.control().advance(100 * kMs);
  EXPECT_EQ(lib.answer(), "ok 1");
  EXPECT_EQ(m.control().now(), start + 30'000 * kMs);
  EXPECT_FALSE(m.control().key_exists(kServiceKey));
  EXPECT_EQ(status_words(lib), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(-17), kUntouched, kUntouched,
                                                            kUntouched, kUntouched}));
  EXPECT_EQ(lib.ok("report_card 1 -30"), "0");  // no message-box thread either
  EXPECT_EQ(proc(lib, kDrvDisable), 1);
  EXPECT_EQ(holder.exit(), 0);
  EXPECT_EQ(lib.exit(), 0);
}

TEST(ServiceControlStart, AStoppedServiceStartsWithItsDevicesAndARunningOneCountsAsStarted) {
  LibraryMachine m(kernel(Kernel::Zel44Stopped));
  Client lib = m.library_client();
  lib.ok("svc_manager");
  EXPECT_EQ(lib.ok("svc_running"), "0");
  EXPECT_EQ(lib.ok("svc_start"), "1");
  EXPECT_EQ(m.service_state(), 4u);
  EXPECT_TRUE(m.control().key_exists(kDevicesKey));
  EXPECT_EQ(m.control().value_names(card_devices_key(0)).size(), 11u);
  EXPECT_EQ(lib.ok("svc_running"), "1");
  EXPECT_EQ(lib.ok("svc_start"), "1");  // running already
  EXPECT_EQ(open_service_handles(m), 0u);
  EXPECT_EQ(lib.exit(), 0);
}

TEST(ServiceControlStart, AServiceThatDoesNotExistIsNotStartedNorRunning) {
  LibraryMachine m(kernel(Kernel::Zel44NoService));
  Client lib = m.library_client();
  lib.ok("svc_manager");
  EXPECT_EQ(lib.ok("svc_start"), "0");
  EXPECT_EQ(lib.ok("svc_running"), "0");
  EXPECT_EQ(lib.exit(), 0);
}

TEST(ServiceControlStop, ARunningServiceStopsItsDevicesGoAndItsConfigurationStays) {
  LibraryMachine m;
  Client lib = m.library_client();
  lib.ok("svc_manager");
  EXPECT_EQ(lib.ok("svc_running"), "1");
  EXPECT_EQ(lib.ok("svc_stop"), "1");
  EXPECT_EQ(m.service_state(), 1u);
  EXPECT_FALSE(m.control().key_exists(kDevicesKey));
  EXPECT_FALSE(m.control().key_exists(card_devices_key(0)));
  EXPECT_TRUE(m.control().key_exists(std::string(kServiceKey) + "\\Parameters\\Card0"));
  EXPECT_FALSE(m.control().value_names(std::string(kServiceKey) + "\\Parameters\\Card0").empty());
  EXPECT_EQ(lib.ok("svc_running"), "0");
  EXPECT_EQ(lib.ok("svc_stop"), "1");  // stopped already
  EXPECT_EQ(open_service_handles(m), 0u);
  EXPECT_EQ(lib.exit(), 0);
}

TEST(ServiceControlStop, AServiceThatDoesNotExistCountsAsStoppedAndDeleted) {
  LibraryMachine m(kernel(Kernel::Zel44NoService));
  Client lib = m.library_client();
  lib.ok("svc_manager");
  EXPECT_EQ(lib.ok("svc_stop"), "1");
  EXPECT_EQ(lib.ok("svc_delete"), "1");
  EXPECT_EQ(lib.exit(), 0);
}

TEST(ServiceControlDelete, AStoppedServiceIsDeletedWithItsKey) {
  LibraryMachine m(kernel(Kernel::Zel44Stopped));
  Client lib = m.library_client();
  lib.ok("svc_manager");
  EXPECT_EQ(lib.ok("svc_delete"), "1");
  EXPECT_FALSE(m.control().key_exists(kServiceKey));
  EXPECT_EQ(lib.ok("svc_delete"), "1");  // gone already
  EXPECT_EQ(lib.exit(), 0);
}

}  // namespace
}  // namespace wavedrv_test
