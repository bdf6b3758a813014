/*
 * Drives real Qt widgets and checks them against the form model they stand for. Tests build
 * controls in the model, call Show, which creates the widgets, and look them up with widget_of.
 * Mouse and key events go in at the widget and are checked in the model, while geometry and
 * grabbed pixels are checked the other way. The icon and tray tests look at loaded icons and at
 * the window that replaces a notification area. The QApplication and QtWidgetSet made in main have
 * to exist first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/qt/icon_painter.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/system_menu.h"
#include "platform/vcl/tray_icon.h"
#include "tests/vcl/qt/qt_test_support.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace vcl;
using vcl::qt::widget_of;
using vcl_qt_test::client_pos;
using vcl_qt_test::color_of;
using vcl_qt_test::grab;

// The form belongs to Application and the controls to the form, so nothing is deleted here:
// clean's final reset destroys the forms. clean has to stay declared before form, because its
// constructor would otherwise destroy the form just made.
class QtPeers : public ::testing::Test {
 protected:
  QtPeers() {
    form->SetBounds(100, 100, 240, 180);
    panel->SetBounds(10, 10, 100, 60);
    panel->SetColor(clNavy);
    panel->SetParent(form);
    box->SetBounds(10, 100, 120, 17);
    box->SetCaption(" &Fader");
    box->SetParent(form);
  }
  vcl_test::CleanApplication clean;
  TForm* form = new TForm(Application);
  TPanel* panel = new TPanel(form);
  TCheckBox* box = new TCheckBox(form);
};

TEST_F(QtPeers, ShownFormGetsWidgetsAtTheModelsGeometry) {
  EXPECT_EQ(widget_of(*panel), nullptr);  // no peers before the form shows
  form->Show();
  QWidget* w = widget_of(*panel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry(), QRect(10, 10, 100, 60));
  EXPECT_EQ(widget_of(*form)->size(), QSize(form->ClientWidth(), form->ClientHeight()));
  panel->SetBounds(20, 15, 50, 40);
  EXPECT_EQ(w->geometry(), QRect(20, 15, 50, 40));
  panel->Hide();
  EXPECT_FALSE(w->isVisible());
}

TEST_F(QtPeers, PanelDrawsItsColourInsideItsBevel) {
  form->Show();
  const QImage image = grab(*form);
  ASSERT_FALSE(image.isNull());
  // The panel starts at (10, 10), so this is (60, 40), the middle of its 100 by 60 pixels and
  // clear of the bevel.
  const QPoint inside = client_pos(*panel) + QPoint(50, 30);
  EXPECT_EQ(image.pixelColor(inside), color_of(clNavy));
  EXPECT_EQ(image.pixelColor(client_pos(*panel)), QColor(255, 255, 255));  // raised bevel, top-left
  EXPECT_EQ(image.pixelColor(QPoint(5, 5)), color_of(form->Color()));
}

TEST_F(QtPeers, ClickOnTheCheckBoxWidgetTogglesTheModelOnce) {
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  QWidget* w = widget_of(*box);
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 1);
  const QImage on = grab(*form);
  // The check mark is drawn in the box.
  bool dark = false;
  // With the box at (10, 100), this scans x 12 to 20 and y 104 to 112 of the form's picture. One
  // pixel of lightness below 60 is enough, so the test does not depend on the mark's exact shape.
  for (int x = 2; x < 11; ++x) {
    for (int y = 2; y < 11; ++y) {
      if (on.pixelColor(client_pos(*box) + QPoint(x, y + 2)).lightness() < 60) dark = true;
    }
  }
  EXPECT_TRUE(dark);
  box->SetEnabled(false);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_EQ(clicks, 1);
}

TEST_F(QtPeers, ClosingTheWindowAsksTheFormWhichMayRefuse) {
  bool refuse = true;
  // refuse is captured by reference, so the same handler first vetoes with caNone and later leaves
  // the action as it came, which hides the form.
  form->OnClose = [&](TObject*, TCloseAction& action) {
    if (refuse) action = TCloseAction::caNone;
  };
  form->Show();
  QWidget* window = widget_of(*form);
  ASSERT_NE(window, nullptr);
  window->close();
  EXPECT_TRUE(form->Visible());
  refuse = false;
  window->close();
  EXPECT_FALSE(form->Visible());
}

TEST_F(QtPeers, TypingGoesToTheEditAndAClickSelectsAListRow) {
  auto* edit = new TEdit(form);
  edit->SetBounds(120, 10, 100, 21);
  edit->SetParent(form);
  auto* list = new TListBox(form);
  list->SetBounds(120, 40, 100, 60);
  list->SetParent(form);
  // Sorting ignores case: the rows become Abend, live, Studio. By byte value Studio would come
  // before live, and the click on row 1 below would find the wrong text.
  list->SetSorted(true);
  for (const char* s : {"Studio", "live", "Abend"}) list->AddItem(s);
  int list_clicks = 0;
  list->OnClick = [&](TObject*) { ++list_clicks; };
  std::vector<unsigned> keys_up;
  edit->OnKeyUp = [&](TObject*, unsigned& key, TShiftState) { keys_up.push_back(key); };
  form->Show();
  QTest::mouseClick(widget_of(*edit), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(edit->Focused());
  QTest::keyClicks(widget_of(*edit), "B");
  // A press sent by hand, with the umlaut as its text and no release. The edit goes from B to Bü,
  // then Bühne, and Backspace leaves Bühn; Down changes no text and is the last key released.
  QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QString::fromUtf8("ü"));
  QApplication::sendEvent(widget_of(*edit), &umlaut);
  QTest::keyClicks(widget_of(*edit), "hne");
  QTest::keyClick(widget_of(*edit), Qt::Key_Backspace);
  QTest::keyClick(widget_of(*edit), Qt::Key_Down);
  EXPECT_EQ(edit->Text(), "Bühn");
  EXPECT_EQ(keys_up.back(), VK_DOWN);
  QTest::mouseClick(widget_of(*list), Qt::LeftButton, {}, QPoint(10, TListBox::kItemHeight + 5));
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->Items()[1], "live");
  EXPECT_EQ(list_clicks, 1);
}

using vcl_test::CommandForm;

// Gives null when no popup is active or it is not a QMenu. The menu has to open without blocking,
// since keyClick must return while it is still up.
QMenu* open_system_menu(QWidget* window) {
  QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Compares the raw action text, so the prefix includes the ampersand of the shortcut. The first
// match wins; null when there is none.
QAction* find_action(QMenu* menu, const QString& prefix) {
  for (QAction* a : menu->actions()) {
    if (a->text().startsWith(prefix)) return a;
  }
  return nullptr;
}

TEST(QtSystemMenu, AltSpaceOpensTheMenuAndItsItemsSendTheirCommand) {
  vcl_test::CleanApplication clean;
  auto* form = new CommandForm(Application);
  AppendMenuA(GetSystemMenu(form->Handle(), win32::FALSE), MF_SEPARATOR, 0, nullptr);
  AppendMenuA(GetSystemMenu(form->Handle(), win32::FALSE), MF_STRING | MF_CHECKED, 0x100, " &Fader");
  form->Show();
  QMenu* menu = open_system_menu(widget_of(*form));
  ASSERT_NE(menu, nullptr);
  QAction* fader = find_action(menu, " &Fader");
  ASSERT_NE(fader, nullptr);
  EXPECT_TRUE(fader->isChecked());
  // trigger runs the action without a click and leaves the popup open, so the test closes the menu
  // itself before opening it again.
  fader->trigger();
  menu->close();
  menu = open_system_menu(widget_of(*form));
  ASSERT_NE(menu, nullptr);
  QAction* close = find_action(menu, "&Schlie");
  ASSERT_NE(close, nullptr);
  close->trigger();  // the default handling closes the form
  menu->close();
  EXPECT_EQ(form->commands, (std::vector<UINT>{0x100, SC_CLOSE}));
  EXPECT_FALSE(form->Visible());
}

TEST_F(QtPeers, FreedControlLeavesNoWidgetBehind) {
  form->Show();
  QWidget* widget = widget_of(*box);
  ASSERT_NE(widget, nullptr);
  bool destroyed = false;
  // The lambda refers to a local, so the widget must be gone before the test returns; the
  // ProcessMessages call below sees to that.
  QObject::connect(widget, &QObject::destroyed, [&] { destroyed = true; });
  box->Free();
  EXPECT_FALSE(destroyed);  // hidden now, deleted where no handler of its can run
  Application->ProcessMessages();
  EXPECT_TRUE(destroyed);
}

using vcl_test::TrayOwner;

// A red bar over the left half, outlined in blue.
TIconPicture half_red_picture(int size) {
  TIconPicture picture;
  picture.size = size;
  const double half = size / 2.0;
  // For size 16, half is 8 and the outline runs from 0.5 to 7.5 across and 0.5 to 15.5 down. The
  // half-pixel offset centres a one-pixel pen on column 0 and column 7, leaving the brush between
  // them.
  picture.shapes.push_back({.kind = TIconShape::Kind::Rectangle,
                            .left = 0.5,
                            .top = 0.5,
                            .width = half - 1,
                            .height = size - 1.0,
                            .pen_color = clBlue,
                            .brush = true,
                            .brush_color = clRed});
  return picture;
}

// The small window that stands for the icon where there is no notification area.
QWidget* icon_window(const char* tip) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == QString::fromUtf8(tip)) return w;
  }
  return nullptr;
}

TEST(QtIcons, TheIconShowsThePictureItsResourceWasHandedAndNothingOfItsOwn) {
  add_icon_resource("HALFRED", half_red_picture(16));
  const HICON handed = LoadIconA(0, "HALFRED");
  const HICON unknown = LoadIconA(0, "NEVERHANDED");
  const QImage image = vcl::qt::to_qicon(handed).pixmap(16, 16).toImage();
  EXPECT_EQ(image.pixelColor(4, 8), QColor(255, 0, 0));  // the brush inside
  EXPECT_EQ(image.pixelColor(0, 8), QColor(0, 0, 255));  // the pen on the edge
  EXPECT_EQ(image.pixelColor(12, 8).alpha(), 0);         // nothing right of the bar
  const QImage empty = vcl::qt::to_qicon(unknown).pixmap(32, 32).toImage();
  ASSERT_FALSE(empty.isNull());
  for (int y = 0; y < empty.height(); ++y) {
    for (int x = 0; x < empty.width(); ++x) ASSERT_EQ(empty.pixelColor(x, y).alpha(), 0) << x << "," << y;
  }
  DestroyIcon(handed);
  DestroyIcon(unknown);
}

TEST(QtTray, WithoutANotificationAreaTheIconWindowShowsTheIconsPicture) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a notification area";
  vcl_test::CleanApplication clean;
  auto* owner = new TrayOwner(Application);
  add_icon_resource("BARICON", half_red_picture(32));
  NOTIFYICONDATAA data = owner->icon_data("BARICON", "Balken");
  ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &data), win32::TRUE);
  QWidget* icon = icon_window("Balken");
  ASSERT_NE(icon, nullptr);
  const QImage shown = icon->grab().toImage();
  // At size 32 the bar ends at 15.5, so picture column 8 is red and column 24 is bare; the margin
  // of 4 makes them 12 and 28 in the window.
  EXPECT_EQ(shown.pixelColor(4 + 8, 4 + 16), QColor(255, 0, 0));       // the picture, 4 pixels in
  EXPECT_EQ(shown.pixelColor(4 + 24, 4 + 16), QColor(216, 216, 216));  // the window's face
  EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), win32::TRUE);
  DestroyIcon(data.hIcon);
}

TEST(QtTray, WithoutANotificationAreaTheIconIsAWindowThatTakesTheDoubleClick) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a notification area";
  vcl_test::CleanApplication clean;
  auto* owner = new TrayOwner(Application);
  NOTIFYICONDATAA data = owner->icon_data("MIXERICON", "Einstellungen für Zel44");
  ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &data), win32::TRUE);
  QWidget* icon = icon_window("Einstellungen für Zel44");
  ASSERT_NE(icon, nullptr);
  QTest::mouseClick(icon, Qt::LeftButton);
  QTest::mouseDClick(icon, Qt::LeftButton);
  Application->ProcessMessages();
  // The mouse input reaches the form as posted messages, hence the pump before this check. The
  // plain click sent first leaves no entry; only the double click does.
  EXPECT_EQ(owner->mouse, (std::vector<UINT>{WM_LBUTTONDBLCLK}));
  EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), win32::TRUE);
  DestroyIcon(data.hIcon);
}

}  // namespace
