#pragma once
// The speed button: a graphic button that can stay down, grouped with the buttons of
// the same parent and group index.
#include "platform/vcl/control.h"

namespace vcl {

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* owner);
  const char* ClassName() const override { return "TSpeedButton"; }

  bool Down() const { return down_; }
  // In code: never runs OnClick. Group index 0 never stays down; a down button of a
  // group without AllowAllUp is not released by code; pressing releases the group's
  // other down button silently.
  void SetDown(bool down);
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int g) { group_index_ = g; }
  bool AllowAllUp() const { return allow_all_up_; }
  // The whole group shares the setting, as pressing a button hands it on.
  void SetAllowAllUp(bool v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v) { flat_ = v; Invalidate(); }
  int NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(int n) { num_glyphs_ = n; }
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout l) { layout_ = l; }
  int Margin() const { return margin_; }
  void SetMargin(int m) { margin_ = m; }
  int Spacing() const { return spacing_; }
  void SetSpacing(int s) { spacing_ = s; }
  bool pressed() const { return pressed_; }  // the mouse holds it while drawing

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // A user's click: an up button goes down; a down one comes up only with AllowAllUp;
  // then OnClick, in every case.
  void user_click_action() override;

 private:
  void release_others();
  bool down_ = false;
  int group_index_ = 0;
  bool allow_all_up_ = false;
  bool flat_ = false;
  int num_glyphs_ = 1;
  TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
  int margin_ = -1;
  int spacing_ = 4;
  bool pressed_ = false;
};

}  // namespace vcl
