// Status reports and the message-box thread: ReportError in a client process whose
// library is enabled, and what the machine's desktop shows. The desktop holds every box
// until the test answers it.
#include <gtest/gtest.h>

#include "shared/status_texts.h"
#include "tests/wavedrv/life_cycle.h"

namespace wavedrv_test {
namespace {

// Flags of the Windows MessageBox style. The tests compare a box's whole style, so any further
// flag would fail them.
constexpr std::uint32_t kIconHand = 0x10, kIconAsterisk = 0x40, kSetForeground = 0x10000,
                        kServiceNotification = 0x200000;
constexpr int kIdOk = 1;

// Takes the expected text from the shared composer. For a code without a message, `value` throws,
// so it suits only reports that put up a box.
std::string text_of(zel44::Status code, const zel44::ReportContext& context) {
  return zel44::compose_status_message(code, context).value().text;
}

class MessageBoxThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the enable, which starts the message-box thread, so that a test can check
    // that a disable brings the process back to this number.
    threads_before_ = m_.threads_of(lib_);
    ASSERT_EQ(load_and_enable(lib_), 1);
  }
  // Open boxes are answered before the disable. Otherwise it would wait for them in machine time,
  // and a test that left the clock held would never get its answer.
  void TearDown() override {
    for (const Box& b : m_.boxes()) {
      if (b.state == Box::State::Shown) m_.control().answer_box(b.id, kIdOk);
    }
    EXPECT_EQ(proc(lib_, kDrvDisable), 1);
    EXPECT_EQ(lib_.exit(), 0);
  }

  // The one box a report put on screen, answered again.
  Box shown_once() {
    const std::vector<Box> shown = m_.shown_boxes();
    EXPECT_EQ(shown.size(), 1u);
    // The size check above can't be fatal in a function that returns a value, so an empty list
    // needs its own way out before the first element is used.
    if (shown.empty()) return {};
    EXPECT_TRUE(m_.control().answer_box(shown[0].id, kIdOk));
    return shown[0];
  }

  LibraryMachine m_;
  Client lib_ = m_.library_client();
  std::size_t threads_before_ = 0;
};

TEST_F(MessageBoxThread, ACardReportIsHandedOverAndShownByTheThreadAsAServiceNotification) {
  EXPECT_EQ(lib_.ok("report_card 2 -30"), "1");  // returned while the box is on screen
  const Box box = shown_once();
  EXPECT_EQ(box.caption, "Zel44 Initialisierungsfehler");
  EXPECT_EQ(box.text, text_of(-30, zel44::CardContext{2}));
  EXPECT_NE(box.text.find("Karte #2 "), std::string::npos);
  EXPECT_EQ(box.style, kIconHand | kSetForeground | kServiceNotification);
  EXPECT_EQ(box.pid, static_cast<std::uint32_t>(lib_.pid()));
  EXPECT_NE(box.thread, 0u);
}

TEST_F(MessageBoxThread, TheTextsAreTheTablesInUtf8) {
  struct Case {
    std::string command;
    zel44::Status code;
    zel44::ReportContext context;
    const char* caption;
    std::uint32_t icon;
  };
  // Long enough to push the composed message past 256 bytes, which is checked after the loop.
  const std::string long_name(63, 'N');
  const Case cases[] = {
      {"report_device -55 0 0 Zel44 S/PDIF Playback ", -55, zel44::DeviceContext{"Zel44 S/PDIF Playback ", 0, 0},
       "Zel44 Fehler", kIconHand},
      {"report_device -54 44100 48000 Zel44 Analog Record 1-2", -54,
       zel44::DeviceContext{"Zel44 Analog Record 1-2", 44100, 48000}, "Zel44 Warnung", kIconAsterisk},
      {"report_device -5 0 0 " + long_name, -5, zel44::DeviceContext{long_name, 0, 0}, "Zel44 Fehler", kIconHand},
      {"report_none -13", -13, std::monostate{}, "Internal Error", kIconHand},
      {"report_none 5", 5, std::monostate{}, "Internal Error", kIconHand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(lib_.ok(c.command), "1");
    // Answering each box here frees the thread for the next case; with a box still up, the next
    // report would be dropped.
    const Box box = shown_once();
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, text_of(c.code, c.context));
    EXPECT_EQ(box.style, c.icon | kSetForeground | kServiceNotification);
  }
  // Answered boxes stay in the list, in the order of the reports, so all[i] belongs to cases[i]:
  // all[1] has the two rates and all[2] the long name.
  const std::vector<Box> all = m_.boxes();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_NE(all[1].text.find("44100"), std::string::npos);
  EXPECT_NE(all[1].text.find("48000"), std::string::npos);
  EXPECT_GT(all[2].text.size(), 256u);
  EXPECT_NE(all[2].text.find(long_name), std::string::npos);
  EXPECT_EQ(all[3].text, "Undefined ErrId");
}

TEST_F(MessageBoxThread, CodesWithoutAMessageShowNothing) {
  EXPECT_EQ(lib_.ok("report_none 1"), "0");
  EXPECT_EQ(lib_.ok("report_none 0"), "0");
  EXPECT_EQ(lib_.ok("report_card 1 -50"), "0");
  // The list also holds boxes already closed, so empty means that none ever appeared.
  EXPECT_TRUE(m_.boxes().empty());
}

