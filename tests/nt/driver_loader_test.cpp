// Loading and unloading a driver image through the loader.
#include <gtest/gtest.h>

#include <thread>

#include "platform/nt/object_namespace.h"
#include "platform/nt/pool.h"
#include "platform/nt/registry.h"
#include "platform/nt/work_queues.h"
#include "tests/nt/driver_fixture.h"

namespace nt_test {
namespace {

using nt_test_driver::kDosName;

// Loads, unloads and reloads the tests' driver and checks which devices, links and allocations
// remain and which status the caller gets. The base fixture has loaded the driver before a test
// body starts, so a test that needs a different entry unloads it, writes values with set_parameter
// and loads it again. The inherited driver pointer tells TearDown whether an unload is still due;
// a failed load or a successful unload leaves it null. A second fixture creates extra devices and
// links on the loaded driver's object and removes them before the base unloads it.
class DriverLoaderTest : public DriverTest {
 protected:
  // Writes a value under the driver's Parameters key, read at its next entry.
  void set_parameter(const char16_t* name, ULONG value) {
    // Has to succeed for a key that already exists too, since a test may set several parameters. A
    // failed ASSERT leaves just this helper, not the calling test.
    ASSERT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, nt_test_driver::kParametersKey), STATUS_SUCCESS);
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, nt_test_driver::kParametersKey, name, REG_DWORD, &value,
                                    sizeof value),
              STATUS_SUCCESS);
  }
};

TEST_F(DriverLoaderTest, EntryGetsTheServiceKeyAndItsDeviceIsReachableOnceItReturns) {
  EXPECT_EQ(log(), "entry");
  PDEVICE_OBJECT device = kernel().names().device(u"NtTest");
  ASSERT_NE(device, nullptr);
  // With the flag clear the device can be opened, as the open below shows; a device created after
  // entry is still refused.
  EXPECT_EQ(device->Flags & DO_DEVICE_INITIALIZING, 0u);
  EXPECT_EQ(kernel().drivers().driver_object(driver)->DeviceObject, device);
  HANDLE h = open();
  EXPECT_EQ(client->close(h), STATUS_SUCCESS);
}

