// The registry: keys and values through the Zw calls and the Rtl helpers,
// volatile keys, and the hive that keeps persistent keys across reboots.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/nt/model/strings.h"
#include "tests/nt/kernel_fixture.h"
#include "tests/nt/registry_query.h"

namespace nt_test {
namespace {

// Covers the registry through the calls a driver makes: creating and opening keys, access rights,
// value order, deletion and table queries, then what a hive file keeps of them. RegistryTest
// creates the service key for each test, and its helpers wrap the Zw calls so that a test names
// only the path, access and options it varies. HiveTest sets a hive path in its constructor,
// before SetUp builds the kernel, so reboot() starts again on the same file and a test can compare
// what was kept with what was lost. The last test has a second process write the hive and kills it
// midway.
constexpr const char16_t* kService = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Zel44";

class RegistryTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The base SetUp has to come first, as the call needs a running kernel. reboot() does not
    // repeat this step, so after a reboot the key is there only if the hive kept it.
    ASSERT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, kService), STATUS_SUCCESS);
  }

  // A null root makes the path absolute; otherwise it is relative to that key. The defaults ask
  // for a persistent key with full access. The counted string points at the caller's text, which
  // has to last only for the call.
  NTSTATUS create(HANDLE root, const char16_t* path, HANDLE* key, ULONG create_options = REG_OPTION_NON_VOLATILE,
                  ULONG* disposition = nullptr, ACCESS_MASK access = KEY_ALL_ACCESS) {
    UNICODE_STRING name = ustr(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, root, nullptr);
    return ZwCreateKey(key, access, &attributes, 0, nullptr, create_options, disposition);
  }
  NTSTATUS open(HANDLE root, const char16_t* path, HANDLE* key, ACCESS_MASK access = KEY_ALL_ACCESS) {
    UNICODE_STRING name = ustr(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, root, nullptr);
    return ZwOpenKey(key, access, &attributes);
  }
  NTSTATUS set_dword(HANDLE key, const char16_t* name, ULONG value) {
    UNICODE_STRING n = ustr(name);
    return ZwSetValueKey(key, &n, 0, REG_DWORD, &value, sizeof value);
  }
  // The value names of a key in enumeration order.
  std::vector<std::u16string> value_names(HANDLE key) {
    std::vector<std::u16string> names;
    for (ULONG i = 0;; ++i) {
      // Aligned because the bytes are read in place as a structure.
      alignas(8) std::uint8_t buffer[512];
      ULONG length = 0;
      const NTSTATUS status = ZwEnumerateValueKey(key, i, KeyValueBasicInformation, buffer, sizeof buffer, &length);
      if (status == STATUS_NO_MORE_ENTRIES) break;
      EXPECT_EQ(status, STATUS_SUCCESS);
      auto* info = reinterpret_cast<KEY_VALUE_BASIC_INFORMATION*>(buffer);
      // NameLength is in bytes and the name has no terminator, so the count is passed explicitly:
      // 22 bytes make 11 characters.
      names.emplace_back(info->Name, info->NameLength / 2);
    }
    return names;
  }
  ULONG read_dword(const char16_t* path, const char16_t* name, ULONG fallback) {
    // The fallback sits in the cell before the query, and query_dword names that same cell as the
    // default, so it comes back unchanged when the key or value is missing.
    ULONG value = fallback;
    EXPECT_EQ(query_dword(path, name, value), STATUS_SUCCESS);
    return value;
  }
};