TEST_F(MessageBoxThread, AFailedHandOverGivesTheReadySignalBack) {
  lib_.ok("fault PostThreadMessage 1025 1 1444");  // WM_MSGBOX_REQUEST, the next post only
  EXPECT_EQ(lib_.ok("report_card 1 -31"), "0");
  EXPECT_TRUE(m_.boxes().empty());
  // The thread takes a report only while its ready signal is set. Had the failed post kept the
  // signal, this report would be refused as well.
  EXPECT_EQ(lib_.ok("report_card 1 -30"), "1");
  EXPECT_EQ(shown_once().text, text_of(-30, zel44::CardContext{1}));
}

TEST_F(MessageBoxThread, WhileABoxIsOnScreenEachFurtherReportIsDroppedAfterItsOwn100Ms) {
  EXPECT_EQ(lib_.ok("report_card 1 -30"), "1");  // box A
  const std::vector<Box> a = m_.shown_boxes();
  ASSERT_EQ(a.size(), 1u);
  // Held once box A is up, so from here on machine time moves only through `advance`.
  m_.control().hold(true);
  for (const char* report : {"report_card 2 -31", "report_card 3 -26"}) {  // B and C
    SCOPED_TRACE(report);
    const std::int64_t start = m_.control().now();
    // Sent without waiting for the answer, which can't come before the clock is advanced below.
    lib_.send(report);
    // The wait must be pending before the clock moves. If `advance` ran first, the library would
    // start its 100 ms later and the deadline would shift.
    ASSERT_TRUE(m_.has_timed_wait(lib_, start + 100 * kMs));
    m_.control().advance(99 * kMs);
    EXPECT_TRUE(m_.has_timed_wait(lib_, start + 100 * kMs));  // not yet
    m_.control().advance(1 * kMs);
    EXPECT_EQ(lib_.answer(), "ok 0");
    // `start` is read anew for each report, so C ends 100 ms after its own sending and 200 ms
    // after B's, not together with B.
    EXPECT_EQ(m_.control().now(), start + 100 * kMs);
  }
  const std::vector<Box> still = m_.shown_boxes();
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0].id, a[0].id);
  EXPECT_EQ(still[0].text, text_of(-30, zel44::CardContext{1}));
  // Counts closed boxes too, so B and C weren't queued and never reached the screen.
  EXPECT_EQ(m_.boxes().size(), 1u);
  // Once A is closed the next report is handed over at once, with the clock held.
  ASSERT_TRUE(m_.control().answer_box(a[0].id, kIdOk));
  // The clock is still held, so an unchanged time after D shows that its hand-over waited for
  // nothing.
  const std::int64_t closed = m_.control().now();
  EXPECT_EQ(lib_.ok("report_card 4 -30"), "1");  // D
  EXPECT_EQ(m_.control().now(), closed);
  const std::vector<Box> d = m_.shown_boxes();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, text_of(-30, zel44::CardContext{4}));
}

TEST_F(MessageBoxThread, ADisableWhileABoxIsOnScreenTakesTheBoxOffAndEndsTheThreadBeforeItReturns) {
  EXPECT_EQ(lib_.ok("report_card 1 -30"), "1");
  const std::vector<Box> a = m_.shown_boxes();
  ASSERT_EQ(a.size(), 1u);
  m_.control().hold(true);
  const std::int64_t start = m_.control().now();
  // Sent without waiting, because the disable returns only after the clock has been advanced
  // through both of its waits.
  lib_.send("proc 5 nil");  // DRV_DISABLE
  // The stop waits 250 ms for the box to be closed, then 250 ms for the thread's end.
  ASSERT_TRUE(m_.has_timed_wait(lib_, start + 250 * kMs));
  m_.control().advance(250 * kMs);
  // The second wait starts when the first runs out, so its deadline is 250 + 250 = 500 ms after
  // the start.
  ASSERT_TRUE(m_.has_timed_wait(lib_, start + 500 * kMs));
  m_.control().advance(249 * kMs);
  // At 499 ms the box is still there, so it goes with the end of the second wait and not of the
  // first.
  EXPECT_EQ(m_.shown_boxes().size(), 1u);  // still on screen
  m_.control().advance(1 * kMs);
  EXPECT_EQ(lib_.answer(), "ok 1");
  ASSERT_EQ(m_.boxes().size(), 1u);
  // Removed rather than answered: nobody pressed a button, the box went when its thread was ended.
  EXPECT_EQ(m_.boxes()[0].state, Box::State::Removed);
  EXPECT_EQ(m_.threads_of(lib_), threads_before_);
  EXPECT_EQ(m_.file_objects(), 0u);
  // A new enable starts a thread that shows the next report.
  EXPECT_EQ(proc(lib_, kDrvEnable), 1);
  EXPECT_EQ(lib_.ok("report_card 2 -30"), "1");
  const std::vector<Box> next = m_.shown_boxes();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].text, text_of(-30, zel44::CardContext{2}));
}

TEST(MessageBoxThreadAbsent, WithoutAThreadAReportIsRefusedAtOnce) {
  LibraryMachine m;
  // With the clock held from the beginning, a report that waited for a timeout would never answer,
  // so getting an answer at all shows that it was refused without waiting.
  m.control().hold(true);
  Client lib = m.library_client();
  const std::int64_t start = m.control().now();
  EXPECT_EQ(lib.ok("report_card 2 -30"), "0");  // before the first enable
  ASSERT_EQ(load_and_enable(lib), 1);
  EXPECT_EQ(proc(lib, kDrvDisable), 1);
  EXPECT_EQ(lib.ok("report_card 2 -30"), "0");  // after the disable
  EXPECT_EQ(m.control().now(), start);          // no clock advance needed
  EXPECT_TRUE(m.boxes().empty());
  EXPECT_EQ(lib.exit(), 0);
}

}  // namespace
}  // namespace wavedrv_test
