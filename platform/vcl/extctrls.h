#pragma once
// Panels, bevels, shapes, images and the scroll box.
#include "platform/vcl/control.h"

namespace vcl {

class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* owner);
  const char* ClassName() const override { return "TCustomPanel"; }
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut v) { bevel_inner_ = v; changed(); }
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut v) { bevel_outer_ = v; changed(); }
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int v) { bevel_width_ = v; changed(); }
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle v) { border_style_ = v; changed(); }
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int v) { border_width_ = v; changed(); }
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool v) { ctl3d_ = v; Invalidate(); }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; Invalidate(); }
  TRect align_rect() const override;

 private:
  void changed() { Invalidate(); Realign(); }
  TBevelCut bevel_inner_ = TBevelCut::bvNone;
  TBevelCut bevel_outer_ = TBevelCut::bvRaised;
  int bevel_width_ = 1;
  TBorderStyle border_style_ = TBorderStyle::bsNone;
  int border_width_ = 0;
  bool ctl3d_ = true;
  TAlignment alignment_ = TAlignment::taCenter;
};

class TPanel : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
  const char* ClassName() const override { return "TPanel"; }
};

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* owner);
  const char* ClassName() const override { return "TBevel"; }
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape s) { shape_ = s; Invalidate(); }
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle s) { style_ = s; Invalidate(); }

 private:
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

struct TBrush {
  TColor Color = clWhite;
  bool Clear = false;
};
struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

class TShape : public TGraphicControl {
 public:
  explicit TShape(TComponent* owner);
  const char* ClassName() const override { return "TShape"; }
  const TBrush& Brush() const { return brush_; }
  void set_brush_color(TColor c);
  const TPen& Pen() const { return pen_; }
  void set_pen_color(TColor c);
  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType s) { shape_ = s; Invalidate(); }
  // How often the shape asked its peer to redraw (a change that changes nothing does not).
  int repaints() const { return repaints_; }

 private:
  TBrush brush_;
  TPen pen_;
  TShapeType shape_ = TShapeType::stRectangle;
  int repaints_ = 0;
};

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  const char* ClassName() const override { return "TImage"; }
};

struct TScrollBarInfo {
  int Increment = 8;
  // Pixels the children are shifted to the left; SetHorzPosition clamps a new value between 0 and
  // the range minus the client width.
  int Position = 0;
  bool Visible = true;
};

class TScrollBox : public TWinControl {
 public:
  explicit TScrollBox(TComponent* owner);
  const char* ClassName() const override { return "TScrollBox"; }
  static constexpr int kScrollBarHeight = 16;
  // Horizontal scrolling moves the children; the range is the children's extent.
  int horz_range() const;
  int horz_position() const { return horz_.Position; }
  void set_horz_position(int position);
  int horz_increment() const { return horz_.Increment; }
  void set_horz_increment(int increment) { horz_.Increment = increment; }
  bool horz_bar_shown() const { return horz_.Visible && horz_range() > Width(); }
  TRect ClientRect() const override;
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s) { border_style_ = s; Invalidate(); }

 private:
  TScrollBarInfo horz_;
  TBorderStyle border_style_ = TBorderStyle::bsSingle;
};

}  // namespace vcl
