// Reading files under "\SystemRoot": names in any case, and the injected
// failures a driver's file reading must survive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/nt/model/strings.h"
#include "platform/nt/system_files.h"
#include "tests/nt/kernel_fixture.h"

namespace nt_test {
namespace {

// Builds a small system root on disk and points the kernel options at it in the constructor,
// before a test body first calls kernel(). The destructor removes the tree again.
class SystemFilesTest : public KernelTest {
 protected:
  SystemFilesTest() {
    root = scratch_directory("nt-root");
    std::filesystem::create_directories(root / "System32");
    // The temporary stream closes at the end of the statement, so the seven bytes are on disk
    // before a test reads them.
    std::ofstream(root / "System32" / "Zel44dp.rbt") << "0101101";
    std::ofstream(root / "System32" / "empty.rbt");
    options.system_root = root;
  }
  ~SystemFilesTest() override { std::filesystem::remove_all(root); }

  // Each status starts as STATUS_PENDING, which marks a step that was not reached. A refused open,
  // for example, leaves `query` and `read` pending, and the failure table checks for that.
  struct Read {
    NTSTATUS open = STATUS_PENDING;
    NTSTATUS query = STATUS_PENDING;
    NTSTATUS read = STATUS_PENDING;
    ULONG size = 0;
    ULONG_PTR got = 0;
    std::string data;
  };

  // What the driver's bitstream reader does, step by step.
  Read read_file(const char16_t* path) {
    Read r;
    UNICODE_STRING name = ustr(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    // FILE_OPEN opens only what exists. The synchronous option, which needs SYNCHRONIZE, makes the
    // read finish before it returns, so `io` can be used straight afterwards.
    r.open = ZwCreateFile(&file, FILE_READ_DATA | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                          FILE_SHARE_READ, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // A failed open yields no handle, so there is nothing to close.
    if (!NT_SUCCESS(r.open)) return r;
    FILE_STANDARD_INFORMATION info{};
    r.query = ZwQueryInformationFile(file, &io, &info, sizeof info, FileStandardInformation);
    if (NT_SUCCESS(r.query)) {
      r.size = info.EndOfFile.u.LowPart;
      // The extra byte keeps the buffer non-empty for an empty file. The read still asks for just
      // `r.size` bytes.
      std::string buffer(r.size + 1, '\0');
      LARGE_INTEGER offset{};
      r.read = ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer.data(), r.size, &offset, nullptr);
      // Information is the number of bytes really transferred, which may be below `r.size`: a
      // short read of 3 gives "010".
      r.got = io.Information;
      r.data = buffer.substr(0, io.Information);
    }
    // Reached after a failed query or read too, so an opened file is closed on each path.
    EXPECT_EQ(ZwClose(file), STATUS_SUCCESS);
    return r;
  }

  std::filesystem::path root;
};

TEST_F(SystemFilesTest, NamesMatchInAnyCase) {
  Read r = read_file(u"\\SystemRoot\\system32\\ZEL44DP.RBT");
  EXPECT_EQ(r.open, STATUS_SUCCESS);
  EXPECT_EQ(r.size, 7u);
  EXPECT_EQ(r.data, "0101101");
}

TEST_F(SystemFilesTest, MissingFilesAndPathsOutsideTheRootDoNotOpen) {
  // The four paths are a missing name, a climb out of the root with "..", a drive path that does
  // not start at the root, and a directory instead of a file.
  for (const char16_t* path : {u"\\SystemRoot\\system32\\Zel44dr.rbt", u"\\SystemRoot\\system32\\..\\..\\etc\\passwd",
                               u"\\??\\C:\\Zel44dp.rbt", u"\\SystemRoot\\system32"}) {
    EXPECT_FALSE(NT_SUCCESS(read_file(path).open)) << nt::model::utf8(path);
  }
}

TEST_F(SystemFilesTest, InjectedFailuresAndShortReads) {
  struct Case {
    const char* name;
    // Sets up the failure on the kernel's file model before the file is read.
    void (*arm)(nt::SystemFiles&);
    NTSTATUS open;
    NTSTATUS query;
    NTSTATUS read;
    ULONG_PTR got;
  } cases[] = {
      {"open", [](nt::SystemFiles& f) { f.fail_open(u"zel44dp.rbt", STATUS_ACCESS_DENIED); }, STATUS_ACCESS_DENIED,
       STATUS_PENDING, STATUS_PENDING, 0},
      {"query", [](nt::SystemFiles& f) { f.fail_query(u"Zel44dp.rbt", STATUS_UNSUCCESSFUL); }, STATUS_SUCCESS,
       STATUS_UNSUCCESSFUL, STATUS_PENDING, 0},
      {"read", [](nt::SystemFiles& f) { f.fail_read(u"Zel44dp.rbt", STATUS_DATA_ERROR); }, STATUS_SUCCESS,
       STATUS_SUCCESS, STATUS_DATA_ERROR, 0},
      {"short read", [](nt::SystemFiles& f) { f.short_read(u"Zel44dp.rbt", 3); }, STATUS_SUCCESS, STATUS_SUCCESS,
       STATUS_SUCCESS, 3},
      {"every file", [](nt::SystemFiles& f) { f.fail_open(u"", STATUS_OBJECT_NAME_NOT_FOUND); },
       STATUS_OBJECT_NAME_NOT_FOUND, STATUS_PENDING, STATUS_PENDING, 0},
  };
  for (const Case& c : cases) {
    // Drops the failure armed by the previous case. Otherwise the refused open of the first case
    // would also stop the second before its query.
    kernel().files().clear_failures();
    c.arm(kernel().files());
    Read r = read_file(u"\\SystemRoot\\System32\\Zel44dp.rbt");
    EXPECT_EQ(r.open, c.open) << c.name;
    EXPECT_EQ(r.query, c.query) << c.name;
    EXPECT_EQ(r.read, c.read) << c.name;
    EXPECT_EQ(r.got, c.got) << c.name;
  }
}

TEST_F(SystemFilesTest, EmptyFileHasSizeZero) {
  // The query succeeds, so the helper goes on to a read of zero bytes. Only the query's status and
  // the size are checked here.
  Read r = read_file(u"\\SystemRoot\\system32\\empty.rbt");
  EXPECT_EQ(r.query, STATUS_SUCCESS);
  EXPECT_EQ(r.size, 0u);
}

}  // namespace
}  // namespace nt_test
