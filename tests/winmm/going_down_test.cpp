// The machine going down ends its programs in order: their drivers get DRV_DISABLE and
// DRV_FREE before the connection closes. (A binary of its own: the restart would take
// the other tests' machine state with it.)
#include <mmddk.h>

#include "tests/winmm/winmm_machine.h"

namespace winmm_test {
namespace {

TEST(GoingDown, AProgramEndedByTheMachineGoingDownDisablesAndFreesItsDrivers) {
  zel44::machine::ProgramOptions options;
  options.pipes = true;
  auto child = setting().machine->start_program(WINMM_DRIVER_USER, {}, options);
  ASSERT_TRUE(child.write_line("load"));
  ASSERT_EQ(child.read_line().value_or(""), "loaded 3 3");
  ASSERT_TRUE(child.write_line("open fakeb.dll"));
  ASSERT_EQ(child.read_line().value_or(""), "opened 1");
  setting().machine->control().restart();
  EXPECT_EQ(child.wait(), 0);
  const std::string console = setting().machine->console_text();
  EXPECT_NE(console.find("program " + std::to_string(child.pid()) + " (winmm_driver_user) ended with status 0"),
            std::string::npos)
      << console;
  EXPECT_EQ(message_numbers(fake_wave::read_log_file(setting().a_log, child.pid()), Entry::kDriver),
            (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_DISABLE, DRV_FREE}));
  EXPECT_EQ(message_numbers(fake_wave::read_log_file(setting().b_log, child.pid()), Entry::kDriver),
            (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_DISABLE, DRV_FREE}));
}

}  // namespace
}  // namespace winmm_test
