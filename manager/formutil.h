#pragma once
// Routines the manager's windows share: copying a card's strip of controls for further
// cards, the view items of the window menu, stay-on-top, closing and freeing a window
// held in a variable, and a window's state and named presets in the INI file.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/forms.h"

namespace manager {

inline constexpr const char* kIniFileName = "Zel44mix.ini";
inline constexpr const char* kShowChecksPanelItem = " Fenstersteuerung anzeigen";
inline constexpr const char* kInfoItem = " Info...";
// The view items get identifiers from here on, unique within their window and below the
// window system's own commands (the preset items use 1 and 2).
inline constexpr vcl::UINT kFirstViewCommand = 0x0100;

// The callback gets each copy and may rename it, replace it or set it to nullptr.
using TCloneCallback = std::function<void(vcl::TControl*& copy)>;

// Copies the named child controls of source (and the named children of copied panels
// and group boxes) into dest, moved by dx, dy; the copies are owned by source's form.
// Raises EComponentError for a class it cannot copy.
void CloneComponents(vcl::TWinControl* source, vcl::TWinControl* dest, int dx, int dy,
                     const TCloneCallback& callback);

// Appends the view items for the check boxes among the panel's children, the panel's own
// item and the about item to the window menu of the panel's form; returns that menu.
win32::HMENU AddSystemMenuItems(vcl::TWinControl* panel, vcl::TCustomForm* about_box, int extra_separator);
// Refreshes the item of a check box or panel that AddSystemMenuItems listed.
void UpdateSystemMenuItem(vcl::TControl* control);
// The command identifier AddSystemMenuItems gave the control's item; 0 when none.
vcl::UINT system_menu_command(const vcl::TControl* control);

void SetStayOnTop(vcl::TCustomForm* form, bool on_top);

template <class T>
void CloseAndFreeForm(T*& form) {
  if (form == nullptr) return;
  T* f = form;
  f->Close();
  f->Free();
  form = nullptr;
}

void LoadFormSettings(vcl::TCustomForm* form, const std::string& file, const std::string& suffix,
                      std::int32_t tag_mask, std::int16_t placement);
void SaveFormSettings(vcl::TCustomForm* form, const std::string& file, const std::string& suffix,
                      std::int32_t tag_mask, std::int16_t placement);

}  // namespace manager
