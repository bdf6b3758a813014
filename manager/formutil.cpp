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

template <class T>
void copy_check_box(const T& from, T& to) {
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

void copy_speed_button(const TSpeedButton& from, TSpeedButton& to) {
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

struct CopyOf {
  TControl* copy = nullptr;
  bool container = false;  // a panel or group box: its named children are copied too
};

// The copy of the first class of the table that the source control is, with the
// table's properties copied through their setters, in the table's order.
CopyOf make_copy(TControl* src, TComponent* owner) {
  if (auto* s = dynamic_cast<TLabel*>(src)) {
    auto* c = new TLabel(owner);
    c->SetCaption(s->Caption());
    c->SetFont(s->Font());
    c->SetAlignment(s->Alignment());
    c->SetAutoSize(s->AutoSize());
    c->SetTransparent(s->Transparent());
    return {c};
  }
  if (auto* s = dynamic_cast<TButton*>(src)) {
    auto* c = new TButton(owner);
    c->SetCaption(s->Caption());
    c->SetFont(s->Font());
    copy_hint(*s, *c);
    c->OnClick = s->OnClick;
    c->OnEnter = s->OnEnter;
    c->OnExit = s->OnExit;
    return {c};
  }
  if (auto* s = dynamic_cast<TExtSpeedButton*>(src)) {
    auto* c = new TExtSpeedButton(owner);
    copy_speed_button(*s, *c);
    c->OnDown = s->OnDown;
    return {c};
  }
  if (auto* s = dynamic_cast<TSpeedButton*>(src)) {
    auto* c = new TSpeedButton(owner);
    copy_speed_button(*s, *c);
    c->SetVisible(s->Visible());
    return {c};
  }
  if (auto* s = dynamic_cast<TCheckBox*>(src)) {
    auto* c = new TCheckBox(owner);
    copy_check_box(*s, *c);
    return {c};
  }
  if (auto* s = dynamic_cast<TExtRadioButton*>(src)) {
    auto* c = new TExtRadioButton(owner);
    copy_check_box(*s, *c);
    return {c};
  }
  if (auto* s = dynamic_cast<TRadioButton*>(src)) {
    auto* c = new TRadioButton(owner);
    copy_check_box(*s, *c);
    return {c};
  }
  if (auto* s = dynamic_cast<TSlider*>(src)) {
    auto* c = new TSlider(owner);
    c->SetBtnHeight(s->BtnHeight());
    c->SetBtnWidth(s->BtnWidth());
    c->SetMax(s->Max());
    c->SetMin(s->Min());
    c->SetMoveRestriction(s->MoveRestriction());
    c->SetNumber(s->Number());
    c->SetBtnHeight(s->BtnHeight());
    c->SetPosition(s->Position());
    c->OnChange = s->OnChange;
    return {c};
  }
  if (auto* s = dynamic_cast<TLevelMeter*>(src)) {
    auto* c = new TLevelMeter(owner);
    c->SetNumLumisOrange(s->NumLumisOrange());
    c->SetNumLumisRed(s->NumLumisRed());
    c->SetLumiColor(s->LumiColor());
    c->SetLumiHeight(s->LumiHeight());
    c->SetTimerEnable(s->TimerEnable());
    c->SetTimerInterval(s->TimerInterval());
    c->SetOn(s->On());
    c->SetLevelMax(s->LevelMax());
    c->SetLevelMaxHold(s->LevelMaxHold());
    c->SetLevel(s->meter_level());
    return {c};
  }
  if (auto* s = dynamic_cast<TPanel*>(src)) {
    auto* c = new TPanel(owner);
    c->SetCaption(s->Caption());
    c->SetParentColor(s->ParentColor());
    c->SetFont(s->Font());
    c->SetAlign(s->Align());
    c->SetBevelInner(s->BevelInner());
    c->SetBevelOuter(s->BevelOuter());
    c->SetBevelWidth(s->BevelWidth());
    return {c, true};
  }
  if (auto* s = dynamic_cast<TGroupBox*>(src)) {
    auto* c = new TGroupBox(owner);
    c->SetAlign(s->Align());
    c->SetCaption(s->Caption());
    c->SetFont(s->Font());
    c->SetCtl3D(s->Ctl3D());
    c->SetParentCtl3D(s->ParentCtl3D());
    return {c, true};
  }
  if (auto* s = dynamic_cast<TBevel*>(src)) {
    auto* c = new TBevel(owner);
    c->SetAlign(s->Align());
    c->SetShape(s->Shape());
    c->SetStyle(s->Style());
    return {c};
  }
  throw EComponentError("CloneComponents: Komponentenklasse von " + src->Name() + " nicht implementiert.");
}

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
    const CopyOf made = make_copy(child, owner);
    TControl* copy = made.copy;
    copy->SetBounds(child->Left() + dx, child->Top() + dy, child->Width(), child->Height());
    copy->SetTag(child->Tag());
    if (callback) callback(copy);
    if (copy == nullptr) continue;
    copies.emplace_back(copy);
    if (made.container && copy == made.copy) {
      clone_into(static_cast<TWinControl*>(child), static_cast<TWinControl*>(copy), 0, 0, callback);
    }
  }
  for (const TRef<TControl>& ref : copies) {
    if (TControl* copy = ref.get()) dest->InsertControl(copy);
    Application->ProcessMessages();
    if (form_going(form)) return;
  }
}