TEST_F(RegistryTest, CreateMakesTheLastComponentOnlyAndOpensWhatExists) {
  HANDLE key = nullptr;
  ULONG disposition = 0;
  // A missing parent is a path error, unlike the missing last component further down, which is a
  // name error.
  EXPECT_EQ(create(nullptr, u"\\Registry\\Machine\\Nowhere\\Card0", &key), STATUS_OBJECT_PATH_NOT_FOUND);
  ASSERT_EQ(create(nullptr, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Zel44\\Parameters", &key,
                   REG_OPTION_NON_VOLATILE, &disposition),
            STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
  ZwClose(key);
  // The same path in other letter case must find the key made above. Both calls succeed, so only
  // the disposition tells opening from creating.
  ASSERT_EQ(create(nullptr, u"\\REGISTRY\\machine\\system\\currentcontrolset\\SERVICES\\zel44\\PARAMETERS", &key,
                   REG_OPTION_NON_VOLATILE, &disposition),
            STATUS_SUCCESS);
  EXPECT_EQ(disposition, static_cast<ULONG>(REG_OPENED_EXISTING_KEY));
  ZwClose(key);
  EXPECT_EQ(open(nullptr, u"\\Registry\\Machine\\Missing", &key), STATUS_OBJECT_NAME_NOT_FOUND);
  HANDLE service = nullptr;
  ASSERT_EQ(open(nullptr, kService, &service), STATUS_SUCCESS);
  ASSERT_EQ(open(service, u"", &key), STATUS_SUCCESS);  // an empty name relative to a key is the key
  EXPECT_EQ(set_dword(key, u"Start", 1), STATUS_SUCCESS);
  // The value was set through `key` and is read through `service`, which shows that both handles
  // lead to one key.
  EXPECT_EQ(value_names(service), std::vector<std::u16string>{u"Start"});
  ZwClose(key);
  ZwClose(service);
}

TEST_F(RegistryTest, ValuesEnumerateInTheOrderTheyWereFirstSet) {
  HANDLE key = nullptr;
  ASSERT_EQ(open(nullptr, kService, &key), STATUS_SUCCESS);
  for (const char16_t* name : {u"Zel44WaveOut004", u"Zel44Crd000", u"Zel44WaveIn002"}) set_dword(key, name, 1);
  set_dword(key, u"ZEL44CRD000", 0);  // the same value, in another case: keeps its place
  // Setting a value again replaces the stored spelling of its name but not its position.
  EXPECT_EQ(value_names(key), (std::vector<std::u16string>{u"Zel44WaveOut004", u"ZEL44CRD000", u"Zel44WaveIn002"}));
  ZwClose(key);
}

TEST_F(RegistryTest, InformationQueriesTellTooSmallFromPartlyFitting) {
  HANDLE key = nullptr;
  ASSERT_EQ(open(nullptr, kService, &key), STATUS_SUCCESS);
  set_dword(key, u"Zel44Sys000", 0);
  const ULONG fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
  // The name has 11 characters, hence 22 bytes. With no room for the fixed part the buffer is too
  // small; with room for that part alone the query overflows; and the full size is reported each
  // time, so a caller can allocate it and ask again.
  const ULONG full = fixed + 22;
  struct Case {
    ULONG length;
    NTSTATUS expected;
  } cases[] = {{0, STATUS_BUFFER_TOO_SMALL}, {fixed, STATUS_BUFFER_OVERFLOW}, {full, STATUS_SUCCESS}};
  for (const Case& c : cases) {
    alignas(8) std::uint8_t buffer[64] = {};
    ULONG result = 0;
    EXPECT_EQ(ZwEnumerateValueKey(key, 0, KeyValueBasicInformation, buffer, c.length, &result), c.expected)
        << c.length;
    EXPECT_EQ(result, full);
  }
  ULONG result = 0;
  // The index is judged before the buffer: even with no buffer at all, the end is reported as such
  // and not as a buffer that is too small. Callers that loop until this status depend on it.
  EXPECT_EQ(ZwEnumerateValueKey(key, 1, KeyValueBasicInformation, nullptr, 0, &result), STATUS_NO_MORE_ENTRIES);
  ZwClose(key);
}

TEST_F(RegistryTest, VolatileKeysTakeOnlyVolatileChildren) {
  HANDLE devices = nullptr;
  ULONG disposition = 0;
  HANDLE service = nullptr;
  ASSERT_EQ(open(nullptr, kService, &service), STATUS_SUCCESS);
  ASSERT_EQ(create(service, u"Devices", &devices, REG_OPTION_VOLATILE, &disposition), STATUS_SUCCESS);
  HANDLE child = nullptr;
  // The default options ask for a persistent key, which would lose its parent at the next reboot.
  EXPECT_EQ(create(devices, u"Persistent", &child), STATUS_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(create(devices, u"Volatile", &child, REG_OPTION_VOLATILE), STATUS_SUCCESS);
  ZwClose(child);
  ZwClose(devices);
  ZwClose(service);
}

TEST_F(RegistryTest, HandleAllowsOnlyWhatItWasOpenedFor) {
  HANDLE parent = nullptr;
  // This right covers making subkeys only, so setting a value through the same handle is refused.
  ASSERT_EQ(open(nullptr, kService, &parent, KEY_CREATE_SUB_KEY), STATUS_SUCCESS);
  EXPECT_EQ(set_dword(parent, u"X", 1), STATUS_ACCESS_DENIED);
  HANDLE child = nullptr;
  EXPECT_EQ(create(parent, u"Devices", &child, REG_OPTION_VOLATILE), STATUS_SUCCESS);
  // Rights belong to the handle, not to the parent it came from: `child` asked for full access in
  // its own create call, so it may set values although `parent` may not.
  EXPECT_EQ(set_dword(child, u"Zel44Sys000", 0), STATUS_SUCCESS);
  HANDLE reader = nullptr;
  ASSERT_EQ(open(nullptr, kService, &reader, KEY_READ), STATUS_SUCCESS);
  HANDLE denied = nullptr;
  EXPECT_EQ(create(reader, u"Other", &denied), STATUS_ACCESS_DENIED);
  for (HANDLE h : {parent, child, reader}) ZwClose(h);
  // The loop has already closed this handle, and nothing was opened since, so its value cannot
  // have been given out again.
  EXPECT_EQ(ZwClose(reader), STATUS_INVALID_HANDLE);
}

TEST_F(RegistryTest, KeyWithSubkeysCannotBeDeletedAndADeletedKeyRefusesWork) {
  HANDLE service = nullptr;
  ASSERT_EQ(open(nullptr, kService, &service), STATUS_SUCCESS);
  HANDLE devices = nullptr;
  ASSERT_EQ(create(service, u"Devices", &devices, REG_OPTION_VOLATILE), STATUS_SUCCESS);
  HANDLE inner = nullptr;
  ASSERT_EQ(create(devices, u"Inner", &inner, REG_OPTION_VOLATILE), STATUS_SUCCESS);
  // Deletion has to go from the inside out: `devices` is refused while `inner` exists and accepted
  // right after `inner` is deleted.
  EXPECT_EQ(ZwDeleteKey(devices), STATUS_CANNOT_DELETE);
  EXPECT_EQ(ZwDeleteKey(inner), STATUS_SUCCESS);
  EXPECT_EQ(ZwDeleteKey(devices), STATUS_SUCCESS);
  // The handle outlives its key. It is still a valid handle, so the error names the deleted key,
  // and it still has to be closed below.
  EXPECT_EQ(set_dword(devices, u"Late", 1), STATUS_KEY_DELETED);
  HANDLE gone = nullptr;
  EXPECT_EQ(open(service, u"Devices", &gone), STATUS_OBJECT_NAME_NOT_FOUND);
  for (HANDLE h : {service, devices, inner}) ZwClose(h);
}

TEST_F(RegistryTest, DirectDwordQueryKeepsTheDefaultForWhatIsMissing) {
  const std::u16string card = std::u16string(kService) + u"\\Parameters\\Card0";
  ASSERT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, card.c_str()), STATUS_SUCCESS);  // makes Parameters too
  ULONG value = 7;
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, card.c_str(), u"MsgRate", REG_DWORD, &value, 4),
            STATUS_SUCCESS);
  EXPECT_EQ(read_dword(card.c_str(), u"msgrate", 99), 7u);
  EXPECT_EQ(read_dword(card.c_str(), u"Absent", 99), 99u);
  EXPECT_EQ(read_dword(u"\\Registry\\Machine\\NoSuchKey", u"MsgRate", 5), 5u);  // optional key
  // A write has no optional form: the missing key is an error, and it is not created on the way.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\NoSuchKey", u"V", REG_DWORD, &value,
                                  4),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryTest, RequiredOrUnoptionalQueriesReportWhatIsMissing) {
  ULONG value = 0;
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
  table[0].Name = u"Absent";
  table[0].EntryContext = &value;
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kService, table, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
  // Without the required flag the absent value would be forgiven, but the path is not marked
  // optional, so the missing key itself is the error.
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\NoSuchKey", table, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

// What a routine entry sees: the stored type and length, so that a caller can
// take anything but a 4-byte REG_DWORD as missing.
struct Seen {
  ULONG type = 0;
  ULONG length = 0;
};

// Records what it is given through the entry's context, without looking at the data. Returning
// success lets the query go on to the next table entry.
NTSTATUS note_value(PWSTR, ULONG type, PVOID, ULONG length, PVOID, PVOID entry_context) {
  auto* seen = static_cast<Seen*>(entry_context);
  seen->type = type;
  seen->length = length;
  return STATUS_SUCCESS;
}

TEST_F(RegistryTest, StringsGoIntoACountedStringAndRoutinesSeeTypeAndLength) {
  const char16_t text[] = u"Zel44dp.rbt";
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kService, u"Bitstream", REG_SZ,
                                  const_cast<char16_t*>(text), sizeof text),
            STATUS_SUCCESS);
  WCHAR buffer[32];
  // The length starts at 0 and the maximum is 64 bytes. As the buffer pointer is set, the query
  // fills this buffer instead of allocating one.
  UNICODE_STRING s{0, sizeof buffer, buffer};
  Seen seen;
  // Two entries read the same value in two ways, and the third stays zeroed because an entry
  // without routine and name ends the table.
  RTL_QUERY_REGISTRY_TABLE table[3] = {};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = u"Bitstream";
  table[0].EntryContext = &s;
  table[1].QueryRoutine = note_value;
  table[1].Name = u"Bitstream";
  table[1].EntryContext = &seen;
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kService, table, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(s.Buffer, s.Length / 2), u"Zel44dp.rbt");
  EXPECT_EQ(seen.type, REG_SZ);
  // The stored length counts the terminator, (11 + 1) * 2 = 24 bytes, while the counted string
  // above leaves it out and holds 22.
  EXPECT_EQ(seen.length, sizeof text);
}

