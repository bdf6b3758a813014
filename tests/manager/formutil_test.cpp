/*
 * Exercises the form helpers on a small mixer form that strip_form describes and StripForm builds:
 * cloning strips, mirroring view boxes in the system menu, saving and loading settings, and
 * freeing a form. Handlers registered by name append to the form's log, so a test sees which
 * events ran and in which order. Settings go through an INI file in the fixture's temporary
 * directory. Order matters: control classes are registered before a form is built, and loading and
 * cloning handle pending messages, which lets Closer free the form in mid-operation.
 */
#include "manager/formutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "manager/audioctl32.h"
#include "manager/class_b.h"
#include "manager/control_classes.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/form_description.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/system_menu.h"
#include "tests/vcl/vcl_test_support.h"
#include "tests/win32/temp_windows_dir.h"

namespace {

using namespace manager;
using namespace vcl;

// Returns a setter for the form description to apply to the slider it creates. The number is
// captured by value because the setter outlives this call.
auto fader(int number) {
  return props_of<TSlider>([number](TSlider& s) {
    s.SetBtnHeight(26);
    s.SetBtnWidth(18);
    s.SetMoveRestriction(6);
    s.SetMax(511);
    s.SetNumber(number);
  });
}

// One strip (two faders, a link box, a mute button, a number label, an unnamed scale
// label) in pnSliders, a meter row, and the bottom panel with its view boxes.
FormDescription strip_form() {
  // Columns are class, name, parent's name (empty for the form itself), left, top, width, height,
  // tag, caption, property setter and events. Row order becomes ownership order, which the saving
  // and loading tests rely on. Tag -1 marks what belongs to the form's own state. The boxes
  // chkAtZero and chkSamePlace are counterexamples: they stay out of the view menu and, with tag
  // 0, out of that state.
  return {"Test Mixer", 0, 0, 330, 470, nullptr,
          {
              {"TPanel", "pnSliders", "", 0, 0, 312, 150, 0, "", nullptr, ""},
              {"TPanel", "pnSlider12", "pnSliders", 0, 0, 78, 150, 0, "", nullptr, ""},
              {"TLabel", "", "pnSlider12", 2, 2, 20, 13, 0, "dB", nullptr, ""},
              {"TSlider", "Slider1", "pnSlider12", 20, 10, 4, 112, 0, "", fader(1), "OnChange=SliderChange"},
              {"TSlider", "Slider2", "pnSlider12", 50, 10, 4, 112, 0, "", fader(2), "OnChange=SliderChange"},
              {"TExtCheckBox", "chkLink12", "pnSlider12", 10, 130, 60, 17, -1, "",
               props_of<TExtCheckBox>([](TExtCheckBox& c) {
                 c.SetCaptionGerman(" Link");
                 c.SetChecked(true);
               }),
               "OnClick=chkLinkClick"},
              {"TSpeedButton", "btnMuteOut1", "pnSlider12", 60, 2, 16, 16, 0, "M",
               props_of<TSpeedButton>([](TSpeedButton& b) {
                 // A speed button can stay down only in a non-zero group, and AllowAllUp lets it
                 // come up again although it is alone there.
                 b.SetGroupIndex(1);
                 b.SetAllowAllUp(true);
               }),
               "OnClick=MuteClick"},
              {"TExtLabel", "lbNumber1", "pnSlider12", 30, 135, 10, 13, 1, "1", nullptr, ""},
              {"TPanel", "pnMeters", "", 0, 150, 312, 170, 0, "", nullptr, ""},
              {"TLevelMeter", "Meter1", "pnMeters", 10, 2, 18, 163, 0, "",
               props_of<TLevelMeter>([](TLevelMeter& m) { m.SetLumiHeight(5); }), ""},
              {"TPanel", "pnChecks", "", 0, 320, 312, 100, -1, "", nullptr, ""},
              {"TExtCheckBox", "chkPeakMeter", "pnChecks", 120, 8, 100, 17, -1, " &Peak Meter",
               props_of<TCheckBox>([](TCheckBox& c) { c.SetChecked(true); }), "OnClick=ViewClick"},
              {"TExtCheckBox", "chkFader", "pnChecks", 8, 30, 100, 17, -1, " &Fader", nullptr, "OnClick=ViewClick"},
              {"TExtCheckBox", "chkRouting", "pnChecks", 8, 8, 100, 17, -1, " &Routing", nullptr, "OnClick=ViewClick"},
              {"TCheckBox", "chkAtZero", "pnChecks", 0, 0, 10, 10, 0, "zero", nullptr, ""},
              {"TCheckBox", "chkSamePlace", "pnChecks", 8, 8, 10, 10, 0, "same", nullptr, ""},
              {"TEdit", "edName", "", 0, 430, 100, 21, 0, "Live", nullptr, ""},
          }};
}

// The form under test. Its log gets one entry per handler call, such as "change Slider1". Building
// the form leaves the log empty, so tests can compare it without clearing it first.
struct StripForm : TForm {
  explicit StripForm(TComponent* owner) : TForm(owner) {
    // The handlers are registered before the description is loaded, because its rows refer to them
    // by name, as in OnChange=SliderChange.
    register_method("SliderChange", [this](TObject* s) { log.push_back("change " + as<TComponent>(s)->Name()); });
    register_method("chkLinkClick", [this](TObject* s) { log.push_back("link " + as<TComponent>(s)->Name()); });
    register_method("MuteClick", [this](TObject* s) { log.push_back("mute " + as<TComponent>(s)->Name()); });
    register_method("ViewClick", [this](TObject* s) { log.push_back("view " + as<TComponent>(s)->Name()); });
    load_form_description(*this, strip_form());
  }
  // The named component, which the test's form always has.
  template <class T>
  [[gnu::returns_nonnull]] T* get(const char* name) {
    T* c = as<T>(FindComponent(name));
    // The attribute lets the compiler assume a non-null result, so a failed lookup has to throw;
    // returning null would be undefined behaviour.
    if (c == nullptr) throw std::logic_error(std::string("no component ") + name);
    return c;
  }
  std::vector<std::string> log;
};

// Stands for the control window: its notice closes and frees the form in a variable.
struct Closer : TForm {
  Closer(TComponent* o, StripForm*& target) : TForm(o) {
    // Capturing the reference parameter by reference binds to the caller's variable, not to the
    // parameter, so that variable must still exist when the message arrives. The form is then
    // freed from inside whatever code is handling messages at that moment.
    set_message_handler(WM_USER, [&target](TMessage&) { CloseAndFreeForm(target); });
  }
};

class Formutil : public ::testing::Test {
 protected:
  // Needed before a StripForm is built, since the description names its classes as strings such as
  // "TExtLabel".
  Formutil() { register_control_classes(); }
  vcl_test::CleanApplication clean;
  vcl_test::RecordingBoxes boxes;
  win32_test::TempWindowsDir dir;
};

// --- CloneComponents ---

TEST_F(Formutil, CloneCopiesNamedControlsThroughTheCallbackAndInsertsAfterTheWalk) {
  auto* f = new StripForm(Application);
  TPanel* sliders = f->get<TPanel>("pnSliders");
  int links = 0;
  // Copies are of the plain classes: a TExtCheckBox yields a TCheckBox, a TExtLabel a TLabel. The
  // button and the label come before the sliders although their rows stand lower, because a VCL
  // control list has graphic controls ahead of windowed ones.
  std::vector<std::string> seen;
  // Source and target are the same panel. The offset 312 is its width, so the copy of pnSlider12
  // lands at left 0 + 312, just past the visible part.
  CloneComponents(sliders, sliders, 312, 0, [&](TControl*& copy) {
    seen.push_back(copy->ClassName());
    if (auto* s = dynamic_cast<TSlider*>(copy)) {
      // Numbers 1 and 2 become 9 and 10, and the names follow. New names are needed because the
      // form owns the copies too, and names must be unique within one owner.
      s->SetNumber(s->Number() + 8);
      s->SetName("Slider" + std::to_string(s->Number()));
    } else if (dynamic_cast<TCheckBox*>(copy) != nullptr) {
      // For the first box links is 0, so 2 * 0 + 9 and 2 * 0 + 10 give "chkLink910".
      copy->SetName("chkLink" + std::to_string(2 * links + 9) + std::to_string(2 * links + 10));
      ++links;
    } else if (dynamic_cast<TLabel*>(copy) != nullptr) {
      copy = nullptr;  // the callback may drop a copy
    }
  });
  // The container saw only its design strip; the copy's children came with the panel.
  EXPECT_EQ(seen, (std::vector<std::string>{"TPanel", "TSpeedButton", "TLabel", "TSlider", "TSlider", "TCheckBox"}));
  // The original strip and one copy. Because source and target are one panel, a copy inserted
  // during the walk could be met by the walk and cloned again.
  ASSERT_EQ(sliders->ControlCount(), 2);
  auto* strip = as<TPanel>(sliders->Controls(1));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->Left(), 312);
  EXPECT_EQ(strip->Owner(), f);

