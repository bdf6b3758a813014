#include "manager/formutil.h"

#include <vector>

#include "manager/audioctl32.h"
#include "manager/class_b.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/inifiles.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/system_menu.h"

namespace manager {

using namespace vcl;

namespace {

template <class T>
void copy_hint(const T& from, T& to) {
  to.SetShowHint(from.ShowHint());
  to.SetHint(from.Hint());
}

// The properties each class copies, in the order they are set.
void label_props(const TLabel& from, TLabel& to) {
  to.SetCaption(from.Caption());
  to.SetFont(from.Font());
  to.SetAlignment(from.Alignment());
  to.SetAutoSize(from.AutoSize());
  to.SetTransparent(from.Transparent());
}

void button_props(const TButton& from, TButton& to) {
  to.SetCaption(from.Caption());
  to.SetFont(from.Font());
  copy_hint(from, to);
  to.OnClick = from.OnClick;
  to.OnEnter = from.OnEnter;
  to.OnExit = from.OnExit;
}

void speed_button_common_props(const TSpeedButton& from, TSpeedButton& to) {
  to.SetCaption(from.Caption());
  to.SetFont(from.Font());
  to.SetAllowAllUp(from.AllowAllUp());
  to.SetGroupIndex(from.GroupIndex());
  to.SetDown(from.Down());
  to.OnClick = from.OnClick;
  to.OnDblClick = from.OnDblClick;
  to.OnMouseDown = from.OnMouseDown;
  to.OnMouseUp = from.OnMouseUp;
  to.SetLayout(from.Layout());
  to.SetMargin(from.Margin());
  to.SetNumGlyphs(from.NumGlyphs());
  to.SetSpacing(from.Spacing());
  to.SetCursor(from.Cursor());
  copy_hint(from, to);
  to.SetFlat(from.Flat());
}

void ext_speed_button_props(const TExtSpeedButton& from, TExtSpeedButton& to) {
  speed_button_common_props(from, to);
  to.OnDown = from.OnDown;
}

void speed_button_props(const TSpeedButton& from, TSpeedButton& to) {
  speed_button_common_props(from, to);
  to.SetVisible(from.Visible());
}

// Check boxes and radio buttons alike.
template <class T>
void check_props(const T& from, T& to) {
  to.SetCaption(from.Caption());
  to.SetFont(from.Font());
  to.SetChecked(from.Checked());
  to.OnClick = from.OnClick;
  to.OnEnter = from.OnEnter;
  to.OnExit = from.OnExit;
  to.OnMouseDown = from.OnMouseDown;
  to.OnMouseUp = from.OnMouseUp;
  copy_hint(from, to);
}

void slider_props(const TSlider& from, TSlider& to) {
  to.SetBtnHeight(from.BtnHeight());
  to.SetBtnWidth(from.BtnWidth());
  to.SetMax(from.Max());
  to.SetMin(from.Min());
  to.SetMoveRestriction(from.MoveRestriction());
  to.SetNumber(from.Number());
  to.SetBtnHeight(from.BtnHeight());
  to.SetPosition(from.Position());
  to.OnChange = from.OnChange;
}

void level_meter_props(const TLevelMeter& from, TLevelMeter& to) {
  to.SetNumLumisOrange(from.NumLumisOrange());
  to.SetNumLumisRed(from.NumLumisRed());
  to.SetLumiColor(from.LumiColor());
  to.SetLumiHeight(from.LumiHeight());
  to.SetTimerEnable(from.TimerEnable());
  to.SetTimerInterval(from.TimerInterval());
  to.SetOn(from.On());
  to.SetLevelMax(from.LevelMax());
  to.SetLevelMaxHold(from.LevelMaxHold());
  to.SetLevel(from.meter_level());
}

void panel_props(const TPanel& from, TPanel& to) {
  to.SetCaption(from.Caption());
  to.SetParentColor(from.ParentColor());
  to.SetFont(from.Font());
  to.SetAlign(from.Align());
  to.SetBevelInner(from.BevelInner());
  to.SetBevelOuter(from.BevelOuter());
  to.SetBevelWidth(from.BevelWidth());
}

void group_box_props(const TGroupBox& from, TGroupBox& to) {
  to.SetAlign(from.Align());
  to.SetCaption(from.Caption());
  to.SetFont(from.Font());
  to.SetCtl3D(from.Ctl3D());
  to.SetParentCtl3D(from.ParentCtl3D());
}

void bevel_props(const TBevel& from, TBevel& to) {
  to.SetAlign(from.Align());
  to.SetShape(from.Shape());
  to.SetStyle(from.Style());
}

// A copy of the row's class, owned by owner, with the class's properties of source.
template <class T, void (*Props)(const T&, T&)>
TControl* copy_as(const TControl& source, TComponent* owner) {
  auto* copy = new T(owner);
  Props(static_cast<const T&>(source), *copy);
  return copy;
}

// What a class keeps in the window-state file is one property: read with the property's
// current value as default, written as it stands.
bool read_value(const TIniFile& ini, const std::string& section, const std::string& key, bool def) {
  return ini.ReadBool(section, key, def);
}
int read_value(const TIniFile& ini, const std::string& section, const std::string& key, int def) {
  return ini.ReadInteger(section, key, def);
}
std::string read_value(const TIniFile& ini, const std::string& section, const std::string& key,
                       const std::string& def) {
  return ini.ReadString(section, key, def);
}
void write_value(TIniFile& ini, const std::string& section, const std::string& key, bool value) {
  ini.WriteBool(section, key, value);
}
void write_value(TIniFile& ini, const std::string& section, const std::string& key, int value) {
  ini.WriteInteger(section, key, value);
}
void write_value(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
  ini.WriteString(section, key, value);
}

template <class T, auto Get, auto Set>
void read_property(TComponent& c, const TIniFile& ini, const std::string& section, const std::string& key) {
  T& t = static_cast<T&>(c);
  (t.*Set)(read_value(ini, section, key, (t.*Get)()));
}

template <class T, auto Get>
bool write_property(const TComponent& c, TIniFile& ini, const std::string& section, const std::string& key) {
  write_value(ini, section, key, (static_cast<const T&>(c).*Get)());
  return true;
}

// A page control reads page 0 by default, and one without an active page stops the save
// (what was written stays).
void read_page(TComponent& c, const TIniFile& ini, const std::string& section, const std::string& key) {
  static_cast<TPageControl&>(c).SetActivePageIndex(ini.ReadInteger(section, key, 0));
}
bool write_page(const TComponent& c, TIniFile& ini, const std::string& section, const std::string& key) {
  const int page = static_cast<const TPageControl&>(c).ActivePageIndex();
  if (page < 0) return false;
  ini.WriteInteger(section, key, page);
  return true;
}

// A speed button's click handler runs after every load, whether or not the state changed.
void read_down(TComponent& c, const TIniFile& ini, const std::string& section, const std::string& key) {
  read_property<TSpeedButton, &TSpeedButton::Down, &TSpeedButton::SetDown>(c, ini, section, key);
  auto& speed = static_cast<TSpeedButton&>(c);
  if (speed.OnClick) speed.OnClick(&speed);
}

template <class T>
bool is_a(const TComponent& c) {
  return dynamic_cast<const T*>(&c) != nullptr;
}

// What cloning and the window-state file do with each class. A component is handled by
// the first row whose class it is (a descendant included) and that has the action in
// question; a class without an action is not copied, or stores nothing. The rows stand
// in the order in which cloning tests the classes, descendants before their bases
// (TExtSpeedButton, TExtRadioButton, TLevelMeter). Loading and saving test the classes
// that store state in orders of their own, but no class derives from two of those, so
// any order finds the same row.
struct ClassRow {
  bool (*is)(const TComponent& c);
  TControl* (*copy)(const TControl& source, TComponent* owner) = nullptr;
  bool container = false;  // a copy also gets copies of the source's own named children
  void (*read)(TComponent& c, const TIniFile& ini, const std::string& section, const std::string& key) = nullptr;
  // false stops the save
  bool (*write)(const TComponent& c, TIniFile& ini, const std::string& section, const std::string& key) = nullptr;
};

constexpr ClassRow kClasses[] = {
    {.is = is_a<TLabel>, .copy = copy_as<TLabel, label_props>},
    {.is = is_a<TButton>, .copy = copy_as<TButton, button_props>},
    {.is = is_a<TExtSpeedButton>, .copy = copy_as<TExtSpeedButton, ext_speed_button_props>},
    {.is = is_a<TSpeedButton>,
     .copy = copy_as<TSpeedButton, speed_button_props>,
     .read = read_down,
     .write = write_property<TSpeedButton, &TSpeedButton::Down>},
    {.is = is_a<TCheckBox>,
     .copy = copy_as<TCheckBox, check_props<TCheckBox>>,
     .read = read_property<TCheckBox, &TCheckBox::Checked, &TCheckBox::SetChecked>,
     .write = write_property<TCheckBox, &TCheckBox::Checked>},
    {.is = is_a<TExtRadioButton>, .copy = copy_as<TExtRadioButton, check_props<TExtRadioButton>>},
    {.is = is_a<TRadioButton>, .copy = copy_as<TRadioButton, check_props<TRadioButton>>},
    {.is = is_a<TSlider>,
     .copy = copy_as<TSlider, slider_props>,
     .read = read_property<TSlider, &TSlider::Position, &TSlider::SetPosition>,
     .write = write_property<TSlider, &TSlider::Position>},
    {.is = is_a<TLevelMeter>, .copy = copy_as<TLevelMeter, level_meter_props>},
    {.is = is_a<TPanel>,
     .copy = copy_as<TPanel, panel_props>,
     .container = true,
     .read = read_property<TPanel, &TPanel::Visible, &TPanel::SetVisible>,
     .write = write_property<TPanel, &TPanel::Visible>},
    {.is = is_a<TGroupBox>, .copy = copy_as<TGroupBox, group_box_props>, .container = true},
    {.is = is_a<TBevel>, .copy = copy_as<TBevel, bevel_props>},
    {.is = is_a<TEdit>,
     .read = read_property<TEdit, &TEdit::Text, &TEdit::SetText>,
     .write = write_property<TEdit, &TEdit::Text>},
    {.is = is_a<TPageControl>, .read = read_page, .write = write_page},
    {.is = is_a<TComboBox>,
     .read = read_property<TComboBox, &TComboBox::ItemIndex, &TComboBox::SetItemIndex>,
     .write = write_property<TComboBox, &TComboBox::ItemIndex>},
};

// The first row that has the action and whose class the component is, or nullptr.
template <class Action>
const ClassRow* row_for(const TComponent& c, Action ClassRow::*action) {
  for (const ClassRow& row : kClasses) {
    if (row.*action != nullptr && row.is(c)) return &row;
  }
  return nullptr;
}

// The placement keys of a window, in the order they are read and written; "Hints" after them.
struct PlacementKey {
  const char* name;
  int (TControl::*get)() const;
  void (TControl::*set)(int);
};
constexpr PlacementKey kPlacementKeys[] = {
    {"Top", &TControl::Top, &TControl::SetTop},
    {"Left", &TControl::Left, &TControl::SetLeft},
    {"Width", &TControl::Width, &TControl::SetWidth},
    {"Height", &TControl::Height, &TControl::SetHeight},
};
constexpr const char* kHintsKey = "Hints";

// Stops a walk whose form is being freed by a handler that ran in between.
bool form_going(TCustomForm* form) { return form != nullptr && (form->release_pending() || form->destroying()); }

void clone_into(TWinControl* source, TWinControl* dest, int dx, int dy, const TCloneCallback& callback) {
  TCustomForm* form = GetParentForm(source);
  TComponent* owner = form != nullptr ? static_cast<TComponent*>(form) : source->Owner();
  std::vector<TRef<TControl>> copies;
  for (int i = 0; i < source->ControlCount(); ++i) {
    Application->ProcessMessages();
    if (form_going(form) || i >= source->ControlCount()) return;
    TControl* child = source->Controls(i);
    if (child->Name().empty()) continue;
    const ClassRow* row = row_for(*child, &ClassRow::copy);
    if (row == nullptr) {
      throw EComponentError("CloneComponents: Komponentenklasse von " + child->Name() + " nicht implementiert.");
    }
    TControl* const made = row->copy(*child, owner);
    TControl* copy = made;
    copy->SetBounds(child->Left() + dx, child->Top() + dy, child->Width(), child->Height());
    copy->SetTag(child->Tag());
    if (callback) callback(copy);
    if (copy == nullptr) continue;
    copies.emplace_back(copy);
    if (row->container && copy == made) {
      clone_into(static_cast<TWinControl*>(child), static_cast<TWinControl*>(copy), 0, 0, callback);
    }
  }
  for (const TRef<TControl>& ref : copies) {
    if (TControl* copy = ref.get()) dest->InsertControl(copy);
    Application->ProcessMessages();
    if (form_going(form)) return;
  }
}

// Caption and suffix together name the INI section, so a window whose caption changes reads and
// writes a different section from then on.
std::string section_of(TCustomForm* form, const std::string& suffix) { return form->Caption() + suffix; }

// All bits of the mask must be set in the tag: mask 6 accepts tag 7 but not tag 4. Mask 0 accepts
// every named component.
bool takes_part(const TComponent* c, std::int32_t mask) { return !c->Name().empty() && (c->Tag() & mask) == mask; }

}  // namespace

void CloneComponents(TWinControl* source, TWinControl* dest, int dx, int dy, const TCloneCallback& callback) {
  // The form stays whole while messages run in between; it is freed afterwards if a
  // handler asked for it.
  HandlerScope scope(source);
  clone_into(source, dest, dx, dy, callback);
}

win32::HMENU AddSystemMenuItems(TWinControl* panel, TCustomForm* about_box, int extra_separator) {
  TCustomForm* form = GetParentForm(panel);
  if (form == nullptr) return 0;
  TSystemMenu& menu = form->system_menu();
  auto append = [&menu](UINT flags, std::uintptr_t data, const std::string& text) {
    const UINT id = menu.free_command_id(kFirstViewCommand);
    menu.append(flags, id, text);
    menu.set_item_data(id, data);
  };
  menu.append(MF_SEPARATOR, 0, "");
  // Column by column from the left, top to bottom within a column; one box per key.
  std::uint32_t previous = 0;
  for (;;) {
    TCheckBox* next = nullptr;
    std::uint32_t next_key = 0;
    for (TControl* c : panel->control_list()) {
      auto* box = dynamic_cast<TCheckBox*>(c);
      if (box == nullptr) continue;
      const std::uint32_t key = static_cast<std::uint32_t>(box->Left()) * 65536u + static_cast<std::uint32_t>(box->Top());
      if (key > previous && (next == nullptr || key < next_key)) {
        next = box;
        next_key = key;
      }
    }
    if (next == nullptr) break;
    append(MF_STRING | (next->Checked() ? MF_CHECKED : MF_UNCHECKED), reinterpret_cast<std::uintptr_t>(next),
           next->Caption());
    previous = next_key;
  }
  if (extra_separator != 0) menu.append(MF_SEPARATOR, 0, "");
  menu.append(MF_SEPARATOR, 0, "");
  append(MF_STRING | (panel->Visible() ? MF_CHECKED : MF_UNCHECKED), reinterpret_cast<std::uintptr_t>(panel),
         kShowChecksPanelItem);
  menu.append(MF_SEPARATOR, 0, "");
  append(MF_STRING, reinterpret_cast<std::uintptr_t>(about_box), kInfoItem);
  return menu.Handle();
}

UINT system_menu_command(const TControl* control) {
  if (control == nullptr) return 0;
  TCustomForm* form = GetParentForm(control);
  return form == nullptr ? 0 : form->system_menu().find_by_data(reinterpret_cast<std::uintptr_t>(control));
}

void UpdateSystemMenuItem(TControl* control) {
  const UINT id = system_menu_command(control);
  if (id == 0) return;
  TSystemMenu& menu = GetParentForm(control)->system_menu();
  if (auto* box = dynamic_cast<TCheckBox*>(control)) {
    menu.modify(id, MF_BYCOMMAND | (box->Checked() ? MF_CHECKED : MF_UNCHECKED), id, box->Caption());
  } else {
    menu.modify(id, MF_BYCOMMAND | (control->Visible() ? MF_CHECKED : MF_UNCHECKED), id, kShowChecksPanelItem);
  }
}

void SetStayOnTop(TCustomForm* form, bool on_top) {
  if (form != nullptr) form->set_stay_on_top(on_top);
}

void LoadFormSettings(TCustomForm* form, const std::string& file, const std::string& suffix, std::int32_t tag_mask,
                      std::int16_t placement) {
  // Handlers may free the form while messages run between components: it is then freed
  // once the load has ended, and the load stops.
  HandlerScope scope(form);
  const TIniFile ini(file);
  const std::string section = section_of(form, suffix);
  // Handlers may create or free components of the form; each is visited once, and a
  // freed one is skipped.
  std::vector<TRef<TComponent>> components(form->component_list().begin(), form->component_list().end());
  for (const TRef<TComponent>& ref : components) {
    if (form_going(form)) return;
    TComponent* c = ref.get();
    if (c != nullptr && takes_part(c, tag_mask)) {
      if (const ClassRow* row = row_for(*c, &ClassRow::read)) row->read(*c, ini, section, c->Name());
    }
    Application->ProcessMessages();
  }
  if (placement == 0 || form_going(form)) return;
  for (const PlacementKey& key : kPlacementKeys) {
    (form->*key.set)(ini.ReadInteger(section, key.name, (form->*key.get)()));
  }
  form->SetShowHint(ini.ReadBool(section, kHintsKey, form->ShowHint()));
}

void SaveFormSettings(TCustomForm* form, const std::string& file, const std::string& suffix, std::int32_t tag_mask,
                      std::int16_t placement) {
  TIniFile ini(file);
  const std::string section = section_of(form, suffix);
  for (TComponent* c : std::vector<TComponent*>(form->component_list())) {
    if (!takes_part(c, tag_mask)) continue;
    const ClassRow* row = row_for(*c, &ClassRow::write);
    if (row != nullptr && !row->write(*c, ini, section, c->Name())) return;
  }
  if (placement == 0) return;
  for (const PlacementKey& key : kPlacementKeys) ini.WriteInteger(section, key.name, (form->*key.get)());
  ini.WriteBool(section, kHintsKey, form->ShowHint());
}

}  // namespace manager