// A hive in a directory of the test's own.
class HiveTest : public RegistryTest {
 protected:
  HiveTest() {
    directory = scratch_directory("nt-hive");
    options.hive_path = directory / "system.hive";
  }
  // TearDown has already destroyed the kernel when the destructor runs, so the hive is no longer
  // in use when its directory is removed.
  ~HiveTest() override { std::filesystem::remove_all(directory); }

  // Key names stored in the hive file itself.
  std::vector<std::string> stored_keys() {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    // A separate connection sees only what has been committed, so a key found here has reached the
    // database even while the kernel is still running.
    EXPECT_EQ(sqlite3_open_v2(options.hive_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM keys", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return names;
  }

  std::filesystem::path directory;
};

TEST_F(HiveTest, PersistentKeysSurviveARebootAndVolatileOnesNeverReachTheFile) {
  HANDLE service = nullptr;
  ASSERT_EQ(open(nullptr, kService, &service), STATUS_SUCCESS);
  HANDLE devices = nullptr;
  ASSERT_EQ(create(service, u"Devices", &devices, REG_OPTION_VOLATILE), STATUS_SUCCESS);
  set_dword(devices, u"Zel44Sys000", 0);
  HANDLE card = nullptr;
  ASSERT_EQ(create(service, u"Card0", &card), STATUS_SUCCESS);
  set_dword(card, u"OutVolume0", 0x8000);
  set_dword(card, u"OutMute0", 1);
  for (HANDLE h : {service, devices, card}) ZwClose(h);
  const std::vector<std::string> keys = stored_keys();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "Devices"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "Card0"), 1);

