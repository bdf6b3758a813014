/*
 * Checks when a control runs its OnClick and how a change of state reaches its siblings, then the
 * repaints, selection and scrolling of three other controls. State changes come in two ways, by a
 * setter in code or by user_click. A check box runs its handler for both, a speed button for
 * user_click only. The handlers write to counters or logs, so the tests see the number and the
 * order of calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/vcl/buttons.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace {

using namespace vcl;

TEST(CheckBox, ClickRunsOnlyWhenTheStateChangesAfterItIsStored) {
  TComponent owner(nullptr);
  auto* box = new TCheckBox(&owner);
  std::vector<bool> seen;
  // Reading Checked() inside the handler shows that the new state is stored before the handler
  // runs. Of the four SetChecked calls two change the state, so two entries are expected.
  box->OnClick = [&](TObject* s) {
    EXPECT_EQ(s, box);
    seen.push_back(box->Checked());
  };
  box->SetChecked(false);  // no change
  box->SetChecked(true);
  box->SetChecked(true);   // no change
  box->SetEnabled(false);  // disabled boxes still run their handler
  box->SetChecked(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(CheckBox, UserClickTogglesOnceAndDisabledBoxTakesNoClick) {
  TComponent owner(nullptr);
  auto* box = new TCheckBox(&owner);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  box->user_click();
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 1);
  box->SetEnabled(false);
  box->user_click();
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 1);
}

TEST(CheckBox, HandlersNestAndLoadingFiresNothing) {
  TComponent owner(nullptr);
  auto* a = new TCheckBox(&owner);
  auto* b = new TCheckBox(&owner);
  std::vector<std::string> log;
  a->OnClick = [&](TObject*) {
    log.push_back("a");
    // The handler of b runs to its end inside this call, which puts "b" between "a" and "a end".
    b->SetChecked(a->Checked());
    log.push_back("a end");
  };
  b->OnClick = [&](TObject*) { log.push_back("b"); };
  a->SetChecked(true);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a end"}));
  log.clear();
  // While a is loading its state may change without a call to its handler, so b is not touched
  // either.
  a->set_loading(true);
  a->SetChecked(false);
  EXPECT_TRUE(log.empty());
}

TEST(RadioButton, CheckingClearsSiblingsSilently) {
  TComponent owner(nullptr);
  auto* parent = new TPanel(&owner);
  auto* r1 = new TRadioButton(&owner);
  auto* r2 = new TRadioButton(&owner);
  r1->SetParent(parent);
  r2->SetParent(parent);
  int clicks1 = 0, clicks2 = 0;
  r1->OnClick = [&](TObject*) { ++clicks1; };
  r2->OnClick = [&](TObject*) { ++clicks2; };
  r1->SetChecked(true);
  r2->user_click();
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
  // The one click comes from r1's own SetChecked; being cleared by r2 adds none.
  EXPECT_EQ(clicks1, 1);
  EXPECT_EQ(clicks2, 1);
}

// A parent with speed buttons a, b (GroupIndex 1) and c (GroupIndex 2), and one more
// button d with GroupIndex 1 under another parent.
class SpeedButtonGroup : public ::testing::Test {
 protected:
  SpeedButtonGroup() {
    auto* p1 = new TPanel(&owner);
    auto* p2 = new TPanel(&owner);
    // The element type is deduced from the first entry, which is why only that one spells out
    // std::tuple.
    for (auto [name, group, parent] : {std::tuple{"a", 1, p1}, {"b", 1, p1}, {"c", 2, p1}, {"d", 1, p2}}) {
      auto* btn = new TSpeedButton(&owner);
      btn->SetName(name);
      btn->SetGroupIndex(group);
      btn->SetParent(parent);
      // The log entry holds the state at the time of the call: "a+" means that a was down when its
      // handler ran.
      btn->OnClick = [this, btn](TObject*) { clicks.push_back(btn->Name() + (btn->Down() ? "+" : "-")); };
      buttons[name] = btn;
    }
  }
  TSpeedButton* btn(const char* name) { return buttons.at(name); }
  // Gives one place per button in the fixed order a, b, c, d, with a dot for one that is up;
  // "a.cd" means only b is up.
  std::string downs() {
    std::string s;
    for (const char* n : {"a", "b", "c", "d"}) s += btn(n)->Down() ? n : ".";
    return s;
  }
  TComponent owner{nullptr};
  std::map<std::string, TSpeedButton*> buttons;
  std::vector<std::string> clicks;
};

TEST_F(SpeedButtonGroup, PressingReleasesOnlyTheSameGroupUnderTheSameParentSilently) {
  btn("a")->SetDown(true);
  btn("c")->SetDown(true);
  btn("d")->SetDown(true);
  EXPECT_EQ(downs(), "a.cd");
  // Pressing b releases a. The button c stays down because its group differs, and d because its
  // parent does. The release of a leaves no entry in the log.
  btn("b")->user_click();
  EXPECT_EQ(downs(), ".bcd");
  EXPECT_EQ(clicks, (std::vector<std::string>{"b+"}));
}

TEST_F(SpeedButtonGroup, ClickOnDownButtonReleasesItOnlyWithAllowAllUp) {
  btn("a")->user_click();
  btn("a")->user_click();  // no AllowAllUp: stays down, OnClick still runs
  EXPECT_EQ(downs(), "a...");
  btn("a")->SetAllowAllUp(true);
  btn("a")->user_click();
  EXPECT_EQ(downs(), "....");
  EXPECT_EQ(clicks, (std::vector<std::string>{"a+", "a+", "a-"}));
}

TEST_F(SpeedButtonGroup, DownInCodeNeverClicksAndGroupZeroNeverStaysDown) {
  btn("a")->SetDown(true);
  btn("a")->SetDown(false);  // without AllowAllUp code cannot release it either
  EXPECT_EQ(downs(), "a...");
  // Setting this on b is enough to let a be released, since both are in group 1 under the same
  // parent.
  btn("b")->SetAllowAllUp(true);  // shared by the group
  btn("a")->SetDown(false);
  EXPECT_EQ(downs(), "....");
  EXPECT_TRUE(clicks.empty());

  // In group 0 SetDown(true) has no effect, and a click runs the handler with the button up, hence
  // "c-".
  btn("c")->SetGroupIndex(0);
  btn("c")->SetDown(true);
  btn("c")->user_click();
  EXPECT_FALSE(btn("c")->Down());
  EXPECT_EQ(clicks, (std::vector<std::string>{"c-"}));
}

TEST(Shape, SameColourDoesNotRepaint) {
  TComponent owner(nullptr);
  auto* s = new TShape(&owner);
  s->set_brush_color(clLime);
  s->set_brush_color(clLime);
  EXPECT_EQ(s->repaints(), 1);
}

TEST(ListBox, SortedIgnoringCaseAndSelectionFollowsDeletes) {
  TComponent owner(nullptr);
  auto* list = new TListBox(&owner);
  list->SetSorted(true);
  for (const char* s : {"beta", "Alpha", "gamma", "ALPHA2"}) list->AddItem(s);
  EXPECT_EQ(list->Items().list(), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
  // Index 2 is "beta". Deleting item 0 moves the selection to 1, so it stays on the same text;
  // deleting the selected item itself leaves -1.
  list->SetItemIndex(2);
  list->delete_item(0);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->Items()[list->ItemIndex()], "beta");
  list->delete_item(1);
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST(ScrollBox, ScrollingMovesChildrenWithinTheRange) {
  TComponent owner(nullptr);
  auto* box = new TScrollBox(&owner);
  box->SetBounds(0, 0, 100, 50);
  auto* strip = new TPanel(&owner);
  strip->SetBounds(200, 0, 78, 30);
  strip->SetParent(box);
  // The range reaches to the strip's right edge, 200 + 78 = 278. With 100 visible, the position
  // stops at 278 - 100 = 178, and the strip moves to 200 - 178 = 22.
  EXPECT_EQ(box->horz_range(), 278);
  box->set_horz_position(1000);
  EXPECT_EQ(box->horz_position(), 178);
  EXPECT_EQ(strip->Left(), 22);
  box->set_horz_position(0);
  EXPECT_EQ(strip->Left(), 200);
}

}  // namespace
