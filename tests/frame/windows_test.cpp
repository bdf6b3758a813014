// A card whose windows are mapped shorter than the registers the driver
// uses: nothing is reached past a mapped window (the verifier would report
// it), and the card fails its bring-up instead.
#include <gtest/gtest.h>

#include "kernel/core/card_bringup.h"
#include "tests/frame/frame_machine.h"

namespace zel44::frame {
namespace {

using testing::FrameMachine;
using testing::MachineOptions;

TEST(ShortWindows, NothingIsReachedPastAMappedWindow) {
  struct Case {
    const char* what;
    int window;
    std::uint32_t length;
    Status start;
    Status check;
  };
  const Case cases[] = {
      // No BridgeControl (fallback mode) and no interrupt enables.
      {"bridge registers cut before 0x4C", 0, 0x40, STATUS_OK, ERR_NO_INTERRUPT},
      // The memory test cannot reach the upper half.
      {"half the card memory", 1, 0x10000, ERR_CARD_MEMORY, 0},
      // No control register: no acknowledge, so the interrupt is switched off.
      {"FPGA port without the control register", 3, 4, STATUS_OK, ERR_NO_INTERRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineOptions options;
    options.cards[0].map_lengths[c.window] = c.length;
    FrameMachine m(options);
    EXPECT_EQ(m.start_card(), c.start);
    if (c.start == STATUS_OK) {
      EXPECT_EQ(m.check_card(), c.check);
    }
    for (const card::RegisterAccess& a : m.card().access_log()) {
      if (static_cast<int>(a.window) == c.window) {
        ASSERT_LT(a.offset, c.length);
      }
    }
    // The machine fails the test on any access outside a window.
  }
}

}  // namespace
}  // namespace zel44::frame