  reboot();
  const std::u16string card_path = std::u16string(kService) + u"\\Card0";
  // The fallback of 0 differs from the stored value, so a lost value cannot pass for a kept one.
  EXPECT_EQ(read_dword(card_path.c_str(), u"OutVolume0", 0), 0x8000u);
  HANDLE reopened = nullptr;
  ASSERT_EQ(open(nullptr, card_path.c_str(), &reopened), STATUS_SUCCESS);
  // The order of first setting has to survive in the hive too, not just the values.
  EXPECT_EQ(value_names(reopened), (std::vector<std::u16string>{u"OutVolume0", u"OutMute0"}));
  ZwClose(reopened);
  EXPECT_EQ(open(nullptr, (std::u16string(kService) + u"\\Devices").c_str(), &reopened), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(HiveTest, DeletedKeysAndValuesStayDeletedAfterAReboot) {
  const std::u16string card = std::u16string(kService) + u"\\Card1";
  ASSERT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, card.c_str()), STATUS_SUCCESS);
  ULONG one = 1;
  RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kService, u"Gone", REG_DWORD, &one, 4);
  RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kService, u"Kept", REG_DWORD, &one, 4);
  EXPECT_EQ(RtlDeleteRegistryValue(RTL_REGISTRY_ABSOLUTE, kService, u"Gone"), STATUS_SUCCESS);
  HANDLE key = nullptr;
  ASSERT_EQ(open(nullptr, card.c_str(), &key), STATUS_SUCCESS);
  ASSERT_EQ(ZwDeleteKey(key), STATUS_SUCCESS);
  ZwClose(key);
  reboot();
  EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_ABSOLUTE, card.c_str()), STATUS_OBJECT_NAME_NOT_FOUND);
  // Getting the fallback 5 back means that the value is missing; the stored one would read 1, as
  // it does for "Kept".
  EXPECT_EQ(read_dword(kService, u"Gone", 5), 5u);
  EXPECT_EQ(read_dword(kService, u"Kept", 5), 1u);
}

