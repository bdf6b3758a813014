// The fader and the meter as the Qt peers draw them, and a real drag on the knob.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

#include "manager/audioctl32.h"
#include "manager/class_b.h"
#include "manager/control_classes.h"
#include "manager/mixer_icon.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/form_description.h"
#include "platform/vcl/qt/icon_painter.h"
#include "tests/vcl/qt/qt_test_support.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace manager;
using namespace vcl;
using vcl::qt::widget_of;
using vcl_qt_test::client_pos;
using vcl_qt_test::color_of;
using vcl_qt_test::grab;

// The slider rows below are 112 pixels high. Keeping the knob's centre 6 pixels from either end
// leaves 100 pixels of travel for positions 0 to 32767. Position 24575 is then 75 pixels above the
// bottom stop, which puts the centre 31 pixels from the top and the top of the 26-pixel knob at
// 18.
auto fader(int number, int position) {
  return props_of<TSlider>([number, position](TSlider& s) {
    s.SetBtnHeight(26);
    s.SetBtnWidth(18);
    s.SetMoveRestriction(6);
    s.SetMax(32767);
    s.SetNumber(number);
    s.SetPosition(position);
  });
}

// Segments are 5 pixels high but sit 4 apart, so neighbours share a border row and segment i
// starts at 156 - 4 * i. Of the 40 segments the top one (39) is red, the twelve below it (27 to
// 38) are orange and the rest are lime.
auto meter() {
  return props_of<TLevelMeter>([](TLevelMeter& m) {
    m.SetLumiHeight(5);
    m.SetNumLumisRed(1);
    m.SetNumLumisOrange(12);
    m.SetTimerInterval(40);
    m.SetLevelMaxHold(3000);
  });
}

// The size is changed on a copy of the font, so the label only takes it on when SetFont hands the
// copy back.
auto label(int size = 7) {
  return props_of<TLabel>([size](TLabel& l) {
    TFont f = l.Font();
    f.Size = size;
    l.SetFont(f);
    l.SetTransparent(true);
  });
}