std::string section_of(TCustomForm* form, const std::string& suffix) { return form->Caption() + suffix; }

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
      const std::string& key = c->Name();
      if (auto* box = dynamic_cast<TCheckBox*>(c)) {
        box->SetChecked(ini.ReadBool(section, key, box->Checked()));
      } else if (auto* panel = dynamic_cast<TPanel*>(c)) {
        panel->SetVisible(ini.ReadBool(section, key, panel->Visible()));
      } else if (auto* edit = dynamic_cast<TEdit*>(c)) {
        edit->SetText(ini.ReadString(section, key, edit->Text()));
      } else if (auto* pages = dynamic_cast<TPageControl*>(c)) {
        pages->SetActivePageIndex(ini.ReadInteger(section, key, 0));
      } else if (auto* speed = dynamic_cast<TSpeedButton*>(c)) {
        speed->SetDown(ini.ReadBool(section, key, speed->Down()));
        if (speed->OnClick) speed->OnClick(speed);
      } else if (auto* slider = dynamic_cast<TSlider*>(c)) {
        slider->SetPosition(ini.ReadInteger(section, key, slider->Position()));
      } else if (auto* combo = dynamic_cast<TComboBox*>(c)) {
        combo->SetItemIndex(ini.ReadInteger(section, key, combo->ItemIndex()));
      }
    }
    Application->ProcessMessages();
  }
  if (placement == 0 || form_going(form)) return;
  form->SetTop(ini.ReadInteger(section, "Top", form->Top()));
  form->SetLeft(ini.ReadInteger(section, "Left", form->Left()));
  form->SetWidth(ini.ReadInteger(section, "Width", form->Width()));
  form->SetHeight(ini.ReadInteger(section, "Height", form->Height()));
  form->SetShowHint(ini.ReadBool(section, "Hints", form->ShowHint()));
}

void SaveFormSettings(TCustomForm* form, const std::string& file, const std::string& suffix, std::int32_t tag_mask,
                      std::int16_t placement) {
  TIniFile ini(file);
  const std::string section = section_of(form, suffix);
  for (TComponent* c : std::vector<TComponent*>(form->component_list())) {
    if (!takes_part(c, tag_mask)) continue;
    const std::string& key = c->Name();
    if (auto* box = dynamic_cast<TCheckBox*>(c)) {
      ini.WriteBool(section, key, box->Checked());
    } else if (auto* panel = dynamic_cast<TPanel*>(c)) {
      ini.WriteBool(section, key, panel->Visible());
    } else if (auto* pages = dynamic_cast<TPageControl*>(c)) {
      if (pages->ActivePageIndex() < 0) return;  // stops the save; what was written stays
      ini.WriteInteger(section, key, pages->ActivePageIndex());
    } else if (auto* speed = dynamic_cast<TSpeedButton*>(c)) {
      ini.WriteBool(section, key, speed->Down());
    } else if (auto* slider = dynamic_cast<TSlider*>(c)) {
      ini.WriteInteger(section, key, slider->Position());
    } else if (auto* edit = dynamic_cast<TEdit*>(c)) {
      ini.WriteString(section, key, edit->Text());
    } else if (auto* combo = dynamic_cast<TComboBox*>(c)) {
      ini.WriteInteger(section, key, combo->ItemIndex());
    }
  }
  if (placement == 0) return;
  ini.WriteInteger(section, "Top", form->Top());
  ini.WriteInteger(section, "Left", form->Left());
  ini.WriteInteger(section, "Width", form->Width());
  ini.WriteInteger(section, "Height", form->Height());
  ini.WriteBool(section, "Hints", form->ShowHint());
}

}  // namespace manager
