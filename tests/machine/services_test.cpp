// The service control manager, every call from a client process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/machine/testkit/test_machine.h"

namespace zel44::machine::testing {
namespace {

constexpr const char* kZel44Key = "SYSTEM\\CurrentControlSet\\Services\\Zel44";
constexpr const char* kImage = "\\SystemRoot\\System32\\drivers\\Zel44.SYS";

// With the start value emptied the machine has no service entry for Zel44, so svc_create can
// succeed; with one there it would fail with 1073.
TestMachineOptions zel44_without_service() {
  TestMachineOptions o;
  o.zel44 = true;
  o.zel44_start.reset();
  return o;
}

// A kill only begins a process's end; the machine still has to notice it and release what the
// process held. This polls the process list up to 2000 times, 5 ms apart, so it takes at least 10
// seconds to report false.
bool gone(TestMachine& m, pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    bool found = false;
    for (const ProcessInfo& p : m.control().processes()) found = found || p.pid == static_cast<std::uint32_t>(pid);
    if (!found) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// An absent value reads as 0xDEAD (57005), so a check for 1 fails with a number that is easy to
// recognise.
std::uint32_t dword(TestMachine& m, const std::string& key, const std::string& name) {
  return m.control().value(key, name).value_or(RegistryValue::Dword(0xDEAD)).dword;
}

TEST(ServiceControl, CreateServiceWritesTheServiceKeyAndTheServiceStartsOutStopped) {
  TestMachine m(zel44_without_service());
  Client c = m.client();
  c.ok("scm m");
  c.ok(std::string("svc_create s m Zel44 ") + kImage);
  EXPECT_EQ(dword(m, kZel44Key, "Type"), 1u);
  // Start 1 is SERVICE_SYSTEM_START, a start at boot. Creating the service writes the key and
  // loads nothing, hence the stopped state below.
  EXPECT_EQ(dword(m, kZel44Key, "Start"), 1u);
  EXPECT_EQ(dword(m, kZel44Key, "ErrorControl"), 1u);
  EXPECT_EQ(m.control().value(kZel44Key, "ImagePath").value_or(RegistryValue{}).text, kImage);
  EXPECT_EQ(m.control().value(kZel44Key, "Group").value_or(RegistryValue{}).text, "Base");
  EXPECT_EQ(m.control().value(kZel44Key, "DisplayName").value_or(RegistryValue{}).text, "Zel44 Display");
  EXPECT_EQ(c.ok("svc_status s"), "1 1");  // SERVICE_KERNEL_DRIVER, SERVICE_STOPPED
  EXPECT_EQ(c.command(std::string("svc_create t m zel44 ") + kImage), "fail 1073");  // ERROR_SERVICE_EXISTS
  EXPECT_EQ(c.command("svc_open u m NoSuchService"), "fail 1060");
  c.ok("svc_open v m ZEL44");  // names without regard to case
  c.exit();
}

TEST(ServiceControl, StartServiceLoadsTheDriverSynchronouslyAndAStopUnloadsItSavingWhatItKeeps) {
  TestMachineOptions o;
  o.zel44 = true;
  o.zel44_start = 3;  // on demand
  TestMachine m(o);
  Client c = m.client();
  c.ok("scm m");
  c.ok("svc_open s m Zel44");
  c.ok("svc_start s");
  // When the call returns the devices, their links and the "Devices" lists exist.
  EXPECT_EQ(c.ok("svc_status s"), "1 4");
  EXPECT_TRUE(m.control().key_exists(std::string(kZel44Key) + "\\Parameters\\Devices"));
  EXPECT_TRUE(m.control().key_exists(std::string(kZel44Key) + "\\Parameters\\Card0\\Devices"));
  EXPECT_EQ(m.control().value_names(std::string(kZel44Key) + "\\Parameters\\Card0\\Devices").size(), 11u);
  c.ok("file d \\\\.\\Zel44Sys000 0");
  // The file must be closed before the stop: an open one would hold the driver, and svc_stop would
  // answer 3 (pending) instead of 1.
  c.ok("close d");
  EXPECT_EQ(c.command("svc_start s"), "fail 1056");  // ERROR_SERVICE_ALREADY_RUNNING
  // What the driver keeps is saved by its unload: a value changed behind its back is
  // written over again.
  m.control().set_value(std::string(kZel44Key) + "\\Parameters\\Card0", "MsgRate", RegistryValue::Dword(77));
  // A 1 here means the unload, with its save, is over when the call returns, so the registry can
  // be checked without waiting.
  EXPECT_EQ(c.ok("svc_stop s"), "1");  // SERVICE_STOPPED
  EXPECT_NE(dword(m, std::string(kZel44Key) + "\\Parameters\\Card0", "MsgRate"), 77u);
  EXPECT_FALSE(m.control().key_exists(std::string(kZel44Key) + "\\Parameters\\Devices"));
  EXPECT_FALSE(m.control().key_exists(std::string(kZel44Key) + "\\Parameters\\Card0\\Devices"));
  EXPECT_EQ(c.command("file d \\\\.\\Zel44Sys000 0"), "fail 2");
  EXPECT_EQ(c.command("svc_stop s"), "fail 1062");  // ERROR_SERVICE_NOT_ACTIVE
  EXPECT_EQ(c.ok("svc_status s"), "1 1");
  c.exit();
}

TEST(ServiceControl, AMissingImageOrAFailingEntryLeavesTheServiceStoppedWithNothingBehind) {
  TestMachineOptions o;
  o.test_driver_start = 3;
  TestMachine m(o);
  Client c = m.client();
  c.ok("scm m");
  // Creating a service does not require its image to exist; a missing one shows at the start.
  c.ok("svc_create s m Missing \\SystemRoot\\System32\\drivers\\Missing.SYS");
  EXPECT_EQ(c.command("svc_start s"), "fail 2");  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(c.ok("svc_status s"), "1 1");
  c.ok("svc_create o m Outside /usr/lib/anything.so");
  EXPECT_EQ(c.command("svc_start o"), "fail 2");  // only images under the Windows directory
  // The test driver's entry fails with the status its "EntryStatus" value names.
  m.control().set_value("SYSTEM\\CurrentControlSet\\Services\\NtTest\\Parameters", "EntryStatus",
                        RegistryValue::Dword(0xC000009A));  // STATUS_INSUFFICIENT_RESOURCES
  c.ok("svc_open t m NtTest");
  // 1450 is ERROR_NO_SYSTEM_RESOURCES, the Win32 error for STATUS_INSUFFICIENT_RESOURCES: the
  // entry's own status reaches the caller.
  EXPECT_EQ(c.command("svc_start t"), "fail 1450");
  EXPECT_EQ(c.ok("svc_status t"), "1 1");
  EXPECT_EQ(c.command("file d \\\\.\\NtTest 0"), "fail 2");
  EXPECT_EQ(m.control().kernel_counts().pool_blocks, 0u);
  // The value stays in the registry after the failed start, so it has to go back to 0 (success) or
  // the next start would fail the same way. Handle t remains usable after the failure.
  m.control().set_value("SYSTEM\\CurrentControlSet\\Services\\NtTest\\Parameters", "EntryStatus", RegistryValue::Dword(0));
  c.ok("svc_start t");  // relative image paths work too: the key names \SystemRoot
  c.ok("file d \\\\.\\NtTest 0");
  c.exit();
}

TEST(ServiceControl, AStopWhileAnotherProcessHoldsADeviceIsPendingUntilItsLastFileCloses) {
  TestMachineOptions o;
  o.zel44 = true;
  TestMachine m(o);  // Zel44 starts at boot (system start)
  Client holder = m.client();
  Client admin = m.client();
  holder.ok("file d \\\\.\\Zel44Sys000 0");
  admin.ok("scm m");
  admin.ok("svc_open s m Zel44");
  // 77 is a probe for the unload's save. It must still be there while the stop is pending and be
  // overwritten once the last file has closed, which tells the two moments apart.
  m.control().set_value(std::string(kZel44Key) + "\\Parameters\\Card0", "MsgRate", RegistryValue::Dword(77));
  EXPECT_EQ(admin.ok("svc_stop s"), "3");  // SERVICE_STOP_PENDING
  EXPECT_EQ(admin.ok("svc_status s"), "1 3");
  EXPECT_EQ(admin.command("file e \\\\.\\Zel44Sys000 0"), "fail 2");  // new opens refused
  // The held handle is still served: IOCTL_SYS_GET_VERSION.
  EXPECT_EQ(holder.ok("ioctl d 0x1DE000 - 2"), "2 0c02");
  // A service whose stop is pending still counts as running, so a start gets 1056.
  EXPECT_EQ(admin.command("svc_start s"), "fail 1056");
  EXPECT_EQ(dword(m, std::string(kZel44Key) + "\\Parameters\\Card0", "MsgRate"), 77u);
  holder.program().kill(SIGKILL);
  // gone() tells that the process has left the list, not that the driver has unloaded, so the
  // service state is polled after it as well.
  ASSERT_TRUE(gone(m, holder.pid()));
  // The unload, with its save, follows the close of the last file object.
  for (int i = 0; i < 2000 && admin.ok("svc_status s") != "1 1"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(admin.ok("svc_status s"), "1 1");
  EXPECT_NE(dword(m, std::string(kZel44Key) + "\\Parameters\\Card0", "MsgRate"), 77u);
  EXPECT_FALSE(m.control().key_exists(std::string(kZel44Key) + "\\Parameters\\Devices"));
  admin.exit();
}

TEST(ServiceControl, ADeletedServiceIsMarkedAndItsKeyGoesWithItsLastHandle) {
  TestMachineOptions o;
  o.test_driver_start = 3;
  TestMachine m(o);
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\NtTest";
  // A subkey with a value, so that the end of the test can show the deletion taking the tree below
  // the service key too.
  m.control().set_value(key + "\\Parameters", "Something", RegistryValue::Dword(1));
  Client a = m.client();
  Client b = m.client();
  a.ok("scm m");
  b.ok("scm m");
  a.ok("svc_open s m NtTest");
  b.ok("svc_open s m NtTest");
  a.ok("svc_delete s");
  EXPECT_EQ(a.command("svc_delete s"), "fail 1072");  // ERROR_SERVICE_MARKED_FOR_DELETE
  // The mark belongs to the service, not to a handle: b opened its handle before the delete and is
  // refused all the same. The create below gets 1072 and not 1073, though the key still exists.
  EXPECT_EQ(b.command("svc_start s"), "fail 1072");
  EXPECT_EQ(b.command("svc_create t m NtTest x.sys"), "fail 1072");
  a.ok("svc_close s");
  EXPECT_TRUE(m.control().key_exists(key));  // b still holds a handle
  // This closes the last service handle. Both clients still have the manager open as m, and that
  // does not keep the key.
  b.ok("svc_close s");
  EXPECT_FALSE(m.control().key_exists(key));
  EXPECT_FALSE(m.control().key_exists(key + "\\Parameters"));
  a.exit();
  b.exit();
}

TEST(ServiceControl, ADeletedRunningServiceGoesAfterItsStopAndLastHandle) {
  TestMachine m;  // NtTest runs
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\NtTest";
  Client a = m.client();
  a.ok("scm m");
  a.ok("svc_open s m NtTest");
  a.ok("svc_delete s");
  // Deleting marks the service and does not stop it. The key goes once the driver has stopped and
  // the last handle is closed; after the stop below s is still open, so the key is still there.
  EXPECT_EQ(a.ok("svc_status s"), "1 4");  // still running
  a.ok("svc_stop s");
  EXPECT_TRUE(m.control().key_exists(key));
  a.ok("svc_close s");
  EXPECT_FALSE(m.control().key_exists(key));
  a.exit();
}

TEST(ServiceControl, TheDatabaseLockOfOneProcessHoldsOffAnotherUntilItIsReleasedOrItsHolderEnds) {
  TestMachineOptions o;
  o.test_driver_start = 3;
  TestMachine m(o);
  Client a = m.client();
  Client b = m.client();
  a.ok("scm m");
  b.ok("scm m");
  a.ok("lock l m");
  EXPECT_EQ(b.command("lock l m"), "fail 1055");  // ERROR_SERVICE_DATABASE_LOCKED
  // The lock holds off another process's start and create, but not its open.
  b.ok("svc_open s m NtTest");
  EXPECT_EQ(b.command("svc_start s"), "fail 1055");
  EXPECT_EQ(b.command("svc_create t m Other x.sys"), "fail 1055");
  a.ok("svc_open s m NtTest");
  a.ok("svc_start s");  // the holder itself may
  a.ok("unlock l");
  b.ok("lock l m");
  EXPECT_EQ(a.command("lock l m"), "fail 1055");
  b.program().kill(SIGKILL);  // a holder that dies releases the lock
  // The lock is freed when the machine deals with the dead process, not by the kill itself, so a
  // asks for it after b has left the list.
  ASSERT_TRUE(gone(m, b.pid()));
  a.ok("lock l m");
  a.exit();
}

}  // namespace
}  // namespace zel44::machine::testing
