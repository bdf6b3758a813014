// Fault injection: each injectable call fails as chosen before anything reaches the
// machine, in this process and in a child through its environment; chosen
// DeviceIoControl answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>

#include "tests/machine/testkit/test_machine.h"
#include "tests/win32/test_driver_codes.h"

namespace {

using zel44::machine::testing::TestMachine;

// Arms faults with Zel44InjectFault and Zel44InjectIoctlAnswer, makes the matching Win32 calls and
// compares what the caller sees with this process's request count at the machine. An unchanged
// count shows that a call was stopped before it left the process. Handles are opened before faults
// are armed, so a failure can only come from the injection. TearDown clears whatever is still
// armed, so that one test's faults cannot reach the next. A child takes its faults as text from
// its environment instead and reports each result as a line.
class Faults : public ::testing::Test {
 protected:
  void TearDown() override { Zel44ClearFaults(); }
  // Finds this process in the machine's list by its process id and gives 0 when it is not listed.
  // Only differences between two readings matter to the tests.
  std::uint64_t requests() {
    for (const auto& p : m.control().processes()) {
      if (p.pid == GetCurrentProcessId()) return p.requests;
    }
    return 0;
  }
  TestMachine m;
};

// One injectable call. A null argument arms the fault for any call of the function, while a text
// restricts it to calls whose name, control code or message number matches.
struct Row {
  const char* function;
  const char* argument;
  std::function<bool()> call;  // true when the call failed as a failed call of it does
};

TEST_F(Faults, EachInjectableCallFailsWithTheChosenErrorAndNothingReachesTheMachine) {
  // These four objects must exist before the first fault is armed, since the rows use them as
  // valid handles. The check on the service covers the manager handle as well, because the service
  // is opened through it.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Zel44Fault");
  HANDLE file = CreateFileA(test_driver::kDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceA(scm, "NtTest", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  HKEY key = nullptr;
  // Several arguments differ in letter case from the call to show that names match without regard
  // to case. Numbers are given as text: device type 0x22 and function 0x903 give 0x22 << 16 |
  // 0x903 << 2 = 0x22240C, and WM_USER + 1 is 1024 + 1 = 1025.
  const std::vector<Row> rows = {
      {"GlobalAlloc", nullptr, [] { return GlobalAlloc(GPTR, 16) == nullptr; }},
      {"CreateEvent", "Zel44Other", [] { return CreateEventA(nullptr, FALSE, FALSE, "zel44other") == nullptr; }},
      {"OpenEvent", "Zel44Fault", [] { return OpenEventA(SYNCHRONIZE, FALSE, "Zel44Fault") == nullptr; }},
      {"CreateThread", nullptr, [] { return CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr) == nullptr; }},
      {"SetThreadPriority", nullptr, [] { return SetThreadPriority(GetCurrentThread(), 0) == FALSE; }},
      {"CreateFile", "\\\\.\\NtTest", [] { return CreateFileA("\\\\.\\nttest", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE; }},
      {"DeviceIoControl", "0x22240C", [&] { DWORD n; return DeviceIoControl(file, test_driver::kEcho, nullptr, 0, nullptr, 0, &n, nullptr) == FALSE; }},
      {"WaitForSingleObject", nullptr, [&] { return WaitForSingleObject(event, 0) == WAIT_FAILED; }},
      {"WaitForMultipleObjects", nullptr, [&] { return WaitForMultipleObjects(1, &event, FALSE, 0) == WAIT_FAILED; }},
      {"RegOpenKeyEx", "SOFTWARE", [&] { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &key) == 4321; }},
      {"RegCreateKeyEx", nullptr, [&] { return RegCreateKeyExA(HKEY_LOCAL_MACHINE, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 4321; }},
      {"OpenSCManager", nullptr, [] { return OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS) == nullptr; }},
      {"OpenService", "ntTEST", [&] { return OpenServiceA(scm, "NtTest", SERVICE_ALL_ACCESS) == nullptr; }},
      {"CreateService", "Other", [&] { return CreateServiceA(scm, "Other", "Other", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x.sys", nullptr, nullptr, nullptr, nullptr, nullptr) == nullptr; }},
      {"QueryServiceStatus", nullptr, [&] { SERVICE_STATUS s; return QueryServiceStatus(service, &s) == FALSE; }},
      {"StartService", nullptr, [&] { return StartServiceA(service, 0, nullptr) == FALSE; }},
      {"ControlService", nullptr, [&] { SERVICE_STATUS s; return ControlService(service, SERVICE_CONTROL_STOP, &s) == FALSE; }},
      {"DeleteService", nullptr, [&] { return DeleteService(service) == FALSE; }},
      {"LockServiceDatabase", nullptr, [&] { return LockServiceDatabase(scm) == nullptr; }},
      {"UnlockServiceDatabase", nullptr, [] { return UnlockServiceDatabase(reinterpret_cast<SC_LOCK>(8)) == FALSE; }},
      {"PostThreadMessage", "1025", [] { return PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 0, 0) == FALSE; }},
      {"MessageBox", "Zel44 Fehler", [] { return MessageBoxA(0, "text", "Zel44 Fehler", MB_OK) == 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    // With nth 1 the row's single call uses the fault up, so it cannot strike in a later row.
    ASSERT_TRUE(Zel44InjectFault(row.function, row.argument, 1, 4321));
    const std::uint64_t before = requests();
    // Wipes the 4321 left by the previous row, so the value checked below must have been set by
    // this call.
    SetLastError(0);
    EXPECT_TRUE(row.call());
    // The two registry calls return their error instead of setting the last error. Their rows have
    // already compared the result with 4321, so the constant stands in here and the check passes.
    EXPECT_EQ(row.function == std::string("RegOpenKeyEx") || row.function == std::string("RegCreateKeyEx") ? 4321u
                                                                                                            : GetLastError(),
              4321u);
    EXPECT_EQ(requests(), before);
  }
  EXPECT_FALSE(Zel44InjectFault("NoSuchCall", nullptr, 0, 1));
  // The n-th matching call only; every call with nth 0.
  Zel44ClearFaults();
  // With nth 2 the first call passes, the second fails and the third passes again.
  Zel44InjectFault("CreateEvent", nullptr, 2, 8);
  HANDLE first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr);
  HANDLE third = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(third, nullptr);
  // This fault is not used up by a call: both allocations fail, and it stays armed until TearDown.
  Zel44InjectFault("GlobalAlloc", nullptr, 0, 8);
  EXPECT_EQ(GlobalAlloc(GPTR, 1), nullptr);
  EXPECT_EQ(GlobalAlloc(GPTR, 1), nullptr);
  for (HANDLE h : {first, third, event, file}) CloseHandle(h);
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
}

// The last argument of Zel44InjectIoctlAnswer selects the mode: FALSE answers without sending the
// request, TRUE sends it and then lays the chosen bytes over the buffer.
TEST_F(Faults, AChosenAnswerReplacesTheRequestOrIsWrittenOverWhatTheKernelWrote) {
  HANDLE file = CreateFileA(test_driver::kDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  const std::uint8_t chosen[] = {0xC1, 0xC2};
  std::uint8_t out[8];
  std::memset(out, 0x77, sizeof out);
  // Two bytes at offset 3 make the reported length 3 + 2 = 5. The 0x77 filling shows that the
  // bytes in front of the offset stay as they were.
  ASSERT_TRUE(Zel44InjectIoctlAnswer(test_driver::kEcho, 1, 3, chosen, 2, FALSE));
  const std::uint64_t before = requests();
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(file, test_driver::kEcho, nullptr, 0, out, sizeof out, &n, nullptr));
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(out[2], 0x77);
  EXPECT_EQ(out[3], 0xC1);
  EXPECT_EQ(out[4], 0xC2);
  // Over the real answer: the request reaches the driver, which fills the buffer.
  ASSERT_TRUE(Zel44InjectIoctlAnswer(test_driver::kFillDirect, 1, 0, chosen, 2, TRUE));
  // The chosen bytes cover offsets 0 and 1 only, so the 0x22 at offset 2 is the driver's own and
  // shows that it really ran.
  EXPECT_TRUE(DeviceIoControl(file, test_driver::kFillDirect, nullptr, 0, out, sizeof out, &n, nullptr));
  EXPECT_EQ(requests(), before + 1);
  EXPECT_EQ(out[0], 0xC1);
  EXPECT_EQ(out[1], 0xC2);
  EXPECT_EQ(out[2], 0x22);
  // A pending request returns as it does, the chosen bytes written over its buffer.
  ASSERT_TRUE(Zel44InjectIoctlAnswer(test_driver::kPendDirect, 1, 6, chosen, 2, TRUE));
  OVERLAPPED ov{};
  // Refilled because the earlier answers are still in the buffer; byte 5 can then show that
  // nothing in front of offset 6 was written.
  std::memset(out, 0x77, sizeof out);
  EXPECT_FALSE(DeviceIoControl(file, test_driver::kPendDirect, nullptr, 0, out, sizeof out, nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(out[6], 0xC1);
  EXPECT_EQ(out[5], 0x77);
  // The pending request still refers to ov and out, which are locals, so it is cancelled while
  // both are in scope.
  EXPECT_TRUE(CancelIo(file));
  CloseHandle(file);
}

// Entries are separated by semicolons and carry key=value fields after the function name. The
// malformed last entry does not keep the others from working.
TEST_F(Faults, AChildTakesItsInjectionsFromItsEnvironment) {
  zel44::machine::testing::Client child = m.client(
      {{"ZEL44_FAULTS", "CreateEvent:arg=Doomed:error=1450;CreateFile:arg=\\\\.\\NtTest:nth=1:error=2;"
                        "DeviceIoControl:code=0x222400:error=31;RegOpenKeyEx:error=5;bogus:entry"}});
  EXPECT_EQ(child.command("event e Doomed 0 0"), "fail 1450");
  // The name differs from the entry's arg, so the fault for CreateEvent leaves this call alone.
  EXPECT_EQ(child.ok("event f Fine 0 0"), "0");
  EXPECT_EQ(child.command("file d \\\\.\\NtTest 0"), "fail 2");
  EXPECT_EQ(child.ok("file d \\\\.\\NtTest 0"), "");  // only the first
  // The device opened by the second attempt is used here. 0x222400 is function 0x900, a request
  // the driver would otherwise leave pending.
  EXPECT_EQ(child.command("ioctl d 0x222400 - 0"), "fail 31");
  EXPECT_EQ(child.command("reg_get SOFTWARE x"), "fail 5");
  child.exit();
}

}  // namespace