TEST_F(DriverLoaderTest, UnloadRemovesTheDevicesAndIsRefusedWhileAHandleIsOpen) {
  HANDLE h = open();
  // The helper keeps the driver pointer on failure, so the same driver can be unloaded once the
  // handle is closed.
  EXPECT_EQ(unload(), STATUS_CANNOT_DELETE);
  // Read before the unload, because the log is fetched through a symbol of the loaded image.
  EXPECT_EQ(log(), "entry create");
  client->close(h);
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  EXPECT_EQ(kernel().names().device(u"NtTest"), nullptr);
  EXPECT_FALSE(kernel().names().link_target(u"NtTest").has_value());
  HANDLE again = nullptr;
  EXPECT_EQ(client->open(kDosName, &again), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(DriverLoaderTest, DeviceCreatedAfterEntryStaysClosedWhileInitialising) {
  HANDLE h = open();
  ASSERT_EQ(call(h, nt_test_driver::kCreateLateDevice)->status(), STATUS_SUCCESS);
  HANDLE late = nullptr;
  // The name exists but the device is not open for use yet; a missing name would give
  // STATUS_OBJECT_NAME_NOT_FOUND.
  EXPECT_EQ(client->open(u"NtTestLate", &late), STATUS_NO_SUCH_DEVICE);
  client->close(h);
}

TEST_F(DriverLoaderTest, FailedEntryLeavesNothingAndIsNeverUnloaded) {
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  set_parameter(u"EntryStatus", static_cast<ULONG>(STATUS_DEVICE_DOES_NOT_EXIST));
  // The entry's own status comes back unchanged. The driver pointer is then null, so TearDown does
  // not try to unload.
  EXPECT_EQ(load(), STATUS_DEVICE_DOES_NOT_EXIST);
  EXPECT_EQ(kernel().names().device(u"NtTest"), nullptr);
  EXPECT_TRUE(kernel().names().links().empty());
  EXPECT_TRUE(kernel().pool().outstanding().empty());
}

TEST_F(DriverLoaderTest, FailedEntryThatLeavesItsDeviceIsReported) {
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  set_parameter(u"EntryStatus", static_cast<ULONG>(STATUS_NO_MEMORY));
  // With this value at 0 the failing entry leaves its device and its link behind.
  set_parameter(u"CleanUpOnFailure", 0);
  EXPECT_EQ(load(), STATUS_NO_MEMORY);
  std::string message;
  // Both leftovers make one breach, whose message has to name each of them.
  EXPECT_EQ(take_breaches(nt::Rule::ObjectsLeftAtUnload, &message), 1);
  EXPECT_NE(message.find("\\Device\\NtTest"), std::string::npos) << message;
  EXPECT_NE(message.find("\\DosDevices\\NtTest"), std::string::npos) << message;
}

// A delayed work item queued before the unload: an unload that waits for it
// sees it run (on the virtual clock the delayed workers run in the unloading
// thread's own steps); one that does not wait leaves it queued, and the
// verifier reports it with the pool block it holds.
TEST_F(DriverLoaderTest, AnUnloadThatWaitsForItsDelayedWorkSeesItRun) {
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  set_parameter(u"UnloadWaits", 1);
  ASSERT_EQ(load(), STATUS_SUCCESS);
  HANDLE h = open();
  const ULONG ms = 20;
  ASSERT_EQ(call(h, nt_test_driver::kQueueSlowWork, &ms, sizeof ms)->status(), STATUS_SUCCESS);
  client->close(h);
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  EXPECT_EQ(kernel().work().pending(DelayedWorkQueue), 0u) << "the item ran during the unload's wait";
  EXPECT_TRUE(kernel().pool().outstanding().empty());
}

TEST_F(DriverLoaderTest, DelayedWorkLeftQueuedAtTheUnloadIsReported) {
  HANDLE h = open();
  const ULONG ms = 20;
  ASSERT_EQ(call(h, nt_test_driver::kQueueSlowWork, &ms, sizeof ms)->status(), STATUS_SUCCESS);
  client->close(h);
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  std::string message;
  EXPECT_EQ(take_breaches(nt::Rule::ObjectsLeftAtUnload, &message), 1);
  EXPECT_NE(message.find("a queued work item"), std::string::npos) << message;
  EXPECT_EQ(take_breaches(nt::Rule::PoolLeak), 1);
  // Its routine went with the image; the queue is dropped with the kernel.
}

TEST_F(DriverLoaderTest, DriverWithoutUnloadRoutineCannotBeUnloaded) {
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  set_parameter(u"NoUnload", 1);
  ASSERT_EQ(load(), STATUS_SUCCESS);
  EXPECT_EQ(kernel().drivers().unload(driver), STATUS_INVALID_DEVICE_REQUEST);
  // TearDown would otherwise expect an unload to succeed.
  driver = nullptr;  // it stays loaded until the kernel goes
}

TEST_F(DriverLoaderTest, ImagesThatAreNoDriverAreRefused) {
  // A separate pointer, so the fixture's own driver stays loaded and TearDown can still unload it.
  nt::DriverLoader::Driver* other = nullptr;
  EXPECT_EQ(kernel().drivers().load("/nonexistent/driver.so", u"\\Registry\\Machine\\X", &other),
            STATUS_DRIVER_UNABLE_TO_LOAD);
  EXPECT_NE(kernel().drivers().last_error().find("/nonexistent/driver.so"), std::string::npos);
  // This library exists but has no entry point, so the error names the missing symbol and not the
  // path.
  EXPECT_EQ(kernel().drivers().load(NT_LIBRARY_WITHOUT_ENTRY, u"\\Registry\\Machine\\X", &other),
            STATUS_DRIVER_UNABLE_TO_LOAD);
  EXPECT_NE(kernel().drivers().last_error().find("DriverEntry"), std::string::npos);
}

}  // namespace
}  // namespace nt_test

