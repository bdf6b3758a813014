/*
 * Keeps a form's window menu as a plain list of items and offers it through Win32-style calls that
 * take handles. A menu handle is computed from its window's handle, so the calls turn it back into
 * the window, find the form and work on that form's TSystemMenu; a handle that leads to no form
 * makes them fail. Choosing an item sends WM_SYSCOMMAND with its id to the window, and exceptions
 * from that go to the form.
 */
#include "platform/vcl/system_menu.h"

#include <algorithm>

#include "platform/vcl/message_queue.h"

namespace vcl {

namespace {

// Window handles are multiples of four, so the menu's number is its window's plus one.
constexpr win32::HMENU kMenuAfterWindow = 1;

// The menu of a form's window, or nullptr for any other window.
TSystemMenu* menu_of_window(HWND window) {
  auto* form = dynamic_cast<FormSite*>(detail::FindWindow(window));
  return form == nullptr ? nullptr : &form->system_menu();
}

}  // namespace

TSystemMenu::TSystemMenu(TWinControl& window) : window_(window) { reset(); }

// Window 12 has menu 13, and find_system_menu turns 13 back into 12. A window handle passed as a
// menu becomes 11, which is no multiple of four and so no window.
win32::HMENU TSystemMenu::Handle() const { return window_.Handle() + kMenuAfterWindow; }

void TSystemMenu::reset() {
  // The values follow the field order of TMenuItemInfo, so the single true marks a separator.
  // Appended items and stored data are dropped.
  items_ = {
      {SC_RESTORE, "&Wiederherstellen", false, false, false, 0},
      {SC_MOVE, "&Verschieben", false, false, false, 0},
      {SC_SIZE, "&Größe ändern", false, false, false, 0},
      {SC_MINIMIZE, "Mi&nimieren", false, false, false, 0},
      {SC_MAXIMIZE, "Ma&ximieren", false, false, false, 0},
      {0, "", false, true, false, 0},
      {SC_CLOSE, "&Schließen\tAlt+F4", false, false, false, 0},
  };
}

void TSystemMenu::append(UINT flags, UINT id, const std::string& text) {
  TMenuItemInfo item;
  item.separator = (flags & MF_SEPARATOR) != 0;
  item.id = item.separator ? 0 : id;
  item.text = item.separator ? std::string() : text;
  item.checked = (flags & MF_CHECKED) != 0;
  item.grayed = (flags & MF_GRAYED) != 0;
  items_.push_back(item);
  window_.Invalidate();
}

TMenuItemInfo* TSystemMenu::find(UINT item, UINT flags) {
  // Positions count from 0 and include separators, so in the initial menu 5 is the separator and 6
  // is close. A search by id skips separators. The pointer holds only until items_ next grows or
  // is reset.
  if ((flags & MF_BYPOSITION) != 0) return item < items_.size() ? &items_[item] : nullptr;
  const auto it = std::find_if(items_.begin(), items_.end(),
                               [item](const TMenuItemInfo& i) { return !i.separator && i.id == item; });
  return it == items_.end() ? nullptr : &*it;
}

bool TSystemMenu::modify(UINT item, UINT flags, UINT id, const std::string& text) {
  TMenuItemInfo* found = find(item, flags);
  if (found == nullptr) return false;
  found->separator = (flags & MF_SEPARATOR) != 0;
  found->id = id;
  found->text = text;
  found->checked = (flags & MF_CHECKED) != 0;
  found->grayed = (flags & MF_GRAYED) != 0;
  return true;
}

bool TSystemMenu::check(UINT item, UINT flags) {
  TMenuItemInfo* found = find(item, flags);
  if (found == nullptr) return false;
  // MF_UNCHECKED is 0, so leaving out MF_CHECKED clears the mark; the same flags also say how item
  // is read.
  found->checked = (flags & MF_CHECKED) != 0;
  return true;
}

bool TSystemMenu::set_item_data(UINT id, std::uintptr_t data) {
  TMenuItemInfo* found = find(id, MF_BYCOMMAND);
  if (found == nullptr) return false;
  found->data = data;
  return true;
}

UINT TSystemMenu::find_by_data(std::uintptr_t data) const {
  for (const TMenuItemInfo& i : items_) {
    // Items start with data 0, so only a non-zero value singles one out.
    if (!i.separator && i.data == data) return i.id;
  }
  return 0;
}

UINT TSystemMenu::free_command_id(UINT first) const {
  // 0 means none, so the search starts at 1 or higher: with 1 and 2 in use, first = 0 gives 3.
  for (UINT id = std::max<UINT>(first, 1); id < kFirstSystemCommand; ++id) {
    const bool used = std::any_of(items_.begin(), items_.end(),
                                  [id](const TMenuItemInfo& i) { return !i.separator && i.id == id; });
    if (!used) return id;
  }
  return 0;
}

void TSystemMenu::choose(UINT id) {
  HandlerScope scope(&window_);
  try {
    window_.Perform(WM_SYSCOMMAND, id, 0);
  } catch (...) {
    FormSite* form = form_site_of(&window_);
    // With no form to report to, the exception goes on to the caller.
    if (form == nullptr) throw;
    form->handle_exception(std::current_exception());
  }
}

TSystemMenu* find_system_menu(win32::HMENU menu) {
  return menu_of_window(menu - kMenuAfterWindow);
}

win32::HMENU GetSystemMenu(HWND window, win32::BOOL revert) {
  TSystemMenu* menu = menu_of_window(window);
  if (menu == nullptr) return 0;
  if (revert != 0) {
    menu->reset();
    // After a revert 0 is the normal result, not a failure.
    return 0;
  }
  return menu->Handle();
}

win32::BOOL AppendMenuA(win32::HMENU menu, UINT flags, win32::UINT_PTR id, const char* text) {
  TSystemMenu* m = find_system_menu(menu);
  if (m == nullptr) return win32::FALSE;
  // A null text becomes an empty one, as a std::string must not be built from a null pointer.
  m->append(flags, static_cast<UINT>(id), text == nullptr ? "" : text);
  return win32::TRUE;
}

win32::BOOL ModifyMenuA(win32::HMENU menu, UINT item, UINT flags, win32::UINT_PTR id, const char* text) {
  TSystemMenu* m = find_system_menu(menu);
  return m != nullptr && m->modify(item, flags, static_cast<UINT>(id), text == nullptr ? "" : text)
             ? win32::TRUE
             : win32::FALSE;
}

win32::DWORD CheckMenuItem(win32::HMENU menu, UINT item, UINT check) {
  TSystemMenu* m = find_system_menu(menu);
  if (m == nullptr) return static_cast<win32::DWORD>(-1);
  // The previous state, as the call reports it.
  for (const TMenuItemInfo& i : m->Items()) {
    if (!i.separator && i.id == item && (check & MF_BYPOSITION) == 0) {
      // Read before check() overwrites it. Both take the first non-separator with this id, so they
      // mean the same item; a ticked one gives 8, otherwise 0.
      const win32::DWORD before = i.checked ? MF_CHECKED : MF_UNCHECKED;
      m->check(item, check);
      return before;
    }
  }
  return m->check(item, check) ? 0 : static_cast<win32::DWORD>(-1);
}

}  // namespace vcl