// One stereo strip of a mixer window: meters with their scale, faders with theirs, a
// link box and the routing buttons, the channel numbers and the view boxes below.
FormDescription strip() {
  // A row names its parent by string, and the empty name stands for the form itself. Each parent
  // is listed before its children, whose coordinates are relative to it.
  FormDescription d{"Test Strip", 40, 40, 190, 440, nullptr, {}};
  auto& r = d.rows;
  // The width of 0 is only a placeholder: alTop stretches the panel across the form and keeps its
  // height of 360.
  r.push_back({"TPanel", "pnGround", "", 0, 0, 0, 360, 0, "", props_of<TPanel>([](TPanel& p) {
                 p.SetAlign(TAlign::alTop);
                 p.SetBevelOuter(TBevelCut::bvNone);
               }), ""});
  r.push_back({"TPanel", "pnSrcSel12", "pnGround", 4, 4, 174, 30, 0, "", nullptr, ""});
  r.push_back({"TSpeedButton", "Route00000000", "pnSrcSel12", 6, 4, 38, 22, 0, "Line", props_of<TSpeedButton>([](TSpeedButton& b) {
                 // The group has to be set before SetDown, because a speed button outside a group
                 // cannot stay pressed. Buttons sharing an index release each other, and
                 // AllowAllUp lets the pressed one be released too.
                 b.SetGroupIndex(1);
                 b.SetAllowAllUp(true);
                 b.SetDown(true);
               }), ""});
  r.push_back({"TSpeedButton", "Route00010000", "pnSrcSel12", 46, 4, 38, 22, 0x10000, "Mic",
               props_of<TSpeedButton>([](TSpeedButton& b) {
                 b.SetGroupIndex(1);
                 b.SetAllowAllUp(true);
               }), ""});
  r.push_back({"TSpeedButton", "Route00000001", "pnSrcSel12", 90, 4, 38, 22, 1, "Line", props_of<TSpeedButton>([](TSpeedButton& b) {
                 b.SetGroupIndex(2);
                 b.SetAllowAllUp(true);
               }), ""});
  // The number repeats the hex digits in the name. Its low half, 0 or 1, goes with the button
  // group, and its high half is 0 for Line and 1 for Mic, so 0x10001 is Mic in the second group.
  r.push_back({"TSpeedButton", "Route00010001", "pnSrcSel12", 130, 4, 38, 22, 0x10001, "Mic",
               props_of<TSpeedButton>([](TSpeedButton& b) {
                 b.SetGroupIndex(2);
                 b.SetAllowAllUp(true);
                 b.SetDown(true);
               }), ""});
  r.push_back({"TPanel", "pnMeter12", "pnGround", 4, 38, 174, 172, 0, "", nullptr, ""});
  // Each channel lines up on one centre: meter 60 + 9, track 67 + 2 and number label 64 + 5 all
  // give x = 69. The second channel does the same at 105.
  r.push_back({"TLevelMeter", "Meter1", "pnMeter12", 60, 4, 18, 163, 0, "", meter(), ""});
  r.push_back({"TLevelMeter", "Meter2", "pnMeter12", 96, 4, 18, 163, 1, "", meter(), ""});
  const char* db[] = {"0", "-5", "-10", "-20", "-30", "-40", "-60"};
  // Offsets run parallel to db and are multiples of the 4-pixel segment pitch, so each caption
  // sits beside a segment: -5 at 28 is segment 32 (156 - 4 * 32), and -60 at 156 is segment 0.
  const int at[] = {0, 28, 52, 96, 128, 144, 156};
  for (int i = 0; i < 7; ++i) {
    r.push_back({"TLabel", "lbMeter" + std::to_string(i), "pnMeter12", 28, 2 + at[i], 28, 11, 0, db[i],
                 props_of<TLabel>([](TLabel& l) {
                   TFont f = l.Font();
                   f.Size = 7;
                   l.SetFont(f);
                   l.SetTransparent(true);
                   l.SetAlignment(TAlignment::taRightJustify);
                 }), ""});
  }
  r.push_back({"TPanel", "pnSlider12", "pnGround", 4, 214, 174, 142, 0, "", nullptr, ""});
  r.push_back({"TSlider", "Slider1", "pnSlider12", 67, 12, 4, 112, 0, "", fader(1, 24575), ""});
  r.push_back({"TSlider", "Slider2", "pnSlider12", 103, 12, 4, 112, 0, "", fader(2, 24575), ""});
  const char* gain[] = {"22.5", "15", "10", "5", "0", "dB"};
  for (int i = 0; i < 6; ++i) {
    r.push_back({"TLabel", "lbGain" + std::to_string(i), "pnSlider12", 26, 12 + i * 20, 30, 11, 0, gain[i], label(), ""});
  }
  // The caption column stays empty for the check boxes; their text is set through the properties
  // instead.
  r.push_back({"TExtCheckBox", "chkLink12", "pnSlider12", 130, 60, 40, 17, -1, "", props_of<TExtCheckBox>([](TExtCheckBox& c) {
                 c.SetCaptionGerman("Link");
                 c.SetChecked(true);
               }), ""});
  r.push_back({"TLabel", "lbNumber1", "pnSlider12", 64, 126, 10, 13, 1, "1", nullptr, ""});
  r.push_back({"TLabel", "lbNumber2", "pnSlider12", 100, 126, 10, 13, 2, "2", nullptr, ""});
  // With alClient the zero size does not matter: the panel fills whatever pnGround leaves free
  // below it.
  r.push_back({"TPanel", "pnChecks", "", 0, 0, 0, 0, -1, "", props_of<TPanel>([](TPanel& p) { p.SetAlign(TAlign::alClient); }), ""});
  r.push_back({"TExtCheckBox", "chkSourceSelect", "pnChecks", 8, 6, 80, 17, -1, "", props_of<TExtCheckBox>([](TExtCheckBox& c) {
                 c.SetCaptionGerman(" &Routing");
                 c.SetChecked(true);
               }), ""});
  r.push_back({"TExtCheckBox", "chkPeakMeter", "pnChecks", 90, 6, 90, 17, -1, "", props_of<TExtCheckBox>([](TExtCheckBox& c) {
                 c.SetCaptionGerman(" &Peak Meter");
                 c.SetChecked(true);
               }), ""});
  r.push_back({"TExtCheckBox", "chkGainSlider", "pnChecks", 8, 26, 80, 17, -1, "", props_of<TExtCheckBox>([](TExtCheckBox& c) {
                 c.SetCaptionGerman(" &Fader");
                 c.SetChecked(true);
               }), ""});
  return d;
}