  auto* s9 = f->get<TSlider>("Slider9");
  auto* link = f->get<TCheckBox>("chkLink910");
  ASSERT_NE(s9, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(s9->Parent(), strip);
  EXPECT_EQ(s9->BoundsRect(), f->get<TSlider>("Slider1")->BoundsRect());  // children keep their place
  EXPECT_EQ(s9->Max(), 511);
  EXPECT_EQ(s9->BtnHeight(), 26);
  EXPECT_EQ(s9->knob()->Parent(), strip);
  EXPECT_STREQ(link->ClassName(), "TCheckBox");
  EXPECT_EQ(link->Caption(), " Link");
  EXPECT_TRUE(link->Checked());
  EXPECT_EQ(link->Tag(), -1);
  EXPECT_TRUE(f->log.empty());  // cloning and inserting sent nothing
  // Both changes reach the form's log under the new names, so the copies carry the originals'
  // event handlers.
  link->SetChecked(false);
  s9->SetPosition(10);
  EXPECT_EQ(f->log, (std::vector<std::string>{"link chkLink910", "change Slider9"}));
  // The dropped label copy is not inserted, the unnamed scale label was not copied.
  for (TControl* c : strip->control_list()) EXPECT_FALSE(c->is<TLabel>());
}

TEST_F(Formutil, CloneOfAClassItCannotCopyRaisesTheComponentError) {
  auto* f = new StripForm(Application);
  auto* box = new TPanel(f);
  box->SetParent(f);
  auto* edit = new TEdit(f);
  edit->SetName("edOther");
  edit->SetParent(box);
  try {
    // The callback may be null. The edit is named, so it is not passed over like the unnamed
    // label; its class is refused and its name appears in the message.
    CloneComponents(box, box, 10, 0, nullptr);
    FAIL() << "no error";
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "CloneComponents: Komponentenklasse von edOther nicht implementiert.");
  }
  // The failed run inserted nothing: the box still holds just its edit.
  EXPECT_EQ(box->ControlCount(), 1);
}

