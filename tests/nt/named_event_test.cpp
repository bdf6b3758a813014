// Named events in "\BaseNamedObjects": the kernel's IoCreateSynchronizationEvent
// and a user process's CreateEvent/OpenEvent reach the same objects.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/nt/driver_fixture.h"

namespace nt_test {
namespace {

using namespace nt_test_driver;

// Drives one event object from two sides, the driver through device calls on `device` and a user
// process through `client`, and checks that both reach the same object with one signal state and
// one lifetime. SetUp opens the device those calls go through, and TearDown closes it before the
// base fixture takes down what it runs on. The tests compare the address the driver reports with
// the one behind the process's handle, then set the event on one side and wait for it on the
// other.
class NamedEventTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    device = open();
  }
  void TearDown() override {
    client->close(device);
    DriverTest::TearDown();
  }

  // The driver creates or opens the event; returns the event object's address.
  PKEVENT driver_event(const std::u16string& name) {
    ULONGLONG address = 0;
    // The input length is in bytes and includes the terminating null: a 13-character name is
    // passed as 28 bytes.
    auto r = call(device, kCreateEvent, name.c_str(), static_cast<ULONG>((name.size() + 1) * 2), &address,
                  sizeof address);
    EXPECT_EQ(r->status(), STATUS_SUCCESS);
    return reinterpret_cast<PKEVENT>(address);
  }
  NTSTATUS driver_wait(ULONG ms) {
    NTSTATUS status = 0;
    call(device, kWaitEvent, &ms, sizeof ms, &status, sizeof status);
    return status;
  }

  HANDLE device = nullptr;
};

TEST_F(NamedEventTest, EventMadeByTheProcessIsTheOneTheDriverOpens) {
  HANDLE ready = nullptr;
  bool existed = true;
  ASSERT_EQ(client->create_event(u"usrEvRdyZel44", false, false, &ready, &existed), STATUS_SUCCESS);
  EXPECT_FALSE(existed);
  EXPECT_EQ(driver_event(u"USREVRDYZEL44"), client->event_object(ready));  // names match in any case
  EXPECT_EQ(driver_wait(0), STATUS_TIMEOUT);  // opened as it was: not signalled
  client->set_event(ready);
  EXPECT_EQ(driver_wait(0), STATUS_SUCCESS);
  EXPECT_EQ(driver_wait(0), STATUS_TIMEOUT);  // auto-reset by the satisfied wait
  call(device, kCloseEvent);
  client->close(ready);
}

TEST_F(NamedEventTest, EventTheKernelCreatesStartsSignalledAndReachesTheProcess) {
  PKEVENT kernel_event = driver_event(u"krnlEvZel44ABC");
  HANDLE opened = nullptr;
  ASSERT_EQ(client->open_event(u"krnlEvZel44ABC", &opened), STATUS_SUCCESS);
  EXPECT_EQ(client->event_object(opened), kernel_event);
  EXPECT_EQ(client->wait(opened, 0), STATUS_SUCCESS);  // created signalled
  // The satisfied wait used up the signal, so the next success has to come from the driver's set.
  EXPECT_EQ(client->wait(opened, 0), STATUS_TIMEOUT);
  call(device, kSetEvent);
  EXPECT_EQ(client->wait(opened, nt::from_ms(500)), STATUS_SUCCESS);
  client->close(opened);
  call(device, kCloseEvent);
}

TEST_F(NamedEventTest, NameGoesWithTheLastHandle) {
  driver_event(u"Transient");
  HANDLE opened = nullptr;
  ASSERT_EQ(client->open_event(u"Transient", &opened), STATUS_SUCCESS);
  call(device, kCloseEvent);
  HANDLE again = nullptr;
  EXPECT_EQ(client->open_event(u"Transient", &again), STATUS_SUCCESS);  // the process still holds one
  // Both handles must go before the last open, since `again` would also keep the name alive.
  client->close(again);
  client->close(opened);
  EXPECT_EQ(client->open_event(u"Transient", &again), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(NamedEventTest, TimedWaitOfAProcessAdvancesTheVirtualClock) {
  HANDLE event = nullptr;
  client->create_event(u"Idle", false, false, &event);
  EXPECT_EQ(client->wait(event, nt::from_ms(500)), STATUS_TIMEOUT);
  // This holds only while nothing earlier in the test moves the clock from zero.
  EXPECT_EQ(kernel().clock().now(), nt::from_ms(500));
  EXPECT_EQ(kernel().stats().real_waits, 0u);
  client->close(event);
}

}  // namespace
}  // namespace nt_test