struct StripForm : TForm {
  explicit StripForm(TComponent* owner) : TForm(owner) {
    // The rows give their classes as strings, so the classes must be registered before the
    // description is loaded.
    register_control_classes();
    load_form_description(*this, strip());
  }
  template <class T>
  [[gnu::returns_nonnull]] T* get(const char* name) {
    // A null result throws with the component's name. That keeps the returns_nonnull promise, and
    // a misspelt name fails with a readable message.
    T* c = as<T>(FindComponent(name));
    if (c == nullptr) throw std::logic_error(name);
    return c;
  }
};

class QtControls : public ::testing::Test {
 protected:
  // Declared before the form, so it is constructed first and destroyed last.
  vcl_test::CleanApplication clean;
  // Application is the form's owner, which is why the fixture holds a plain pointer and has no
  // delete.
  StripForm* form = new StripForm(Application);
};

TEST_F(QtControls, KnobAndLitSegmentsAreDrawnWhereTheModelPutsThem) {
  TLevelMeter* left = form->get<TLevelMeter>("Meter1");
  TLevelMeter* right = form->get<TLevelMeter>("Meter2");
  // Both levels are set before the form is shown, so the picture has to come from the model's
  // state at painting time.
  left->SetLevel(32767);
  right->SetLevel(100);
  TSlider* fader1 = form->get<TSlider>("Slider1");
  form->Show();
  const QImage image = grab(*form);
  ASSERT_FALSE(image.isNull());
  if (const char* dir = std::getenv("ZEL44_SCREENSHOT_DIR")) image.save(QString(dir) + "/test-strip.png");

  // The knob: silver inside its border, centred on the black track.
  const QPoint knob = client_pos(*fader1->knob());
  EXPECT_EQ(image.pixelColor(knob + QPoint(4, 4)), color_of(clSilver));
  EXPECT_EQ(image.pixelColor(knob + QPoint(0, 0)), QColor(0, 0, 0));  // single border
  const QPoint track = client_pos(*fader1);
  // Row 3 is bare track, since the knob only starts at row 18.
  EXPECT_EQ(image.pixelColor(track + QPoint(2, 3)), QColor(0, 0, 0));
  // 75 % of the travel above the bottom position.
  EXPECT_EQ(knob.y() - track.y(), 112 - 13 - 75 - 6);

  // Full scale lights all 40 segments: red on top, orange below, lime at the bottom.
  const QPoint m1 = client_pos(*left);
  // The + 2 picks the middle row of a 5-pixel segment, clear of its borders. Segment 39 starts at
  // row 0 and segment 0 at row 156.
  EXPECT_EQ(image.pixelColor(m1 + QPoint(8, 156 - 4 * 39 + 2)), color_of(clRed));
  EXPECT_EQ(image.pixelColor(m1 + QPoint(8, 156 - 4 * 30 + 2)), color_of(clOrange));
  EXPECT_EQ(image.pixelColor(m1 + QPoint(8, 156 + 2)), color_of(clLime));
  // Level 100 lights segments 0 and 1 only.
  const QPoint m2 = client_pos(*right);
  EXPECT_EQ(image.pixelColor(m2 + QPoint(8, 156 - 4 * 1 + 2)), color_of(clLime));
  EXPECT_EQ(image.pixelColor(m2 + QPoint(8, 156 - 4 * 2 + 2)), color_of(clGray));
  // Segments are separated by their black pens.
  EXPECT_EQ(image.pixelColor(m1 + QPoint(8, 156)), QColor(0, 0, 0));
}

