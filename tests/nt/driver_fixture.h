#pragma once
// The kernel fixture with the tests' own driver loaded through the loader and
// a user process (the kernel client) to talk to it.
#include <string>

#include "platform/nt/driver_loader.h"
#include "platform/nt/kernel_client.h"
#include "tests/nt/kernel_fixture.h"
#include "tests/nt/test_driver/protocol.h"

namespace nt_test {

class DriverTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    client = std::make_unique<nt::KernelClient>();
    ASSERT_EQ(load(), STATUS_SUCCESS) << kernel().drivers().last_error();
  }

  void TearDown() override {
    if (driver != nullptr) {
      // Whatever a test left pending completes, so that every handle closes
      // and the driver unloads as it must.
      HANDLE h = nullptr;
      if (NT_SUCCESS(client->open(nt_test_driver::kDosName, &h))) {
        call(h, nt_test_driver::kCompleteAll);
        client->close(h);
      }
      client->terminate();
      EXPECT_EQ(unload(), STATUS_SUCCESS);
    }
    client.reset();
    KernelTest::TearDown();
  }

  NTSTATUS load() {
    const NTSTATUS status = kernel().drivers().load(NT_TEST_DRIVER, nt_test_driver::kServiceKey, &driver);
    if (!NT_SUCCESS(status)) driver = nullptr;
    return status;
  }

  NTSTATUS unload() {
    const NTSTATUS status = kernel().drivers().unload(driver);
    if (NT_SUCCESS(status)) driver = nullptr;
    return status;
  }

  // The driver's log of what reached it ("create pend cleanup ..."), and a fresh start.
  std::string log() {
    auto f = reinterpret_cast<const char* (*)()>(kernel().drivers().symbol(driver, "TestDriverLog"));
    return f();
  }
  void clear_log() {
    reinterpret_cast<void (*)()>(kernel().drivers().symbol(driver, "TestDriverClearLog"))();
  }

  HANDLE open() {
    HANDLE h = nullptr;
    EXPECT_EQ(client->open(nt_test_driver::kDosName, &h), STATUS_SUCCESS);
    return h;
  }

  // A synchronous request.
  std::shared_ptr<nt::IoRequest> call(HANDLE h, ULONG code, const void* in = nullptr, ULONG in_length = 0,
                                      void* out = nullptr, ULONG out_length = 0) {
    return client->device_io_control(h, code, in, in_length, out, out_length);
  }

  // An overlapped request that may pend; its event is made here.
  std::shared_ptr<nt::IoRequest> start(HANDLE h, ULONG code, const void* in = nullptr, ULONG in_length = 0,
                                       void* out = nullptr, ULONG out_length = 0,
                                       nt::KernelClient::ThreadId thread = 0) {
    HANDLE event = nullptr;
    client->create_event(u"", true, false, &event);
    auto request = client->device_io_control(h, code, in, in_length, out, out_length, event, thread);
    client->close(event);  // the request holds the event until it completes
    return request;
  }

  std::shared_ptr<nt::IoRequest> misbehave(HANDLE h, nt_test_driver::Misdeed what) {
    const ULONG code = what;
    return start(h, nt_test_driver::kMisbehave, &code, sizeof code);
  }

  std::unique_ptr<nt::KernelClient> client;
  nt::DriverLoader::Driver* driver = nullptr;
};

}  // namespace nt_test