TEST_F(Formutil, CloneProcessesPendingMessagesBeforeEachChild) {
  auto* f = new StripForm(Application);
  bool delivered = false;
  struct Poster : TForm {
    explicit Poster(TComponent* o, bool& flag) : TForm(o) {
      set_message_handler(WM_USER, [&flag](TMessage&) { flag = true; });
    }
  };
  auto* other = new Poster(Application, delivered);
  PostMessage(other->Handle(), WM_USER, 0, 0);
  // pnMeters has a single child, so the callback runs once, and the value it stores tells whether
  // the posted message was handled before that first copy.
  bool at_first_copy = false;
  TPanel* meters = f->get<TPanel>("pnMeters");
  CloneComponents(meters, meters, 312, 0, [&](TControl*&) { at_first_copy = delivered; });
  EXPECT_TRUE(at_first_copy);
}

// --- System menu ---

TEST_F(Formutil, ViewItemsAreOrderedByColumnThenRowWithIdsOfTheirOwn) {
  auto* f = new StripForm(Application);
  auto* about = new TForm(Application);
  auto* panel = f->get<TPanel>("pnChecks");
  // The count taken before the call separates the form's default menu items from the ones appended
  // after them.
  const std::size_t defaults = f->system_menu().Items().size();
  const win32::HMENU menu = AddSystemMenuItems(panel, about, 0);
  EXPECT_EQ(menu, f->system_menu().Handle());
  std::vector<std::string> texts;
  std::vector<UINT> ids;
  for (std::size_t i = defaults; i < f->system_menu().Items().size(); ++i) {
    const TMenuItemInfo& item = f->system_menu().Items()[i];
    // Each item is flattened to text for comparison: "-" for a separator, a trailing "*" for a
    // check mark.
    texts.push_back(item.separator ? "-" : item.text + (item.checked ? "*" : ""));
    if (!item.separator) ids.push_back(item.id);
  }
  // (8,8) then (8,30) then (120,8); the box at 0,0 and the second box at (8,8) are not listed.
  EXPECT_EQ(texts, (std::vector<std::string>{"-", " &Routing", " &Fader", " &Peak Meter*", "-",
                                             " Fenstersteuerung anzeigen*", "-", " Info..."}));
  // The identifiers must be unique and stay below the system's own commands, so that a chosen item
  // can be told apart by its identifier alone.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_GE(ids[i], kFirstViewCommand);
    EXPECT_LT(ids[i], kFirstSystemCommand);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
  }
  // ids skips separators, so index 0 is Routing, 1 Fader, 2 Peak Meter and 3 the item that shows
  // the panel itself. A control without an item yields 0.
  EXPECT_EQ(system_menu_command(f->get<TCheckBox>("chkRouting")), ids[0]);
  EXPECT_EQ(system_menu_command(panel), ids[3]);
  EXPECT_EQ(system_menu_command(f->get<TCheckBox>("chkAtZero")), 0u);
}

