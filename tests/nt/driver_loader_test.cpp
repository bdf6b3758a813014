// Loading and unloading a driver image through the loader.
#include <gtest/gtest.h>

#include "platform/nt/object_namespace.h"
#include "platform/nt/pool.h"
#include "platform/nt/registry.h"
#include "tests/nt/driver_fixture.h"

namespace nt_test {
namespace {

using nt_test_driver::kDosName;

class DriverLoaderTest : public DriverTest {
 protected:
  // Writes a value under the driver's Parameters key, read at its next entry.
  void set_parameter(const char16_t* name, ULONG value) {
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
  EXPECT_EQ(device->Flags & DO_DEVICE_INITIALIZING, 0u);
  EXPECT_EQ(kernel().drivers().driver_object(driver)->DeviceObject, device);
  HANDLE h = open();
  EXPECT_EQ(client->close(h), STATUS_SUCCESS);
}

TEST_F(DriverLoaderTest, UnloadRemovesTheDevicesAndIsRefusedWhileAHandleIsOpen) {
  HANDLE h = open();
  EXPECT_EQ(unload(), STATUS_CANNOT_DELETE);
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
  EXPECT_EQ(client->open(u"NtTestLate", &late), STATUS_NO_SUCH_DEVICE);
  client->close(h);
}

TEST_F(DriverLoaderTest, FailedEntryLeavesNothingAndIsNeverUnloaded) {
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  set_parameter(u"EntryStatus", static_cast<ULONG>(STATUS_DEVICE_DOES_NOT_EXIST));
  EXPECT_EQ(load(), STATUS_DEVICE_DOES_NOT_EXIST);
  EXPECT_EQ(kernel().names().device(u"NtTest"), nullptr);
  EXPECT_TRUE(kernel().names().links().empty());
  EXPECT_TRUE(kernel().pool().outstanding().empty());
}

TEST_F(DriverLoaderTest, FailedEntryThatLeavesItsDeviceIsReported) {
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  set_parameter(u"EntryStatus", static_cast<ULONG>(STATUS_NO_MEMORY));
  set_parameter(u"CleanUpOnFailure", 0);
  EXPECT_EQ(load(), STATUS_NO_MEMORY);
  std::string message;
  EXPECT_EQ(take_breaches(nt::Rule::ObjectsLeftAtUnload, &message), 1);
  EXPECT_NE(message.find("\\Device\\NtTest"), std::string::npos) << message;
  EXPECT_NE(message.find("\\DosDevices\\NtTest"), std::string::npos) << message;
}

TEST_F(DriverLoaderTest, DriverWithoutUnloadRoutineCannotBeUnloaded) {
  ASSERT_EQ(unload(), STATUS_SUCCESS);
  set_parameter(u"NoUnload", 1);
  ASSERT_EQ(load(), STATUS_SUCCESS);
  EXPECT_EQ(kernel().drivers().unload(driver), STATUS_INVALID_DEVICE_REQUEST);
  driver = nullptr;  // it stays loaded until the kernel goes
}

TEST_F(DriverLoaderTest, ImagesThatAreNoDriverAreRefused) {
  nt::DriverLoader::Driver* other = nullptr;
  EXPECT_EQ(kernel().drivers().load("/nonexistent/driver.so", u"\\Registry\\Machine\\X", &other),
            STATUS_DRIVER_UNABLE_TO_LOAD);
  EXPECT_NE(kernel().drivers().last_error().find("/nonexistent/driver.so"), std::string::npos);
  EXPECT_EQ(kernel().drivers().load(NT_LIBRARY_WITHOUT_ENTRY, u"\\Registry\\Machine\\X", &other),
            STATUS_DRIVER_UNABLE_TO_LOAD);
  EXPECT_NE(kernel().drivers().last_error().find("DriverEntry"), std::string::npos);
}

}  // namespace
}  // namespace nt_test
