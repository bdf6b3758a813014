/*
 * Sets the default sizes of two controls and keeps the track bar's position and the active page
 * within range.
 */
#include "platform/vcl/comctrls.h"

#include <algorithm>

namespace vcl {

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 150, 45); }

void TTrackBar::SetPosition(int v) {
  // std::clamp needs ordered bounds: with min_ 5 and max_ 3 the range becomes 5 to 5.
  v = std::clamp(v, min_, std::max(min_, max_));
  if (v == position_) return;
  position_ = v;
  Invalidate();
  if (!loading() && OnChange) OnChange(this);
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 289, 193); }

void TPageControl::SetActivePageIndex(int index) {
  if (index < 0 || index >= PageCount()) return;
  active_ = index;
  for (int i = 0; i < PageCount(); ++i) Controls(i)->SetVisible(i == index);
}

}  // namespace vcl