TEST_F(QtControls, DraggingTheKnobWidgetMovesTheModelsPosition) {
  TSlider* fader1 = form->get<TSlider>("Slider1");
  std::vector<int> changes;
  // Each notification records the position, so the list shows how often OnChange fired as well as
  // the final value.
  fader1->OnChange = [&](TObject*) { changes.push_back(fader1->Position()); };
  form->Show();
  Application->ProcessMessages();
  QWidget* knob = widget_of(*fader1->knob());
  ASSERT_NE(knob, nullptr);
  const int top_before = knob->y();
  // (9, 13) is the centre of the 18 by 26 knob. Mouse coordinates are relative to the knob widget,
  // so after it has moved 50 pixels the release at the same point does not drag it back.
  QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(9, 13));
  QTest::mouseMove(knob, QPoint(9, 13 + 50));  // down by half the travel
  QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(9, 13));
  EXPECT_EQ(fader1->Position(), 8192);  // 32767 * 0.25 = 8191.75
  // One move gives one notification; the press and the release add none.
  EXPECT_EQ(changes, (std::vector<int>{8192}));
  EXPECT_EQ(knob->y(), top_before + 50);
  // A click on the track does nothing.
  QTest::mouseClick(widget_of(*fader1), Qt::LeftButton, {}, QPoint(2, 5));
  // The click at row 5 was on bare track, as the knob's top is now at 18 + 50 = 68.
  EXPECT_EQ(fader1->Position(), 8192);
}

TEST_F(QtControls, MeterFallsOnTicksAndTheWidgetFollows) {
  TLevelMeter* left = form->get<TLevelMeter>("Meter1");
  form->Show();
  left->SetLevel(32767);
  // The message is performed directly, so exactly one tick is requested without waiting for the 40
  // ms timer.
  left->Perform(WM_USER + 1, 0, 0);
  const QImage image = grab(*form);
  const QPoint m1 = client_pos(*left);
  // The first tick takes the segment below the held peak.
  EXPECT_EQ(image.pixelColor(m1 + QPoint(8, 156 - 4 * 39 + 2)), color_of(clRed));
  // Only segment 38 has gone dark: 39 stays lit as the held peak, and 37 still belongs to the
  // falling bar.
  EXPECT_EQ(image.pixelColor(m1 + QPoint(8, 156 - 4 * 38 + 2)), color_of(clGray));
  EXPECT_EQ(image.pixelColor(m1 + QPoint(8, 156 - 4 * 37 + 2)), color_of(clOrange));
}

TEST(MixerIcon, IsTheFadersPictureTheManagerHandsThePlatform) {
  // The resource has to be added before LoadIconA can find it by name.
  add_mixer_icon_resource();
  const HICON icon = LoadIconA(0, kMixerIconResource);
  const QImage image = vcl::qt::to_qicon(icon).pixmap(32, 32).toImage();
  ASSERT_EQ(image.size(), QSize(32, 32));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);            // outside the rounded face
  EXPECT_EQ(image.pixelColor(12, 12), QColor(40, 40, 48));  // the dark face
  EXPECT_EQ(image.pixelColor(7, 6), QColor(0, 0, 0));       // the first track
  // The knobs are 9 pixels apart at three different heights. The x value in the failure message
  // tells which one is wrong.
  for (QPoint knob : {QPoint(7, 18), QPoint(16, 9), QPoint(25, 14)}) {
    EXPECT_EQ(image.pixelColor(knob), color_of(clSilver)) << knob.x();
  }
  EXPECT_EQ(image.pixelColor(26, 26), color_of(clLime));  // the light
  DestroyIcon(icon);
}

}  // namespace
