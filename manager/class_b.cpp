/*
 * Raises OnDown by comparing Down before and after the base class has acted, for changes by code
 * and by click alike.
 */
#include "manager/class_b.h"

namespace manager {

void TExtSpeedButton::fire_if_pressed(bool was_down) {
  if (Down() && !was_down && OnDown) OnDown(this);
}

void TExtSpeedButton::SetDown(bool down) {
  const bool was_down = Down();
  vcl::TSpeedButton::SetDown(down);
  fire_if_pressed(was_down);
}

void TExtSpeedButton::user_click_action() {
  const bool was_down = Down();
  TBilingual::user_click_action();
  fire_if_pressed(was_down);
}

}  // namespace manager
