// The library in real processes, loaded by their multimedia system: one copy per
// process, reached by the manager's OpenDriver, and a module that unloads and loads
// again leaving no thread behind.
#include <gtest/gtest.h>

#include "tests/wavedrv/life_cycle.h"

namespace wavedrv_test {
namespace {

using Words = std::vector<std::uint32_t>;
constexpr std::uint32_t U = kUntouched;

TEST(DriverEnableProcesses, AProgramsMultimediaCallEnablesTheLibraryAndOpenDriverReachesThatSameCopy) {
  LibraryMachine m;
  Client program = m.winmm_client();
  // No wave entry is exported yet: the library brings no wave device of its own.
  EXPECT_EQ(program.ok("load"), "0 0");
  EXPECT_EQ(program.ok("loaded"), "1");
  EXPECT_EQ(m.file_objects(), 11u);
  EXPECT_EQ(program.ok("open"), "1");
  EXPECT_EQ(status_words(program, "send"), (Words{1, 1, 0, 0, 0}));
  // The enabled copy answers; no second copy opened the kernel's devices again.
  EXPECT_EQ(m.file_objects(), 11u);
  EXPECT_EQ(program.ok("close"), "1");
  EXPECT_EQ(program.exit(), 0);
  // Its orderly end disabled the library: the kernel has no file object left.
  EXPECT_EQ(m.file_objects(), 0u);
}

TEST(DriverEnableProcesses, TwoProgramsHaveACopyEachAndOneOutlivesTheOther) {
  LibraryMachine m;
  Client failing = m.winmm_client("CreateFile:arg=\\\\.\\Zel44WaveOut002:error=2");
  Client working = m.winmm_client();
  failing.ok("open");
  working.ok("open");
  EXPECT_EQ(status_words(failing, "send"), (Words{static_cast<std::uint32_t>(-19), 1, 0, 0, 0}));
  EXPECT_EQ(status_words(working, "send"), (Words{1, 1, 0, 0, 0}));
  EXPECT_EQ(m.file_objects(), 8u + 11u);  // the failing walk keeps what it opened until its disable
  EXPECT_EQ(failing.exit(), 0);
  EXPECT_EQ(m.file_objects(), 11u);
  EXPECT_EQ(status_words(working, "send"), (Words{1, 1, 0, 0, 0}));
  const Answer version = message(working, "send", kGetVersion, "buf 4");
  EXPECT_EQ(version.result, 1);
  EXPECT_EQ(version.dwords(), Words{0x020C});
  EXPECT_EQ(working.exit(), 0);
}

TEST(DriverEnableProcesses, TheModuleUnloadsAndLoadsAgainAndNoThreadOfItOutlivesADisable) {
  MachineSetup s;
  s.wave_value = false;  // the module is loaded by OpenDriver alone, and goes with its last close
  LibraryMachine m(s);
  Client program = m.winmm_client();
  const std::size_t threads_before = m.threads_of(program);
  EXPECT_EQ(program.ok("open"), "1");  // DRV_LOAD, DRV_ENABLE, DRV_OPEN
  EXPECT_EQ(m.threads_of(program), threads_before + 1);
  EXPECT_EQ(message(program, "proc", kDrvDisable, "nil").result, 1);
  EXPECT_EQ(m.threads_of(program), threads_before);
  EXPECT_EQ(m.file_objects(), 0u);
  EXPECT_EQ(message(program, "proc", kDrvEnable, "nil").result, 1);
  EXPECT_EQ(status_words(program, "send"), (Words{1, 1, 0, 0, 0}));
  EXPECT_EQ(program.ok("close"), "1");  // DRV_CLOSE, DRV_DISABLE, DRV_FREE and the unload
  EXPECT_EQ(program.ok("loaded"), "0");
  EXPECT_EQ(m.threads_of(program), threads_before);
  EXPECT_EQ(m.file_objects(), 0u);
  EXPECT_EQ(program.ok("open"), "1");  // a fresh copy: loaded and enabled again
  EXPECT_EQ(status_words(program, "send"), (Words{1, 1, 0, 0, 0}));
  EXPECT_EQ(program.ok("close"), "1");
  EXPECT_EQ(program.ok("loaded"), "0");
  EXPECT_EQ(m.threads_of(program), threads_before);
  const Answer closed = message(program, "send", kGetStatus, "buf 20");  // a closed handle reaches nothing
  EXPECT_EQ(closed.result, 0);
  EXPECT_EQ(closed.dwords(), (Words{U, U, U, U, U}));
  EXPECT_EQ(program.exit(), 0);
}

}  // namespace
}  // namespace wavedrv_test