TEST_F(Formutil, UpdateSystemMenuItemFollowsTheBoxAndThePanel) {
  auto* f = new StripForm(Application);
  auto* panel = f->get<TPanel>("pnChecks");
  AddSystemMenuItems(panel, nullptr, 1);
  // Looks the item up afresh and returns a copy, so each call shows the menu's present state; a
  // control without an item gives a default-constructed one.
  auto item_of = [f](TControl* c) {
    for (const TMenuItemInfo& i : f->system_menu().Items()) {
      if (!i.separator && i.id == system_menu_command(c)) return i;
    }
    return TMenuItemInfo{};
  };
  auto* fader_box = f->get<TCheckBox>("chkFader");
  // Changing the box alone does not touch the menu. The item keeps its old check mark until
  // UpdateSystemMenuItem copies both state and caption over.
  fader_box->SetChecked(true);
  fader_box->SetCaption(" F&ader");
  EXPECT_FALSE(item_of(fader_box).checked);
  UpdateSystemMenuItem(fader_box);
  EXPECT_TRUE(item_of(fader_box).checked);
  EXPECT_EQ(item_of(fader_box).text, " F&ader");
  // For the panel the check mark stands for its visibility. A null control is accepted and does
  // nothing.
  panel->Hide();
  UpdateSystemMenuItem(panel);
  EXPECT_FALSE(item_of(panel).checked);
  UpdateSystemMenuItem(nullptr);
}

// --- Window state and presets ---

TEST_F(Formutil, OwnStateWritesOnlyTagMinusOneAndThePlacement) {
  auto* f = new StripForm(Application);
  f->SetBounds(10, 20, 330, 470);
  // Mask -1 selects the components tagged -1, and the final 1 adds placement and hints after them.
  // The section is the form's caption plus the suffix, which is empty here. A panel is stored by
  // its visibility, a box by its check mark.
  SaveFormSettings(f, kIniFileName, "", -1, 1);
  EXPECT_EQ(dir.read(kIniFileName),
            "[Test Mixer]\r\nchkLink12=1\r\npnChecks=1\r\nchkPeakMeter=1\r\nchkFader=0\r\nchkRouting=0\r\n"
            "Top=20\r\nLeft=10\r\nWidth=330\r\nHeight=470\r\nHints=0\r\n");
}

TEST_F(Formutil, PresetWithMaskZeroStoresEveryNamedComponentThePartsList) {
  auto* f = new StripForm(Application);
  f->get<TLevelMeter>("Meter1")->Hide();
  f->get<TSlider>("Slider2")->SetPosition(300);
  f->get<TSpeedButton>("btnMuteOut1")->SetDown(true);
  // Mask 0 takes components whatever their tag. The suffix makes the section "Test Mixer Live",
  // and the final 0 leaves out the placement, so no Top or Left is among the keys. The label
  // lbNumber1 is named but not stored, since labels carry no setting.
  SaveFormSettings(f, kIniFileName, " Live", 0, 0);
  TIniFile ini(kIniFileName);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Test Mixer Live"}));
  EXPECT_EQ(ini.ReadSection("Test Mixer Live"),
            (std::vector<std::string>{"pnSliders", "pnSlider12", "Slider1", "Slider2", "chkLink12", "btnMuteOut1",
                                      "pnMeters", "Meter1", "pnChecks", "chkPeakMeter", "chkFader", "chkRouting",
                                      "chkAtZero", "chkSamePlace", "edName"}));
  // The defaults passed to ReadBool are the opposite of what is expected, so a missing key cannot
  // pass for a stored value.
  EXPECT_FALSE(ini.ReadBool("Test Mixer Live", "Meter1", true));  // meters are panels
  EXPECT_EQ(ini.ReadInteger("Test Mixer Live", "Slider2", 0), 300);
  EXPECT_TRUE(ini.ReadBool("Test Mixer Live", "btnMuteOut1", false));
  EXPECT_EQ(ini.ReadString("Test Mixer Live", "edName", ""), "Live");
}

