/*
 * Edits a form's system menu through the Win32-style calls and checks the result in the form's own
 * item list, then chooses items and checks the commands the form receives. The calls address the
 * menu by the handle from GetSystemMenu and its items by command id.
 */
#include "platform/vcl/system_menu.h"

#include <gtest/gtest.h>

#include "platform/vcl/forms.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace vcl;

using vcl_test::CommandForm;

TEST(SystemMenu, AppendedItemsFollowTheDefaultsAndAreFoundByCommand) {
  vcl_test::CleanApplication clean;
  auto* f = new CommandForm(Application);
  const win32::HMENU menu = GetSystemMenu(f->Handle(), win32::FALSE);
  ASSERT_NE(menu, 0u);
  const std::size_t defaults = f->system_menu().Items().size();
  EXPECT_EQ(f->system_menu().Items().back().id, SC_CLOSE);
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, 2, " Einstellungen &laden ...");
  AppendMenuA(menu, MF_STRING | MF_CHECKED, 0x100, " &Fader");
  // A reference, not a copy: changes made through the menu handle below show up in it. The
  // appended items sit at defaults, defaults + 1 and defaults + 2.
  const auto& items = f->system_menu().Items();
  ASSERT_EQ(items.size(), defaults + 3);
  EXPECT_TRUE(items[defaults].separator);
  EXPECT_EQ(items[defaults + 2].text, " &Fader");
  EXPECT_TRUE(items[defaults + 2].checked);

  // The call returns the state before the change, hence MF_CHECKED.
  EXPECT_EQ(CheckMenuItem(menu, 0x100, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_FALSE(items[defaults + 2].checked);
  EXPECT_EQ(ModifyMenuA(menu, 0x100, MF_BYCOMMAND | MF_CHECKED, 0x100, " Fenstersteuerung anzeigen"), win32::TRUE);
  EXPECT_EQ(items[defaults + 2].text, " Fenstersteuerung anzeigen");
  EXPECT_EQ(ModifyMenuA(menu, 0x999, MF_BYCOMMAND, 0x999, "x"), win32::FALSE);

  // 0x100 is taken, so the next number is given; 1 is unused and comes back unchanged.
  EXPECT_EQ(f->system_menu().free_command_id(0x100), 0x101u);
  EXPECT_EQ(f->system_menu().free_command_id(1), 1u);
}

TEST(SystemMenu, ChoosingAnItemSendsItsCommandAndCloseRunsTheDefault) {
  vcl_test::CleanApplication clean;
  auto* f = new CommandForm(Application);
  f->Show();
  f->system_menu().choose(2);
  // CommandForm runs the default handling first and records afterwards, so SC_CLOSE is logged when
  // the form is already hidden.
  f->system_menu().choose(SC_CLOSE);
  EXPECT_EQ(f->commands, (std::vector<UINT>{2, SC_CLOSE}));
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(GetSystemMenu(0x7FFFFFF0, win32::FALSE), 0u);
}

}  // namespace
