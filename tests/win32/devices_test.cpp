// Devices through the machine: the test process hosts the machine (with the kernel
// model's test driver as a service) and is one of its programs.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/machine/testkit/test_machine.h"
#include "tests/win32/test_driver_codes.h"

namespace {

using zel44::machine::testing::TestMachine;

class Devices : public ::testing::Test {
 protected:
  HANDLE open(bool overlapped) {
    HANDLE h = CreateFileA(test_driver::kDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(h, nullptr);
    return h;
  }
  bool call(HANDLE h, DWORD code, const void* in = nullptr, DWORD in_length = 0) {
    DWORD n = 0;
    return DeviceIoControl(h, code, const_cast<void*>(in), in_length, nullptr, 0, &n, nullptr) != FALSE;
  }
  // The test driver's named event "E" (its IoCreateSynchronizationEvent).
  void driver_event(HANDLE h) {
    const char16_t name[] = u"E";
    std::uint64_t address = 0;
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(h, test_driver::kCreateEvent, const_cast<char16_t*>(name), sizeof name, &address,
                                sizeof address, &n, nullptr));
  }
  std::string log() { return zel44::machine::testing::test_driver_log(m.directory()); }

  TestMachine m;
};

TEST_F(Devices, HandlesAreNeverNullAndClosingOneThatIsNotOpenFails) {
  HANDLE h = open(false);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CreateFileA("\\\\.\\NoSuchDevice", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileA("C:\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  // Lower case finds the device too (DOS links match without regard to case).
  HANDLE lower = CreateFileW(u"\\\\.\\nttest", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(lower, INVALID_HANDLE_VALUE);
  CloseHandle(lower);
}

TEST_F(Devices, WhatTheKernelWritesIntoAPendingDirectBufferIsThereWheneverAnEventItSetAfterwardsWakesTheProgram) {
  HANDLE device = open(true);
  HANDLE control = open(false);
  driver_event(control);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "E");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // the driver's event, by its name

  std::vector<std::uint8_t> buffer(64, 0xA5);  // the program's guard pattern
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_FALSE(DeviceIoControl(device, test_driver::kPendDirect, nullptr, 0, buffer.data(),
                               static_cast<DWORD>(buffer.size()), nullptr, &ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_FALSE(HasOverlappedIoCompleted(&ov));

  std::atomic<bool> woke{false};
  for (DWORD k = 1; k <= 5; ++k) {
    const DWORD pattern = 0x01020304u * k;
    // Another thread of the program waits on E; the driver writes, then sets E.
    std::uint32_t seen = 0;
    std::thread waiter([&] {
      EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
      std::memcpy(&seen, buffer.data(), sizeof seen);
      woke = true;
    });
    ASSERT_TRUE(call(control, test_driver::kWriteDirect, &pattern, sizeof pattern));
    ASSERT_TRUE(call(control, test_driver::kSetEvent));
    waiter.join();
    EXPECT_EQ(seen, pattern) << "round " << k;
    for (std::size_t i = 4; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i << " round " << k;
  }
  ASSERT_TRUE(call(control, test_driver::kCompleteDirect));
  DWORD n = 0;
  ASSERT_TRUE(GetOverlappedResult(device, &ov, &n, TRUE));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(ov.Internal, 0u);
  EXPECT_EQ(ov.InternalHigh, 4u);
  CloseHandle(ov.hEvent);
  CloseHandle(e);
  CloseHandle(control);
  CloseHandle(device);
}

TEST_F(Devices, TwoRequestsPendingOnOneOverlappedEachWriteItAndSetItsEventAtTheirCompletion) {
  HANDLE device = open(true);
  HANDLE control = open(false);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread first([&] {
    EXPECT_FALSE(DeviceIoControl(device, test_driver::kPend, nullptr, 0, nullptr, 0, nullptr, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Only this thread's request is cancelled.
    EXPECT_TRUE(CancelIo(device));
  });
  first.join();
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ov.Internal, 0xC0000120u);  // STATUS_CANCELLED
  EXPECT_FALSE(DeviceIoControl(device, test_driver::kPend, nullptr, 0, nullptr, 0, nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(ov.Internal, STATUS_PENDING);
  ASSERT_TRUE(call(control, test_driver::kCompleteAll));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ov.Internal, 0u);
  DWORD n = 99;
  EXPECT_TRUE(GetOverlappedResult(device, &ov, &n, FALSE));
  EXPECT_EQ(n, 0u);
  CloseHandle(ov.hEvent);
  CloseHandle(control);
  CloseHandle(device);
}

TEST_F(Devices, AThreadWokenByAnEventTheKernelSetAfterACompletionFindsTheRequestCompleted) {
  HANDLE device = open(true);
  HANDLE control = open(false);
  driver_event(control);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "E");
  OVERLAPPED ov{};  // no event of its own
  ASSERT_FALSE(DeviceIoControl(device, test_driver::kPend, nullptr, 0, nullptr, 0, nullptr, &ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  bool completed = false;
  ULONG_PTR status = 1;
  std::thread woken([&] {
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    completed = HasOverlappedIoCompleted(&ov);
    status = ov.Internal;
  });
  ASSERT_TRUE(call(control, test_driver::kCompleteAll));
  ASSERT_TRUE(call(control, test_driver::kSetEvent));
  woken.join();
  EXPECT_TRUE(completed);
  EXPECT_EQ(status, 0u);
  CloseHandle(e);
  CloseHandle(control);
  CloseHandle(device);
}

TEST_F(Devices, ARequestWithoutOverlappedOnAnOverlappedHandleReturnsOnceCompleted) {
  HANDLE device = open(true);
  HANDLE control = open(false);
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    EXPECT_TRUE(DeviceIoControl(device, test_driver::kPend, nullptr, 0, nullptr, 0, nullptr, nullptr));
    returned = true;
  });
  // The request reaches the driver and pends there; the call has not returned.
  while (log().find("pend") == std::string::npos) std::this_thread::yield();
  EXPECT_FALSE(returned.load());
  ASSERT_TRUE(call(control, test_driver::kCompleteAll));
  sender.join();
  EXPECT_TRUE(returned.load());
  CloseHandle(control);
  CloseHandle(device);
}

TEST_F(Devices, ABufferedRequestCopiesBackExactlyWhatItReturnedAndNothingWhenItFails) {
  HANDLE device = open(false);
  std::vector<std::uint8_t> out(16, 0x77);
  DWORD n = 99;
  test_driver::EchoInput in{12, 5};  // the driver writes 12 bytes but returns 5
  ASSERT_TRUE(DeviceIoControl(device, test_driver::kEcho, &in, sizeof in, out.data(), 16, &n, nullptr));
  EXPECT_EQ(n, 5u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(out[i], i < 5 ? 0x11 : 0x77) << i;
  out.assign(16, 0x77);
  // Too short an input: STATUS_INVALID_PARAMETER, and the output stays as it was.
  EXPECT_FALSE(DeviceIoControl(device, test_driver::kEcho, &in, 2, out.data(), 16, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0x77));
  // A code the driver does not know.
  EXPECT_FALSE(DeviceIoControl(device, test_driver::code(0x999), nullptr, 0, out.data(), 16, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0x77));
  // The two transfer methods the drivers use only.
  EXPECT_FALSE(DeviceIoControl(device, test_driver::code(0x903, METHOD_NEITHER), nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(DeviceIoControl(device, test_driver::code(0x903, METHOD_IN_DIRECT), nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  CloseHandle(device);
}

TEST_F(Devices, ADirectBufferTheProgramCannotWriteFailsBeforeAnythingIsSentAndAnEmptyOneReachesTheDriverBare) {
  HANDLE device = open(false);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  zel44::machine::testing::clear_test_driver_log(m.directory());
  const std::uint64_t before = m.control().processes().front().requests;
  DWORD n = 0;
  EXPECT_FALSE(DeviceIoControl(device, test_driver::kFillDirect, nullptr, 0, page, 4096, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
  EXPECT_EQ(m.control().processes().front().requests, before);
  EXPECT_EQ(log(), "");
  munmap(page, 4096);
  EXPECT_TRUE(DeviceIoControl(device, test_driver::kFillDirect, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(log(), "no mdl");
  std::vector<std::uint8_t> out(8, 0);
  EXPECT_TRUE(DeviceIoControl(device, test_driver::kFillDirect, nullptr, 0, out.data(), 8, &n, nullptr));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0x22));
  CloseHandle(device);
}

TEST_F(Devices, AThreadsEndCancelsItsPendingRequestsAndCancelIoOnlyTheCallersOwn) {
  HANDLE device = open(true);
  HANDLE control = open(false);
  OVERLAPPED mine{}, theirs{};
  std::thread other([&] {
    EXPECT_FALSE(DeviceIoControl(device, test_driver::kPend, nullptr, 0, nullptr, 0, nullptr, &theirs));
  });
  other.join();  // that thread has ended: its request is cancelled
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(device, &theirs, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  EXPECT_FALSE(DeviceIoControl(device, test_driver::kPend, nullptr, 0, nullptr, 0, nullptr, &mine));
  std::thread canceller([&] { EXPECT_TRUE(CancelIo(device)); });
  canceller.join();
  EXPECT_FALSE(HasOverlappedIoCompleted(&mine));  // another thread's CancelIo does not reach it
  EXPECT_TRUE(CancelIo(device));
  EXPECT_FALSE(GetOverlappedResult(device, &mine, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  CloseHandle(control);
  CloseHandle(device);
}

}  // namespace

namespace {

TEST_F(Devices, AProgramWithoutAMachineFailsWithAClearErrorAndIsToldOnceWhereItLooked) {
  zel44::machine::Program p = m.run(zel44::machine::testing::test_client_program(), {"--no-machine"},
                                    {{"ZEL44_MACHINE", "/tmp/zel44-no-machine-here"}}, true);
  std::string out;
  while (auto line = p.read_line()) out += *line + "\n";
  EXPECT_EQ(p.wait().value_or(-1), 0);
  EXPECT_NE(out.find("event (nil) 233"), std::string::npos) << out;  // ERROR_PIPE_NOT_CONNECTED
  EXPECT_NE(out.find("file 1 233"), std::string::npos) << out;
  EXPECT_NE(out.find("connected 0"), std::string::npos) << out;
  const std::string told = "no machine at /tmp/zel44-no-machine-here";
  ASSERT_NE(out.find(told), std::string::npos) << out;
  EXPECT_EQ(out.find(told, out.find(told) + 1), std::string::npos) << "told more than once:\n" << out;
}

}  // namespace
