#include "platform/vcl/extctrls.h"

#include <algorithm>

namespace vcl {

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 41); }

TRect TCustomPanel::align_rect() const {
  TRect r = ClientRect();
  int inset = border_width_ + (border_style_ == TBorderStyle::bsSingle ? 1 : 0);
  if (bevel_outer_ != TBevelCut::bvNone) inset += bevel_width_;
  if (bevel_inner_ != TBevelCut::bvNone) inset += bevel_width_;
  r.left += inset;
  r.top += inset;
  r.right -= inset;
  r.bottom -= inset;
  return r;
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

TShape::TShape(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 65); }

void TShape::set_brush_color(TColor c) {
  if (c == brush_.Color) return;
  brush_.Color = c;
  ++repaints_;
  Invalidate();
}

void TShape::set_pen_color(TColor c) {
  if (c == pen_.Color) return;
  pen_.Color = c;
  ++repaints_;
  Invalidate();
}

TImage::TImage(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 105, 105); }

TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

int TScrollBox::horz_range() const {
  int right = 0;
  for (TControl* c : control_list()) right = std::max(right, c->Left() + c->Width() + horz_.Position);
  return right;
}

void TScrollBox::set_horz_position(int position) {
  const int max_position = std::max(0, horz_range() - ClientRect().Width());
  position = std::clamp(position, 0, max_position);
  const int delta = horz_.Position - position;
  if (delta == 0) return;
  horz_.Position = position;
  for (TControl* c : control_list()) c->SetLeft(c->Left() + delta);
  Invalidate();
}

TRect TScrollBox::ClientRect() const {
  TRect r = TWinControl::ClientRect();
  if (horz_bar_shown()) r.bottom -= kScrollBarHeight;
  return r;
}

}  // namespace vcl
