#pragma once
// The window menu of a form. There is no title-bar menu to extend on X, so the Qt widget
// set opens this menu itself (context menu of the form, Alt+Space). Choosing an item
// sends WM_SYSCOMMAND with its identifier to the form.
#include <string>
#include <vector>

#include "platform/vcl/control.h"

namespace vcl {

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

struct TMenuItemInfo {
  UINT id = 0;
  std::string text;
  bool checked = false;
  bool separator = false;
  bool grayed = false;
  std::uintptr_t data = 0;  // the application's value for the item
};

class TSystemMenu {
 public:
  // The menu of a form's window.
  explicit TSystemMenu(TWinControl& window);
  win32::HMENU Handle() const;
  const std::vector<TMenuItemInfo>& Items() const { return items_; }
  // The window system's own items: restore, move, size, minimise, maximise, close.
  void reset();

  void append(UINT flags, UINT id, const std::string& text);
  bool modify(UINT item, UINT flags, UINT id, const std::string& text);
  bool check(UINT item, UINT flags);
  bool set_item_data(UINT id, std::uintptr_t data);
  // Identifier of the first item carrying data, or 0.
  UINT find_by_data(std::uintptr_t data) const;
  // The smallest identifier from first upward that no item of this menu uses; never in
  // the system commands' range. 0 when none is left.
  UINT free_command_id(UINT first) const;

  // As if the user chose the item: WM_SYSCOMMAND to the form, within a handler scope.
  void choose(UINT id);

 private:
  TMenuItemInfo* find(UINT item, UINT flags);

  TWinControl& window_;
  std::vector<TMenuItemInfo> items_;
};

// The calls the manager uses, by handle.
win32::HMENU GetSystemMenu(HWND window, win32::BOOL revert);
win32::BOOL AppendMenuA(win32::HMENU menu, UINT flags, win32::UINT_PTR id, const char* text);
win32::BOOL ModifyMenuA(win32::HMENU menu, UINT item, UINT flags, win32::UINT_PTR id, const char* text);
win32::DWORD CheckMenuItem(win32::HMENU menu, UINT item, UINT check);
TSystemMenu* find_system_menu(win32::HMENU menu);

}  // namespace vcl