TEST_F(Formutil, LoadRunsBoxHandlersOnChangeButtonHandlersAlwaysAndFaderChanges) {
  // Each key covers one case. chkPeakMeter=1 matches the box's state, so its handler stays silent;
  // chkFader=7 counts as true and changes the box. btnMuteOut1=0 changes nothing, yet its handler
  // runs. $1FF is hexadecimal for 511, the fader's maximum.
  dir.write(kIniFileName,
            "[Test Mixer Live]\r\nchkPeakMeter=1\r\nchkFader=7\r\nbtnMuteOut1=0\r\nSlider1=$1FF\r\nSlider2=junk\r\n"
            "edName=Studio\r\n");
  auto* f = new StripForm(Application);
  LoadFormSettings(f, kIniFileName, " Live", 0, 0);
  // In ownership order; a fader whose key is no number still takes (and sends) its value.
  EXPECT_EQ(f->log,
            (std::vector<std::string>{"change Slider1", "change Slider2", "mute btnMuteOut1", "view chkFader"}));
  EXPECT_EQ(f->get<TSlider>("Slider1")->Position(), 511);
  EXPECT_EQ(f->get<TSlider>("Slider2")->Position(), 0);  // not a number: kept
  EXPECT_TRUE(f->get<TCheckBox>("chkFader")->Checked());
  EXPECT_EQ(f->get<TEdit>("edName")->Text(), "Studio");
}

TEST_F(Formutil, LoadWithMaskMinusOneTouchesOnlyTheMarkedComponents) {
  // All three keys are in the section, but only chkFader has tag -1; chkAtZero and Slider1 have
  // tag 0 and keep their values.
  dir.write(kIniFileName, "[Test Mixer]\r\nchkFader=1\r\nchkAtZero=1\r\nSlider1=100\r\n");
  auto* f = new StripForm(Application);
  LoadFormSettings(f, kIniFileName, "", -1, 0);
  EXPECT_TRUE(f->get<TCheckBox>("chkFader")->Checked());
  EXPECT_FALSE(f->get<TCheckBox>("chkAtZero")->Checked());
  EXPECT_EQ(f->get<TSlider>("Slider1")->Position(), 0);
}

TEST_F(Formutil, StateAndNamedPresetRoundTrip) {
  auto* f = new StripForm(Application);
  f->get<TCheckBox>("chkFader")->SetChecked(true);
  f->get<TCheckBox>("chkLink12")->SetChecked(false);
  f->get<TPanel>("pnChecks")->Hide();
  f->SetBounds(44, 55, 300, 400);
  f->SetShowHint(true);
  SaveFormSettings(f, kIniFileName, "", -1, 1);
  // Set after the state was saved and before the preset, so 123 can come back only through the "
  // Loud" section.
  f->get<TSlider>("Slider1")->SetPosition(123);
  f->get<TSpeedButton>("btnMuteOut1")->SetDown(true);
  SaveFormSettings(f, kIniFileName, " Loud", 0, 0);
  f->Free();

  auto* g = new StripForm(Application);
  LoadFormSettings(g, kIniFileName, "", -1, 1);
  EXPECT_TRUE(g->get<TCheckBox>("chkFader")->Checked());
  EXPECT_FALSE(g->get<TCheckBox>("chkLink12")->Checked());
  EXPECT_FALSE(g->get<TPanel>("pnChecks")->Visible());
  // TRect holds edges, not sizes: 44 + 300 = 344 and 55 + 400 = 455.
  EXPECT_EQ(g->BoundsRect(), (TRect{44, 55, 344, 455}));
  EXPECT_TRUE(g->ShowHint());
  EXPECT_EQ(g->get<TSlider>("Slider1")->Position(), 0);  // presets are not the state
  LoadFormSettings(g, kIniFileName, " Loud", 0, 0);
  EXPECT_EQ(g->get<TSlider>("Slider1")->Position(), 123);
  EXPECT_TRUE(g->get<TSpeedButton>("btnMuteOut1")->Down());
  // The preset was loaded with a final 0, so the placement restored from the state stays as it
  // was.
  EXPECT_EQ(g->BoundsRect(), (TRect{44, 55, 344, 455}));
}

