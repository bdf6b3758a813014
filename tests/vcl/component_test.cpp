/*
 * Checks who frees a component, how names and classes are looked up, and in which order and place
 * a parent keeps its controls. Owner and parent are separate links, and freeing either one frees
 * what hangs on it. That is why the tests create objects with new and seldom free them: a stack
 * owner or the global Application holds them.
 */
#include <gtest/gtest.h>

#include "platform/vcl/buttons.h"
#include "platform/vcl/class_registry.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace vcl;

TEST(Component, OwnerKeepsCreationOrderAndFreesWhatItOwns) {
  auto* owner = new TComponent(nullptr);
  auto* a = new TComponent(owner);
  auto* b = new TComponent(owner);
  auto* c = new TComponent(owner);
  a->SetName("a");
  b->SetName("b");
  c->SetName("c");
  EXPECT_EQ(owner->component_list(), (std::vector<TComponent*>{a, b, c}));
  // The reference turns empty when its target is freed, so it can be asked after the owner is
  // gone, when the plain pointer c may no longer be used.
  TRef<TComponent> ref_c(c);
  b->Free();
  EXPECT_EQ(owner->component_list(), (std::vector<TComponent*>{a, c}));
  EXPECT_EQ(owner->FindComponent("C"), c);
  TComponent::Destroy(owner);
  EXPECT_FALSE(ref_c);
}

TEST(Component, DuplicateOrInvalidNameIsRefusedAndEmptyNamesMayRepeat) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Slider1");
  // Names are compared without regard to case within one owner, and a name may not start with a
  // digit. A refused name leaves the old one in place, here the empty one.
  EXPECT_THROW(b->SetName("slider1"), EComponentError);
  EXPECT_THROW(b->SetName("1Slider"), EComponentError);
  EXPECT_EQ(b->Name(), "");
  new TComponent(&owner);  // a second unnamed one
  a->SetName("SLIDER1");   // renaming itself in another case is no duplicate
  EXPECT_EQ(a->Name(), "SLIDER1");
}

TEST(Component, ClassTestsFollowTheClassTree) {
  TComponent owner(nullptr);
  TControl* speed = new TSpeedButton(&owner);
  TControl* panel = new TPanel(&owner);
  EXPECT_TRUE(speed->is<TGraphicControl>());
  EXPECT_FALSE(speed->is<TWinControl>());
  EXPECT_TRUE(panel->is<TCustomPanel>());
  EXPECT_FALSE((new TRadioButton(&owner))->is<TCheckBox>());
  EXPECT_STREQ(panel->ClassName(), "TPanel");
}

TEST(ClassRegistry, CreatesByNameAndRefusesUnknownClasses) {
  TComponent owner(nullptr);
  TComponent* c = create_component("TCheckBox", &owner);
  EXPECT_TRUE(c->is<TCheckBox>());
  EXPECT_EQ(c->Owner(), &owner);
  EXPECT_THROW(create_component("TNoSuchThing", &owner), EComponentError);
}

TEST(Controls, GraphicControlsComeBeforeWindowedOnesEachInInsertionOrder) {
  TComponent owner(nullptr);
  auto* parent = new TPanel(&owner);
  auto* box1 = new TCheckBox(&owner);
  auto* label = new TLabel(&owner);
  auto* box2 = new TCheckBox(&owner);
  auto* speed = new TSpeedButton(&owner);
  // Inserted as box1, label, box2, speed, the controls are listed as label, speed, box1, box2, so
  // index 2 is box1.
  for (TControl* c : std::vector<TControl*>{box1, label, box2, speed}) parent->InsertControl(c);
  EXPECT_EQ(parent->control_list(), (std::vector<TControl*>{label, speed, box1, box2}));
  EXPECT_EQ(parent->Controls(2), box1);
  box1->Free();
  EXPECT_EQ(parent->control_list(), (std::vector<TControl*>{label, speed, box2}));
  auto* other = new TPanel(&owner);
  label->SetParent(other);
  EXPECT_EQ(parent->ControlCount(), 2);
  EXPECT_EQ(other->Controls(0), label);
}

// The child must also leave the list of owner_b when the parent frees it; otherwise owner_b would
// free it a second time at the end of the test.
TEST(Controls, ParentFreesItsChildrenWhoeverOwnsThem) {
  TComponent owner_a(nullptr);
  TComponent owner_b(nullptr);
  auto* parent = new TPanel(&owner_a);
  auto* child = new TPanel(&owner_b);
  child->SetParent(parent);
  parent->Free();
  EXPECT_EQ(owner_b.ComponentCount(), 0);
}

TEST(Controls, AlignmentSharesTheClientAreaAndHiddenControlsTakeNone) {
  vcl_test::CleanApplication clean;
  auto* form = new TForm(Application);
  // The frame takes 8 of the width and 27 of the height: 182 - 8 = 174 and 180 - 27 = 153.
  form->SetBounds(0, 0, 182, 180);
  ASSERT_EQ(form->ClientWidth(), 174);
  ASSERT_EQ(form->ClientHeight(), 153);
  auto make = [&](TAlign a, int h) {
    auto* p = new TPanel(form);
    p->SetHeight(h);
    p->SetParent(form);
    p->SetAlign(a);
    return p;
  };
  TPanel* top = make(TAlign::alTop, 99);
  TPanel* bottom = make(TAlign::alBottom, 27);
  // The client panel's own height of 5 does not count: it gets what the others leave, 153 - 99 -
  // 27 = 27.
  TPanel* client = make(TAlign::alClient, 5);
  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 174, 99}));
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 126, 174, 153}));
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 99, 174, 126}));

  top->Hide();
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 0, 174, 126}));
  top->Show();
  bottom->SetAlign(TAlign::alNone);
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 99, 174, 153}));
  // The new client height is 200 - 27 = 173, and the client panel grows with it without a further
  // call.
  form->SetHeight(200);
  EXPECT_EQ(client->BoundsRect(), (TRect{0, 99, 174, 173}));
}

}  // namespace