// Every value the child reported as written is there after the child was
// killed in the middle of its writes; its volatile key is not.
TEST_F(HiveTest, CommittedValuesSurviveAKilledMachine) {
  const std::string key = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Zel44\\Parameters";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, and the child gives up the read
  // end, which it does not need.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string hive = options.hive_path.string();
  char* argv[] = {const_cast<char*>(NT_HIVE_WRITER), const_cast<char*>(hive.c_str()), const_cast<char*>(key.c_str()),
                  nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, NT_HIVE_WRITER, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or read() would never report the end of the pipe after
  // the child's death and the loop below would hang.
  close(out[1]);

  // Reads the child's reports; kills it once it has reported enough, then
  // takes in what it reported before it died.
  std::vector<ULONG> reported;
  std::string pending;
  bool ready = false;
  bool killed = false;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<std::size_t>(n));
    // One read can end in the middle of a line, so only text up to a newline is parsed and the
    // rest waits for the next read: "12\n1" reports 12 and leaves "1" pending.
    for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
      const std::string line = pending.substr(0, eol);
      if (line == "ready") {
        ready = true;
      } else {
        reported.push_back(static_cast<ULONG>(std::stoul(line)));
      }
    }
    // The loop goes on after the kill until the pipe is empty, because lines already sent count as
    // promises too. The flag keeps later reads from sending the signal again.
    if (!killed && reported.size() >= 300) {
      kill(child, SIGKILL);
      killed = true;
    }
  }
  close(out[0]);
  int status = 0;
  // The child has to be gone before the reboot opens the same hive.
  waitpid(child, &status, 0);
  ASSERT_TRUE(ready);
  // Death by this signal shows that the writes were cut off; a child that finished by itself would
  // prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;
  ASSERT_GE(reported.size(), 300u);

  // The fixture's kernel started before the child wrote, so a new one is needed to read the hive
  // as the child left it.
  reboot();
  const std::u16string path = nt::model::utf16(key);
  for (ULONG i : reported) {
    const std::u16string name = u"Value" + nt::model::utf16(std::to_string(i));
    // The expected number is worked out from the value's index, so mixed-up values show as well as
    // missing ones: value 3 must hold 3 * 7 + 1 = 22.
    ASSERT_EQ(read_dword(path.c_str(), name.c_str(), 0xFFFFFFFF), i * 7 + 1) << "value " << i;
  }
  EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_ABSOLUTE, (path + u"\\Devices").c_str()), STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
}  // namespace nt_test