namespace nt_test {
namespace {

// IoCreateDevice and IoCreateSymbolicLink as a driver calls them, on the
// loaded driver's object.
class DeviceObjectTest : public DriverTest {
 protected:
  void TearDown() override {
    // Runs before the base TearDown, while the driver that owns these devices is still loaded.
    for (PDEVICE_OBJECT d : made) IoDeleteDevice(d);
    for (const char16_t* link : links) {
      UNICODE_STRING l = ustr(link);
      IoDeleteSymbolicLink(&l);
    }
    DriverTest::TearDown();
  }
  NTSTATUS create(const char16_t* name) {
    UNICODE_STRING n = ustr(name);
    PDEVICE_OBJECT device = nullptr;
    const NTSTATUS status =
        IoCreateDevice(kernel().drivers().driver_object(driver), 16, &n, FILE_DEVICE_SOUND, 0, FALSE, &device);
    // Recorded on success alone, so TearDown deletes exactly the devices that exist.
    if (NT_SUCCESS(status)) made.push_back(device);
    return status;
  }
  std::vector<PDEVICE_OBJECT> made;
  // Holds the pointers, not copies, so the strings must outlive the test body; literals do.
  std::vector<const char16_t*> links;
};

TEST_F(DeviceObjectTest, NewDevicesGoToTheHeadOfTheChainWithAZeroedExtension) {
  ASSERT_EQ(create(u"\\Device\\Zel44Crd000"), STATUS_SUCCESS);
  ASSERT_EQ(create(u"\\Device\\Zel44Sys000"), STATUS_SUCCESS);
  PDRIVER_OBJECT d = kernel().drivers().driver_object(driver);
  // The vector is in creation order and the chain is newest first, so made[1] is the head and
  // leads to made[0].
  EXPECT_EQ(d->DeviceObject, made[1]);
  EXPECT_EQ(made[1]->NextDevice, made[0]);
  EXPECT_EQ(made[0]->DeviceType, FILE_DEVICE_SOUND);
  EXPECT_NE(made[0]->Flags & DO_DEVICE_INITIALIZING, 0u);
  const auto* extension = static_cast<const std::uint8_t*>(made[0]->DeviceExtension);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(extension[i], 0) << i;
}

TEST_F(DeviceObjectTest, NameClashesAndInjectedFailuresAreReported) {
  ASSERT_EQ(create(u"\\Device\\Zel44WaveIn000"), STATUS_SUCCESS);
  // Differs from the first name in case alone, which is enough for a collision.
  EXPECT_EQ(create(u"\\device\\ZEL44WAVEIN000"), STATUS_OBJECT_NAME_COLLISION);
  // Keyed by the name without its directory and used up by one creation, so the retry succeeds.
  kernel().io().fail_create_device(u"Zel44WaveIn001", STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(create(u"\\Device\\Zel44WaveIn001"), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(create(u"\\Device\\Zel44WaveIn001"), STATUS_SUCCESS);  // once

  UNICODE_STRING link = ustr(u"\\DosDevices\\Zel44WaveIn000");
  UNICODE_STRING target = ustr(u"\\Device\\Zel44WaveIn000");
  ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
  links.push_back(u"\\DosDevices\\Zel44WaveIn000");
  // Collides even though the target is the same.
  EXPECT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_OBJECT_NAME_COLLISION);
  UNICODE_STRING missing = ustr(u"\\DosDevices\\Zel44WaveIn009");
  EXPECT_EQ(IoDeleteSymbolicLink(&missing), STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
}  // namespace nt_test

namespace nt_test {
namespace {

class RealClockDriverLoaderTest : public DriverTest {
 protected:
  RealClockDriverLoaderTest() { options.clock = nt::KernelOptions::ClockKind::Real; }
};

// On the real clock the delayed worker runs a driver's item in its own thread;
// an unload that does not wait for it ends while the item still runs in the
// image. The verifier reports that, and the loader keeps the image mapped until
// the item has left it (where the original system would run on in unmapped
// code).
TEST_F(RealClockDriverLoaderTest, AWorkItemStillRunningInTheImageAtTheUnloadIsReported) {
  HANDLE h = open();
  const ULONG ms = 200;
  ASSERT_EQ(call(h, nt_test_driver::kQueueSlowWork, &ms, sizeof ms)->status(), STATUS_SUCCESS);
  auto started = reinterpret_cast<LONG (*)()>(kernel().drivers().symbol(driver, "TestDriverSlowWorkStarted"));
  while (started() == 0) std::this_thread::yield();
  client->close(h);
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  std::string message;
  EXPECT_EQ(take_breaches(nt::Rule::ObjectsLeftAtUnload, &message), 1);
  EXPECT_NE(message.find("a work item still running in the image"), std::string::npos) << message;
  // The item freed its block before it left the image, after the check.
  take_breaches(nt::Rule::PoolLeak);
}

}  // namespace
}  // namespace nt_test