TEST_F(Formutil, MissingFileKeepsValuesAndRunsNoBoxHandler) {
  // With no file, each component's current value serves as the default, so boxes see no change
  // while faders and buttons set the same value again.
  auto* f = new StripForm(Application);
  LoadFormSettings(f, kIniFileName, "", 0, 1);
  // Faders and buttons run their handlers on every load, boxes only on a change.
  EXPECT_EQ(f->log, (std::vector<std::string>{"change Slider1", "change Slider2", "mute btnMuteOut1"}));
  EXPECT_TRUE(f->get<TCheckBox>("chkPeakMeter")->Checked());
  EXPECT_EQ(f->Width(), 330);
}

TEST_F(Formutil, RefusedWriteEndsTheSaveWithTheIniError) {
  dir.write(kIniFileName, "");
  // The file has to exist before it can be made read-only; the save then fails on writing and
  // reports that as an exception.
  ASSERT_EQ(::chmod(dir.file(kIniFileName).c_str(), 0444), 0);
  auto* f = new StripForm(Application);
  EXPECT_THROW(SaveFormSettings(f, kIniFileName, "", -1, 1), EIniFileException);
}

TEST_F(Formutil, FormFreedByAMessageDuringItsLoadStaysWholeUntilTheLoadEnds) {
  dir.write(kIniFileName, "[Test Mixer]\r\nchkFader=1\r\nchkRouting=1\r\n");
  auto* f = new StripForm(Application);
  // TRef turns false once the form is destroyed, which a plain pointer could not show. The
  // separate variable is the one Closer clears, so f stays usable for the checks while the form is
  // still whole.
  TRef<StripForm> ref(f);
  StripForm* variable = f;
  auto* control = new Closer(Application, variable);
  // The notice arrives while the first component is being loaded.
  PostMessage(control->Handle(), WM_USER, 0, 0);
  LoadFormSettings(f, kIniFileName, "", -1, 1);
  EXPECT_EQ(variable, nullptr);
  EXPECT_TRUE(ref);  // still whole: its freeing waits for the load
  EXPECT_FALSE(f->get<TCheckBox>("chkRouting")->Checked());  // the load stopped
  // With the load over, handling messages carries out the postponed freeing.
  Application->ProcessMessages();
  EXPECT_FALSE(ref);
}

TEST_F(Formutil, FormFreedByAMessageDuringCloningStaysWholeAndTheCopyStops) {
  auto* f = new StripForm(Application);
  TRef<StripForm> ref(f);
  StripForm* variable = f;
  auto* control = new Closer(Application, variable);
  TPanel* sliders = f->get<TPanel>("pnSliders");
  int copies = 0;
  // Queued before the call, so the notice is handled ahead of the first child: the callback never
  // runs and the panel keeps its single strip.
  PostMessage(control->Handle(), WM_USER, 0, 0);
  CloneComponents(sliders, sliders, 312, 0, [&](TControl*&) { ++copies; });
  EXPECT_EQ(variable, nullptr);
  EXPECT_TRUE(ref);
  EXPECT_EQ(copies, 0);
  EXPECT_EQ(sliders->ControlCount(), 1);
  Application->ProcessMessages();
  EXPECT_FALSE(ref);
}

// The form was never shown, yet OnClose runs once. No load or clone is in progress, so the form is
// destroyed at once, without further message handling. The second call gets the cleared variable
// and must do nothing.
TEST_F(Formutil, CloseAndFreeFormClosesEvenAHiddenFormAndClearsTheVariable) {
  auto* f = new StripForm(Application);
  int closes = 0;
  f->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
  TRef<StripForm> ref(f);
  StripForm* variable = f;
  CloseAndFreeForm(variable);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(variable, nullptr);
  EXPECT_FALSE(ref);
  CloseAndFreeForm(variable);
}

TEST_F(Formutil, StayOnTopSwitchesTheForm) {
  auto* f = new StripForm(Application);
  SetStayOnTop(f, true);
  EXPECT_TRUE(f->stay_on_top());
  SetStayOnTop(f, false);
  EXPECT_FALSE(f->stay_on_top());
}

}  // namespace
