#include "manager/class_b.h"

namespace manager {

void TExtSpeedButton::FireIfPressed(bool was_down) {
  if (Down() && !was_down && OnDown) OnDown(this);
}

void TExtSpeedButton::SetDown(bool down) {
  const bool was_down = Down();
  vcl::TSpeedButton::SetDown(down);
  FireIfPressed(was_down);
}

void TExtSpeedButton::user_click_action() {
  const bool was_down = Down();
  TBilingual::user_click_action();
  FireIfPressed(was_down);
}

}  // namespace manager
