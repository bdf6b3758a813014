/*
 * Keeps two states of a speed button: down_, which lasts and is exclusive within a group, and
 * pressed_, which follows the left mouse button. Group members are found through the parent's
 * control list, so a button without a parent releases no others.
 */
#include "platform/vcl/buttons.h"

namespace vcl {

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

void TSpeedButton::SetDown(bool down) {
  if (group_index_ == 0) down = false;
  if (down == down_) return;
  if (down_ && !allow_all_up_) return;
  down_ = down;
  Invalidate();
  if (down_) release_others();
}

void TSpeedButton::release_others() {
  if (Parent() == nullptr || group_index_ == 0) return;
  for (TControl* c : Parent()->control_list()) {
    auto* other = dynamic_cast<TSpeedButton*>(c);
    if (other == nullptr || other == this || other->group_index_ != group_index_) continue;
    if (other->down_) {
      // Written directly, because SetDown(false) would refuse to release the button while its
      // allow_all_up_ is false.
      other->down_ = false;
      other->Invalidate();
    }
    other->allow_all_up_ = allow_all_up_;
  }
}

void TSpeedButton::SetAllowAllUp(bool v) {
  allow_all_up_ = v;
  if (Parent() == nullptr || group_index_ == 0) return;
  for (TControl* c : Parent()->control_list()) {
    auto* other = dynamic_cast<TSpeedButton*>(c);
    if (other != nullptr && other->group_index_ == group_index_) other->allow_all_up_ = v;
  }
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft) {
    pressed_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft) {
    pressed_ = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::user_click_action() {
  // The state changes before OnClick runs, so the handler already sees the new one. In group 0 the
  // click only runs the handler.
  if (group_index_ != 0) SetDown(!down_);
  do_click();
}

}  // namespace vcl
