/*
 * Drives the manager's custom controls without a user: faders, level meters, lamps, bilingual
 * boxes and buttons, plus two maths helpers. Synthetic mouse, key and timer input goes in;
 * positions, rectangles, lit segments and recorded OnChange or OnDown calls are compared. Pixel
 * expectations are exact, so a change to a control's layout arithmetic or rounding shows up here.
 * Components mostly hang on a local owner that frees them when the test ends. The timer test uses
 * a form under Application instead, because ticks are posted to a window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "manager/audioctl32.h"
#include "manager/class_b.h"
#include "manager/mathx.h"
#include "manager/messages.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/extctrls.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace manager;
using namespace vcl;

// A fader as every window sets it up, standing in a panel at (40, 20).
class Fader : public ::testing::Test {
 protected:
  Fader() {
    parent->SetBounds(0, 0, 78, 200);
    slider->SetBtnHeight(26);
    slider->SetBtnWidth(18);
    // The restriction cuts 6 pixels from both ends of the 112-pixel track: 112 - 2 * 6 leaves a
    // travel of 100.
    slider->SetMoveRestriction(6);
    slider->SetMax(32767);
    slider->SetBounds(40, 20, 4, 112);
    slider->SetParent(parent);
    // Hooked up last, so nothing the setup sends can land in changes.
    slider->OnChange = [this](TObject*) { changes.push_back(slider->Position()); };
  }
  // Does a full press, move and release on the knob, not on the track. Only the difference to_y -
  // from_y decides the new value: from 10 to -90 is the whole travel upward.
  void drag(int from_y, int to_y) {
    TPanel* knob = slider->knob();
    knob->user_mouse_down(TMouseButton::mbLeft, 0, 5, from_y);
    knob->user_mouse_move(ssLeft, 5, to_y);
    knob->user_mouse_up(TMouseButton::mbLeft, 0, 5, to_y);
  }
  // Declared first so that it exists when the panel and the slider are created. As their owner it
  // also frees them, so neither pointer is deleted here.
  TComponent owner{nullptr};
  TPanel* parent = new TPanel(&owner);
  TSlider* slider = new TSlider(&owner);
  std::vector<int> changes;
};

// The knob is a sibling of the slider, so its rectangle is in panel coordinates. Horizontally it
// is centred on the track: 40 + 2 - 9 = 33. At value 0 its centre lies 6 above the track's end,
// 132 - 6 = 126, so its top is 126 - 13 = 113; the maximum lifts it by the travel of 100 to 13.
TEST_F(Fader, KnobSitsOverTheTrackAndReachesSevenPixelsBeyondEitherEnd) {
  EXPECT_EQ(slider->travel(), 100);
  EXPECT_EQ(slider->knob()->Parent(), parent);
  EXPECT_EQ(slider->knob()->BoundsRect(), (TRect{33, 113, 51, 139}));  // value 0: bottom
  slider->SetPosition(32767);
  EXPECT_EQ(slider->knob()->BoundsRect(), (TRect{33, 13, 51, 39}));  // top
  EXPECT_EQ(slider->knob_line()->BoundsRect(), (TRect{1, 11, 14, 13}));
  // The track's width is fixed: asking for 30 leaves it at 4.
  slider->SetWidth(30);
  EXPECT_EQ(slider->Width(), 4);
}

TEST_F(Fader, DraggingTheKnobMapsPixelsOntoTheRange) {
  // The expected value is the moved share of the travel times Max, rounded: 50 of 100 pixels gives
  // 16383.5 and so 16384, 1 pixel gives 327.67 and so 328. Moves beyond the travel stop at the
  // ends.
  struct Case {
    int move;  // mouse movement, up is negative
    int expected;
  } cases[] = {{-100, 32767}, {-500, 32767}, {100, 0}, {-50, 16384}, {-1, 328}};
  for (const Case& c : cases) {
    slider->SetPosition(0);
    changes.clear();
    drag(10, 10 + c.move);
    EXPECT_EQ(slider->Position(), c.expected) << c.move;
    // One change per drag, even for the move of +100, which ends at the 0 it started from.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], c.expected);
  }
}

TEST_F(Fader, OnlyADragMovesIt) {
  slider->SetPosition(1000);
  changes.clear();
  slider->user_click();
  slider->user_mouse_down(TMouseButton::mbLeft, 0, 2, 50);
  slider->user_mouse_move(ssLeft, 2, 10);
  slider->user_key_down(VK_UP, 0);
  slider->knob()->user_mouse_move(ssLeft, 5, -40);  // no button went down on the knob
  EXPECT_EQ(slider->Position(), 1000);
  EXPECT_TRUE(changes.empty());
}

TEST_F(Fader, PositionFiresOnChangeEvenForTheSameValueAndRangeErrorsChangeNothing) {
  slider->SetPosition(500);
  slider->SetPosition(500);
  EXPECT_EQ(changes, (std::vector<int>{500, 500}));
  EXPECT_NO_THROW(slider->SetPosition(32767));
  try {
    slider->SetPosition(32768);
    FAIL() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Wert für Position liegt außerhalb von Min und Max");
  }
  EXPECT_THROW(slider->SetPosition(-1), ERangeError);
  EXPECT_EQ(slider->Position(), 32767);
  // 500 twice and 32767 make three; the two rejected values were neither stored nor sent.
  EXPECT_EQ(changes.size(), 3u);
}

// The knob stands for a fraction of the range: 50 of the initial maximum 100 is 0.5. Raising Max
// to 200 reports the old 50 once and moves nothing. The next mouse move applies the fraction to
// the new range, 0.5 * 200 = 100.
TEST(FaderRange, NewMaxTakesEffectAtTheNextPositionUpdate) {
  TComponent owner(nullptr);
  auto* parent = new TPanel(&owner);
  auto* s = new TSlider(&owner);
  s->SetBounds(10, 0, 4, 112);
  s->SetMoveRestriction(6);
  s->SetParent(parent);
  s->SetPosition(50);
  std::vector<int> changes;
  s->OnChange = [&](TObject*) { changes.push_back(s->Position()); };
  const TRect knob = s->knob()->BoundsRect();
  s->SetMax(200);
  EXPECT_EQ(changes, (std::vector<int>{50}));
  EXPECT_EQ(s->Position(), 50);
  EXPECT_EQ(s->knob()->BoundsRect(), knob);
  s->knob()->user_mouse_down(TMouseButton::mbLeft, 0, 5, 10);
  s->knob()->user_mouse_move(ssLeft, 5, 10);  // no movement: the knob's 0.5 now means 100
  EXPECT_EQ(s->Position(), 100);
}

TEST(FaderLayout, InsertingAFaderLaysItOutAndSendsNothing) {
  TComponent owner(nullptr);
  auto* parent = new TPanel(&owner);
  auto* s = new TSlider(&owner);
  s->SetMoveRestriction(6);
  s->SetBounds(10, 5, 4, 112);
  s->SetMax(511);
  s->SetPosition(511);
  int changes = 0;
  s->OnChange = [&](TObject*) { ++changes; };
  EXPECT_FALSE(s->laid_out());
  s->SetParent(parent);
  s->Paint();
  EXPECT_TRUE(s->laid_out());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(s->knob()->Parent(), parent);
  // Read from the track's bottom: 5 + 112 = 117, less the restriction of 6 and the full travel of
  // 100, puts the knob's centre at 11. Half the default knob height, 7, above that is its top, 4.
  EXPECT_EQ(s->knob()->Top(), 5 + 112 - 7 - 100 - 6);
  s->SetLeft(100);  // the knob follows the track
  EXPECT_EQ(s->knob()->Left(), 100 + 2 - 12);
}

// A meter with the values every window gives it.
TLevelMeter* form_meter(TComponent* owner) {
  // A hold of 3000 over a tick interval of 40 is 75 ticks, the number the peak test counts.
  auto* m = new TLevelMeter(owner);
  m->SetLumiHeight(5);
  m->SetNumLumisRed(1);
  m->SetNumLumisOrange(12);
  m->SetTimerInterval(40);
  m->SetLevelMaxHold(3000);
  m->SetBounds(0, 0, 18, 163);
  return m;
}

// Indices come out in ascending order, from the bottom segment up, so a result compares directly
// with range().
std::vector<int> lit(const TBarGraph* bar) {
  std::vector<int> on;
  for (int i = 0; i < bar->segment_count(); ++i) {
    if (bar->segment(i)->On()) on.push_back(i);
  }
  return on;
}

// Both ends are included: range(0, 1) is {0, 1}.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Segment 0 is at the bottom, 156 to 161, and segment 39 at the top, 0 to 5. Segments are 5 high
// on a pitch of 4, so neighbours overlap by one pixel row. The one red segment is 39, the twelve
// orange ones are 27 to 38, and the probed indices lie on both sides of each colour border.
TEST(LevelMeter, FortySegmentsAtFourPixelPitchColouredFromTheTop) {
  TComponent owner(nullptr);
  TLevelMeter* m = form_meter(&owner);
  ASSERT_EQ(m->segment_count(), 40);
  for (int i : {0, 26, 27, 38, 39}) {
    EXPECT_EQ(m->segment(i)->BoundsRect(), (TRect{1, 156 - 4 * i, 16, 161 - 4 * i})) << i;
    EXPECT_EQ(m->segment(i)->Brush().Color, clGray);
  }
  EXPECT_EQ(m->segment(39)->ColorOn(), clRed);
  EXPECT_EQ(m->segment(38)->ColorOn(), clOrange);
  EXPECT_EQ(m->segment(27)->ColorOn(), clOrange);
  EXPECT_EQ(m->segment(26)->ColorOn(), clLime);
}

TEST(LevelMeter, LevelsLightSegmentsOnTheLogScale) {
  struct Case {
    int level;
    int bar;
    std::vector<int> lit;
  } cases[] = {
      {0, 0, {}}, {1, 0, {}}, {100, 12, {0, 1}}, {16384, 408, range(0, 31)}, {32767, 511, range(0, 39)},
  };
  for (const Case& c : cases) {
    TComponent owner(nullptr);
    TLevelMeter* m = form_meter(&owner);
    EXPECT_EQ(m->bar_value(c.level), c.bar) << c.level;
    m->SetLevel(c.level);
    EXPECT_EQ(lit(m), c.lit) << c.level;
  }
}

TEST(LevelMeter, OnlyTicksMakeTheBarFallAndThePeakIsHeldSeventyFiveTicks) {
  TComponent owner(nullptr);
  TLevelMeter* m = form_meter(&owner);
  // The search ends at the first level whose scaled value reaches 19.5 and so rounds to segment
  // 20. That needs a bar value of 256: 256 * 39 / 511 = 19.54, while 255 gives 19.46.
  int level = 1;
  while (m->bar_value(level) * 39.0 / 511.0 < 19.5) ++level;  // first level that lights 0..20
  m->SetLevel(level);
  ASSERT_EQ(lit(m), range(0, 20));
  m->SetLevel(level / 4);
  EXPECT_EQ(lit(m), range(0, 20));  // a lower level lights nothing new and clears nothing

  auto tick = [m] { return m->Perform(WM_METER_TICK, 0, 0); };
  EXPECT_EQ(tick(), 1);
  std::vector<int> expected = range(0, 18);
  expected.push_back(20);
  EXPECT_EQ(lit(m), expected);  // segment 19 went off, the peak stays
  tick();
  EXPECT_EQ(lit(m), expected);  // nothing visible
  tick();
  expected.erase(expected.begin() + 18);  // then one segment per tick downward
  EXPECT_EQ(lit(m), expected);
  // Ticks 4 to 74 are enough for the 18 segments left below the gap to go out one by one, yet end
  // one tick short of the hold, so just the peak still shows.
  for (int t = 4; t < 75; ++t) tick();
  EXPECT_EQ(lit(m), (std::vector<int>{20}));
  tick();  // the 75th tick
  EXPECT_TRUE(lit(m).empty());
}

TEST(LevelMeter, OwnTimerTicksOnlyCountWithItsIdentifier) {
  vcl_test::CleanApplication clean;
  winmm::SetManualTimerTicks(true);
  auto* form = new TForm(Application);
  TLevelMeter* m = form_meter(form);
  m->SetParent(form);
  m->SetTimerEnable(true);
  ASSERT_NE(m->timer_id(), 0u);
  m->SetLevel(32767);
  // A tick with another timer's identifier is answered with 0 and leaves the bar alone.
  EXPECT_EQ(m->Perform(WM_METER_TICK, m->timer_id() + 1, 0), 0);
  EXPECT_EQ(lit(m).size(), 40u);
  // One interval posts one tick, which takes effect when the queue is pumped; then a single
  // segment goes out.
  winmm::FireTimerTicks(40);  // the timer posts to the meter's window
  Application->ProcessMessages();
  EXPECT_EQ(lit(m).size(), 39u);
  form->Free();  // the meter's timer goes with it
  EXPECT_EQ(winmm::FireTimerTicks(1000), 0);
  winmm::SetManualTimerTicks(false);
}

// On and off are not symmetrical: off resets Level to 0 but leaves all 32 segments (164 / 5,
// rounded down) lit.
TEST(BarGraph, OnLightsEverySegmentAndOffSwitchesNothingOff) {
  TComponent owner(nullptr);
  auto* bar = new TBarGraph(&owner);
  ASSERT_EQ(bar->segment_count(), 164 / 5);
  bar->SetOn(true);
  EXPECT_EQ(lit(bar).size(), static_cast<std::size_t>(bar->segment_count()));
  bar->SetOn(false);
  EXPECT_EQ(bar->Level(), 0);
  EXPECT_EQ(lit(bar).size(), static_cast<std::size_t>(bar->segment_count()));
  bar->SetLevel(70000);  // above LevelMax: ignored
  EXPECT_EQ(bar->Level(), 0);
}

// A new lamp starts off, so SetOn(false) is no change and costs no repaint.
TEST(Lumi, SwitchToTheCurrentStateDoesNotRepaint) {
  TComponent owner(nullptr);
  auto* lumi = new TLumi(&owner);
  const int before = lumi->repaints();
  lumi->SetOn(false);
  EXPECT_EQ(lumi->repaints(), before);
  lumi->SetOn(true);
  EXPECT_EQ(lumi->Brush().Color, clLime);
  EXPECT_EQ(lumi->repaints(), before + 1);
}

// The German text stays on show even when an English one is set after it. The box must still count
// as a TCheckBox, so that code handling plain boxes covers it too.
TEST(Bilingual, GermanCaptionShowsAndEnglishIsOnlyKept) {
  TComponent owner(nullptr);
  auto* box = new TExtCheckBox(&owner);
  box->SetCaption(" Always On &Top");
  box->SetCaptionEnglish(" Always On &Top");
  box->SetCaptionGerman(" Immer im &Vordergrund");
  box->SetCaptionEnglish(" Always On Top!");
  EXPECT_EQ(box->Caption(), " Immer im &Vordergrund");
  EXPECT_TRUE(box->is<TCheckBox>());
}

TEST(Bilingual, SpeedButtonOnDownFiresWhenGoingFromUpToDown) {
  TComponent owner(nullptr);
  auto* parent = new TPanel(&owner);
  auto* b = new TExtSpeedButton(&owner);
  b->SetParent(parent);
  // A group together with AllowAllUp makes the button a toggle; without AllowAllUp, clicking the
  // pressed button would not release it.
  b->SetGroupIndex(1);
  b->SetAllowAllUp(true);
  int downs = 0;
  b->OnDown = [&](TObject*) { ++downs; };
  b->SetDown(true);
  b->SetDown(true);
  EXPECT_EQ(downs, 1);
  b->user_click();  // releases
  b->user_click();  // presses
  EXPECT_EQ(downs, 2);
  b->SetHintGerman("Stumm");
  EXPECT_EQ(b->Hint(), "Stumm");
}

// The base is the first argument in both functions. Zero to the power of zero is pinned to 1.
TEST(MathX, LogarithmAndPower) {
  EXPECT_DOUBLE_EQ(LogToBase(10, 1000), 3.0);
  EXPECT_DOUBLE_EQ(RaiseToPower(10, 0), 1.0);
  EXPECT_DOUBLE_EQ(RaiseToPower(2, 10), 1024.0);
  EXPECT_DOUBLE_EQ(RaiseToPower(0, 0), 1.0);
}

}  // namespace
