/*
 * Both controls hold little state: the track bar fits its position to its limits, and the page
 * control treats its child controls as the pages.
 */
#pragma once
// The track bar and the page control.
#include "platform/vcl/control.h"

namespace vcl {

class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* owner);
  const char* ClassName() const override { return "TTrackBar"; }
  int Min() const { return min_; }
  void SetMin(int v) { min_ = v; SetPosition(position_); }
  int Max() const { return max_; }
  // Passing the position through SetPosition pulls it into the new range: lowering Max to 5 at
  // position 8 gives 5 and, outside loading, fires OnChange.
  void SetMax(int v) { max_ = v; SetPosition(position_); }
  int Position() const { return position_; }
  void SetPosition(int v);
  TNotifyEvent OnChange;

 private:
  int min_ = 0;
  int max_ = 10;
  int position_ = 0;
};

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* owner);
  const char* ClassName() const override { return "TPageControl"; }
  int PageCount() const { return ControlCount(); }
  // -1 while there is no page.
  int ActivePageIndex() const { return PageCount() == 0 ? -1 : active_; }
  void SetActivePageIndex(int index);

 private:
  int active_ = 0;
};

}  // namespace vcl
