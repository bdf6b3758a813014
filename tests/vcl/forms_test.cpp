/*
 * Drives forms through showing, closing, modal runs, keys, size limits, errors in OnCreate,
 * accelerator letters and activation. The forms belong to the global Application, which also runs
 * their messages. What a test posts or defers takes effect only in ProcessMessages or inside
 * ShowModal, so messages for a modal run are posted before it starts. The order of calls is read
 * from the log or from counters filled by the handlers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace vcl;

// The handlers set by make_form write to the log of the fixture. The one for OnClose leaves the
// action as it came, so the form's default applies.
class Forms : public ::testing::Test {
 protected:
  vcl_test::CleanApplication clean;
  vcl_test::RecordingBoxes boxes;
  std::vector<std::string> log;

  TForm* make_form() {
    auto* f = new TForm(Application);
    // Visible() is read when the handler runs, so "visible=0" shows that OnShow comes before the
    // change.
    f->OnShow = [this, f](TObject*) { log.push_back(std::string("show visible=") + (f->Visible() ? "1" : "0")); };
    f->OnClose = [this](TObject*, TCloseAction&) { log.push_back("close"); };
    return f;
  }
};

TEST_F(Forms, OnShowRunsBeforeTheFormIsVisibleAndNotAgainWhileShown) {
  TForm* f = make_form();
  f->Show();
  f->Show();
  EXPECT_TRUE(f->Visible());
  EXPECT_EQ(log, (std::vector<std::string>{"show visible=0"}));
}

TEST_F(Forms, CloseRunsOnCloseEvenOnAHiddenFormAndCanBeRefused) {
  TForm* f = make_form();
  f->Close();
  EXPECT_EQ(log, (std::vector<std::string>{"close"}));
  f->Show();
  // The action is passed by reference, and caNone cancels the closing. Without a handler, as
  // further below, Close hides the form.
  f->OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caNone; };
  f->Close();
  EXPECT_TRUE(f->Visible());
  f->OnClose = nullptr;
  f->Close();
  EXPECT_FALSE(f->Visible());
}

TEST_F(Forms, CloseWithCaFreeFreesTheFormWhenMessagesAreProcessed) {
  TForm* f = make_form();
  TRef<TForm> ref(f);
  f->OnClose = [](TObject*, TCloseAction& action) { action = TCloseAction::caFree; };
  f->Close();
  // Close only marks the form for freeing. It goes away when messages are processed, so a handler
  // of the form can close it and still return into a living object.
  EXPECT_TRUE(ref);
  Application->ProcessMessages();
  EXPECT_FALSE(ref);
}

// A form whose button the "user" presses each time WM_USER arrives.
struct ModalForm : TForm {
  // ShowModal does not return until the form is closed, so a test cannot press the button from
  // outside. A posted WM_USER does it from within the modal run.
  explicit ModalForm(TComponent* owner) : TForm(owner), button(new TButton(this)) {
    button->SetParent(this);
    set_message_handler(WM_USER, [this](TMessage&) { button->user_click(); });
  }
  TButton* button;
};

TEST_F(Forms, ShowModalReturnsTheResultOfTheButtonThatClosedIt) {
  struct Case {
    TModalResult button_result;
    int refusals;
  } cases[] = {{mrOk, 0}, {mrCancel, 0}, {mrOk, 1}};
  for (const Case& c : cases) {
    auto* other = new TForm(Application);
    auto* f = new ModalForm(Application);
    f->button->SetModalResult(c.button_result);
    int refusals = c.refusals;
    int closes = 0;
    f->OnClose = [&](TObject*, TCloseAction& action) {
      ++closes;
      if (refusals > 0) {
        --refusals;
        action = TCloseAction::caNone;
      }
    };
    // Starts as true so that the check below also fails if OnClick never ran.
    bool other_enabled_while_modal = true;
    f->button->OnClick = [&](TObject*) { other_enabled_while_modal = other->Enabled(); };
    // Each refused closing needs one more press. For {mrOk, 1} two messages are posted: the first
    // closing is refused with caNone, the second ends the run, and OnClose has counted 2.
    for (int i = 0; i <= c.refusals; ++i) PostMessage(f->Handle(), WM_USER, 0, 0);
    EXPECT_EQ(f->ShowModal(), c.button_result);
    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(other_enabled_while_modal);
    EXPECT_TRUE(other->Enabled());
    EXPECT_EQ(closes, c.refusals + 1);
    f->Free();
    other->Free();
  }
}

// Close sets the result to mrCancel, and OnClose runs once in all, not again when the modal run
// ends.
TEST_F(Forms, CloseOnAModalFormEndsItWithCancelThroughOnClose) {
  auto* f = new ModalForm(Application);
  f->button->OnClick = [f](TObject*) { f->Close(); };
  int closes = 0;
  f->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
  PostMessage(f->Handle(), WM_USER, 0, 0);
  EXPECT_EQ(f->ShowModal(), mrCancel);
  EXPECT_EQ(closes, 1);
}

TEST_F(Forms, ButtonModalResultDoesNothingOnANonModalForm) {
  TForm* f = make_form();
  auto* button = new TButton(f);
  button->SetParent(f);
  button->SetModalResult(mrOk);
  f->Show();
  button->user_click();
  Application->ProcessMessages();
  EXPECT_TRUE(f->Visible());
}

TEST_F(Forms, EnterAndEscapeActOnTheDefaultAndCancelButtons) {
  TForm* f = make_form();
  auto* edit = new TEdit(f);
  edit->SetParent(f);
  std::vector<std::string> pressed;
  for (auto [caption, is_default] : {std::pair{"ok", true}, {"cancel", false}}) {
    auto* b = new TButton(f);
    b->SetParent(f);
    b->SetCaption(caption);
    (is_default ? b->SetDefault(true) : b->SetCancel(true));
    // The pointer b is captured by value because it ends with each pass of the loop, while pressed
    // outlives the handlers' use in this test.
    b->OnClick = [&pressed, b](TObject*) { pressed.push_back(b->Caption()); };
  }
  // The keys go to the edit field, yet Return presses the default button and Escape the cancel
  // button of its form.
  edit->user_key_down(VK_RETURN, 0);
  edit->user_key_down(VK_ESCAPE, 0);
  EXPECT_EQ(pressed, (std::vector<std::string>{"ok", "cancel"}));
}

// A form whose WM_GETMINMAXINFO fixes its height and limits its width.
struct LimitedForm : TForm {
  explicit LimitedForm(TComponent* owner) : TForm(owner) {
    set_message_handler(WM_GETMINMAXINFO, [this](TMessage& m) {
      // LParam carries the address of the structure to fill in. Equal minimum and maximum heights
      // fix the height, while the width may lie between 174 and 330.
      auto* info = reinterpret_cast<MINMAXINFO*>(m.LParam);
      info->ptMinTrackSize = {174, fixed_height};
      info->ptMaxTrackSize = {330, fixed_height};
      m.Result = 0;
    });
  }
  int fixed_height = 512;
};

TEST_F(Forms, EverySizeChangeIsClampedByTheMinMaxHook) {
  auto* f = new LimitedForm(Application);
  // The width of 900 is cut to 330 and the height of 100 raised to 512. The hook reads
  // fixed_height anew for each change, so 470 holds from the next call on.
  f->SetBounds(10, 10, 900, 100);
  EXPECT_EQ(f->Width(), 330);
  EXPECT_EQ(f->Height(), 512);
  f->fixed_height = 470;
  f->SetHeight(470);
  EXPECT_EQ(f->Height(), 470);
  f->SetWidth(20);
  EXPECT_EQ(f->Width(), 174);
}

// An exception in OnCreate is shown in a box under the application's title, while Abort() ends the
// handler without one. That makes one box for two failures, and Create returns the form in both
// cases.
TEST_F(Forms, ErrorInOnCreateIsShownAndCreationCompletes) {
  Application->SetTitle("ZEL44 Manager");
  struct Failing : TForm {
    explicit Failing(TComponent* o) : TForm(o) {
      OnCreate = [](TObject*) { throw Exception("kaputt"); };
    }
  };
  struct Aborting : TForm {
    explicit Aborting(TComponent* o) : TForm(o) {
      OnCreate = [](TObject*) { Abort(); };
    }
  };
  Failing* f = Create<Failing>(Application);
  Aborting* a = Create<Aborting>(Application);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "ZEL44 Manager");
  EXPECT_EQ(boxes.shown[0].text, "kaputt");
}

TEST_F(Forms, StayOnTopRequestForTheCurrentStateChangesNothing) {
  TForm* f = make_form();
  EXPECT_FALSE(f->stay_on_top());
  f->set_stay_on_top(true);
  f->set_stay_on_top(true);
  EXPECT_TRUE(f->stay_on_top());
}

TEST_F(Forms, ClientSizeExcludesTheFrame) {
  TForm* f = make_form();
  f->SetBorderStyle(TBorderStyle::bsDialog);
  f->SetClientWidth(282);
  f->SetClientHeight(311);
  EXPECT_EQ(f->ClientWidth(), 282);
  EXPECT_EQ(f->ClientHeight(), 311);
  // The client size was set, so the outer width must exceed it by the frame, whose exact size is
  // left open here.
  EXPECT_GT(f->Width(), 282);
}

}  // namespace

namespace {

using namespace vcl;

TEST(Accelerators, AltLetterActsOnTheControlWhoseCaptionMarksIt) {
  vcl_test::CleanApplication clean;
  auto* f = new TForm(Application);
  auto* panel = new TPanel(f);
  panel->SetParent(f);
  auto* conflict = new TCheckBox(f);
  conflict->SetCaption(" Digital Record && Play");  // "&&" marks nothing
  conflict->SetParent(panel);
  auto* fader = new TCheckBox(f);
  fader->SetCaption(" &Fader");
  fader->SetParent(panel);
  auto* ok = new TButton(f);
  ok->SetCaption("&Ok");
  ok->SetParent(f);
  int ok_clicks = 0;
  ok->OnClick = [&](TObject*) { ++ok_clicks; };
  EXPECT_EQ(accelerator_of(" Digital Record && Play"), '\0');
  EXPECT_EQ(accelerator_of("Ü&bernehmen"), 'b');
  // Letters match in either case, and the search goes down into the panel. The letter toggles the
  // check box and gives it the focus; for a button it runs the click.
  EXPECT_TRUE(f->dialog_char('F'));
  EXPECT_TRUE(fader->Checked());
  EXPECT_TRUE(fader->Focused());
  EXPECT_TRUE(f->dialog_char('o'));
  EXPECT_EQ(ok_clicks, 1);
  // The "P" of "Play" follows "&&", which stands for a plain ampersand, so no control answers to
  // it.
  EXPECT_FALSE(f->dialog_char('p'));
  fader->SetEnabled(false);
  EXPECT_FALSE(f->dialog_char('f'));
}

TEST(ApplicationActivation, RunsOnActivateAndOnDeactivateOnChangesOnly) {
  std::vector<std::string> log;
  Application->OnActivate = [&](TObject*) { log.push_back("on"); };
  Application->OnDeactivate = [&](TObject*) { log.push_back("off"); };
  Application->set_active(true);
  Application->set_active(true);
  Application->set_active(false);
  // The handlers refer to the local log, but Application outlives this test. They must be removed,
  // or a later activation would write to a vector that is gone.
  Application->OnActivate = nullptr;
  Application->OnDeactivate = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"on", "off"}));
}

}  // namespace
