#include "manager/audioctl32.h"

#include <algorithm>
#include <cmath>

#include "manager/mathx.h"
#include "manager/messages.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/message_queue.h"

namespace manager {

using namespace vcl;

namespace {

// Round half to even, as the value and pixel arithmetic of the controls needs.
int round_even(double x) { return static_cast<int>(std::nearbyint(x)); }

void meter_timer_proc(UINT id, UINT, winmm::DWORD_PTR user, winmm::DWORD_PTR, winmm::DWORD_PTR) {
  PostMessage(static_cast<HWND>(user), WM_METER_TICK, id, 0);
}

}  // namespace

// --- TSlider ---

TSlider::TSlider(TComponent* owner) : TCustomPanel(owner) {
  SetBevelOuter(TBevelCut::bvNone);
  SetBevelInner(TBevelCut::bvLowered);
  SetColor(clBlack);
  SetCaption("");

  knob_ = new TPanel(this);
  knob_->SetCaption("");
  knob_->SetBorderStyle(TBorderStyle::bsSingle);
  knob_->SetBorderWidth(1);
  knob_->SetCtl3D(false);
  knob_->SetColor(clSilver);
  knob_->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int, int y) { KnobMouseDown(b, y); };
  knob_->OnMouseMove = [this](TObject*, TShiftState, int, int y) { KnobMouseMove(y); };
  knob_->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { dragging_ = false; };

  knob_line_ = new TBevel(knob_);
  knob_line_->SetShape(TBevelShape::bsTopLine);
  knob_line_->SetStyle(TBevelStyle::bsLowered);
  knob_line_->SetBounds(1, (btn_height_ - 4) / 2, btn_width_ - 5, 2);
  knob_line_->SetParent(knob_);

  SetBounds(0, 0, 4, 149);
  PlaceKnob();
}

double TSlider::RelativeFromValue() const {
  return max_ == min_ ? 0.0 : static_cast<double>(position_ - min_) / (max_ - min_);
}

int TSlider::KnobTop() const { return Top() + Height() - btn_height_ / 2 - knob_offset_ - move_restriction_; }

int TSlider::KnobLeft() const { return Width() / 2 + Left() - btn_width_ / 2; }

void TSlider::PlaceKnob() { knob_->SetBounds(KnobLeft(), KnobTop(), btn_width_, btn_height_); }

void TSlider::SetRelative(double r) {
  if (loading()) return;
  if (r < 0.0 || r > 1.0) throw ERangeError(kPositionRangeError);
  relative_ = r;
  position_ = round_even((max_ - min_) * r + min_);
  knob_offset_ = round_even(travel_ * r);
  PlaceKnob();
  if (OnChange) OnChange(this);
}

void TSlider::SetPosition(int v) {
  if (v < min_ || v > max_) throw ERangeError(kPositionRangeError);
  position_ = v;
  SetRelative(RelativeFromValue());
}

void TSlider::SetMin(int v) {
  SetRelative(RelativeFromValue());
  min_ = v;
}

void TSlider::SetMax(int v) {
  SetRelative(RelativeFromValue());
  max_ = v;
}

void TSlider::SetBtnHeight(int v) {
  btn_height_ = v;
  travel_ = Height() - 2 * move_restriction_;
  knob_offset_ = round_even(travel_ * relative_);
  PlaceKnob();
  knob_line_->SetTop((v - 4) / 2);
}

void TSlider::SetBtnWidth(int v) {
  btn_width_ = v;
  PlaceKnob();
  knob_line_->SetWidth(v - 5);
}

void TSlider::SetMoveRestriction(int v) {
  move_restriction_ = v;
  travel_ = Height() - 2 * move_restriction_;
  knob_offset_ = round_even(travel_ * relative_);
  PlaceKnob();
}

void TSlider::SetBounds(int left, int top, int /*width*/, int height) {
  // The track is always 4 pixels wide; the knob follows the track wherever it goes.
  TCustomPanel::SetBounds(left, top, 4, height);
  if (knob_ == nullptr) return;
  travel_ = Height() - 2 * move_restriction_;
  knob_offset_ = round_even(travel_ * relative_);
  PlaceKnob();
}

void TSlider::LayOut() {
  PlaceKnob();
  knob_->SetParent(Parent());
  travel_ = Height() - 2 * move_restriction_;
  // The value the slider already has is only shown; laying out sends no OnChange, so a
  // window that lays out its faders sends nothing to the driver.
  const double r = RelativeFromValue();
  if (r >= 0.0 && r <= 1.0) {
    relative_ = r;
    position_ = round_even((max_ - min_) * r + min_);
    knob_offset_ = round_even(travel_ * r);
  }
  PlaceKnob();
  knob_line_->SetBounds(1, (btn_height_ - 4) / 2, btn_width_ - 5, 2);
  laid_out_ = true;
}

void TSlider::SetParent(TWinControl* parent) {
  TCustomPanel::SetParent(parent);
  if (parent == nullptr) {
    knob_->SetParent(nullptr);
    laid_out_ = false;
  } else if (!loading()) {
    LayOut();
  }
}

void TSlider::Loaded() {
  TCustomPanel::Loaded();
  if (Parent() != nullptr) LayOut();
}

void TSlider::Paint() {
  if (!laid_out_ && Parent() != nullptr) {
    LayOut();
    return;
  }
  PlaceKnob();
}

void TSlider::KnobMouseDown(TMouseButton button, int y) {
  if (button != TMouseButton::mbLeft) return;
  dragging_ = true;
  drag_start_ = y;
}

void TSlider::KnobMouseMove(int y) {
  if (!dragging_) return;
  const int offset = std::clamp(knob_offset_ - (y - drag_start_), 0, std::max(0, travel_));
  SetRelative(travel_ == 0 ? 0.0 : static_cast<double>(offset) / travel_);
}

// --- TLumi ---

TLumi::TLumi(TComponent* owner) : TShape(owner) {
  SetBounds(0, 0, 16, 6);
  set_brush_color(color_off_);
  set_pen_color(clBlack);
}

void TLumi::SetOn(bool on) {
  if (on == on_) return;
  set_brush_color(on ? color_on_ : color_off_);
  on_ = on;
}

// --- TBarGraph ---

TBarGraph::TBarGraph(TComponent* owner) : TPanel(owner) {
  SetBevelOuter(TBevelCut::bvLowered);
  SetCaption("");
  SetBounds(0, 0, 18, 164);  // builds the segments
}

TLumi* TBarGraph::Segment(int i) const {
  if (i < 0 || i >= ControlCount()) return nullptr;
  return dynamic_cast<TLumi*>(Controls(i));
}

void TBarGraph::BuildSegments() {
  const int step = lumi_height_ - 1;
  count_ = step > 0 ? Height() / step : 0;
  for (int i = 0; i < count_; ++i) {
    auto* lumi = new TLumi(this);
    lumi->SetBounds(1, Height() - lumi_height_ - 2 - i * step, Width() - 3, lumi_height_);
    lumi->SetColorOn(lumi_color_);
    lumi->SetParent(this);
  }
}

void TBarGraph::RemoveSegments() {
  while (ControlCount() > 0) TComponent::Destroy(Controls(ControlCount() - 1));
  count_ = 0;
  highest_ = 0;  // no segment is lit any more
}

void TBarGraph::RebuildSegments() {
  RemoveSegments();
  BuildSegments();
}

void TBarGraph::Loaded() {
  TPanel::Loaded();
  RebuildSegments();
}

void TBarGraph::SetLumiHeight(int v) {
  RemoveSegments();
  lumi_height_ = v;
  BuildSegments();
}

void TBarGraph::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != Width() || height != Height();
  TPanel::SetBounds(left, top, width, height);
  if (!resized) return;
  const int step = lumi_height_ - 1;
  if (Height() >= (count_ + 1) * step + 2 || Height() < count_ * step + 2) {
    RebuildSegments();
    SetOn(on_);
  } else {
    for (int i = 0; i < count_; ++i) {
      if (TLumi* lumi = Segment(i)) lumi->SetTop(Height() - lumi_height_ - 2 - i * step);
    }
  }
  for (int i = 0; i < count_; ++i) {
    if (TLumi* lumi = Segment(i)) lumi->SetWidth(Width() - 3);
  }
}

void TBarGraph::SetLevel(int v) {
  if (v > bar_level_max_ || bar_level_max_ <= 0) return;
  level_ = v;
  const int top = round_even(static_cast<double>(v) / bar_level_max_ * (count_ - 1));
  if (top > highest_) {
    for (int i = highest_; i <= top; ++i) {
      if (TLumi* lumi = Segment(i)) lumi->SetOn(true);
    }
    highest_ = top;
  }
}

void TBarGraph::SetOn(bool on) {
  SetLevel(on ? LevelMax() : 0);
  on_ = on;
}

// --- TLevelMeter ---

TLevelMeter::TLevelMeter(TComponent* owner) : TBarGraph(owner) {
  TBarGraph::SetLevelMax(511);  // the bar's own scale
  SetLevelMax(32767);
  scale_ = 511.0 / LogToBase(10.0, 26.0);
  winmm::timeGetDevCaps(&caps_, sizeof caps_);
  Recolour();
  set_message_handler(WM_METER_TICK, [this](TMessage& m) { MeterTick(m); });
}

TLevelMeter::~TLevelMeter() { StopTimer(); }

void TLevelMeter::BuildSegments() {
  TBarGraph::BuildSegments();
  Recolour();
}

void TLevelMeter::Recolour() {
  const int count = SegmentCount();
  for (int k = 0; k < count; ++k) {  // k counts from the top segment down
    TLumi* lumi = Segment(count - 1 - k);
    if (lumi == nullptr) continue;
    lumi->SetColorOn(k < num_red_ ? clRed : k < num_red_ + num_orange_ ? clOrange : clLime);
  }
}

void TLevelMeter::SetNumLumisRed(int n) {
  num_red_ = n;
  Recolour();
}

void TLevelMeter::SetNumLumisOrange(int n) {
  num_orange_ = n;
  Recolour();
}

void TLevelMeter::SetLevelMax(int v) {
  level_max_ = v;
  divisor_ = v / 25.0;
}

int TLevelMeter::BarValue(int v) const {
  if (v <= 0 || divisor_ <= 0.0) return v;
  return round_even(LogToBase(10.0, v / divisor_ + 1.0) * scale_);
}

void TLevelMeter::SetLevel(int v) {
  meter_level_ = v;
  TBarGraph::SetLevel(BarValue(v));
  if (HighestLit() >= hold_index_) {
    hold_index_ = HighestLit();
    hold_ticks_ = timer_interval_ > 0 ? level_max_hold_ / timer_interval_ : 0;
  }
}

void TLevelMeter::MeterTick(TMessage& m) {
  if (timer_enable_ && (m.WParam & 0xFFFF) != (timer_id_ & 0xFFFF)) return;
  m.Result = 1;
  auto off = [this](int i) {
    if (TLumi* lumi = Segment(i)) lumi->SetOn(false);
  };
  const int highest = HighestLit();
  if (highest > 0) {
    // The held peak stays lit while the bar falls below it.
    off(hold_index_ != 0 && hold_index_ <= highest ? highest - 1 : highest);
    SetHighestLit(highest - 1);
  } else {
    off(0);
  }
  if (hold_ticks_ > 0 && --hold_ticks_ == 0) {
    off(hold_index_);
    hold_index_ = 0;
  }
}

void TLevelMeter::StartTimer() {
  timer_id_ = winmm::timeSetEvent(static_cast<UINT>(timer_interval_), static_cast<UINT>(timer_interval_),
                                  meter_timer_proc, Handle(), winmm::TIME_PERIODIC);
}

void TLevelMeter::StopTimer() {
  if (timer_id_ == 0) return;
  winmm::timeKillEvent(timer_id_);
  timer_id_ = 0;
}

void TLevelMeter::SetTimerEnable(bool on) {
  if (on && timer_id_ == 0 && GetParentForm(this) != nullptr) StartTimer();
  if (!on) StopTimer();
  timer_enable_ = on;
}

void TLevelMeter::SetTimerInterval(int ms) {
  timer_interval_ = ms;
  if (timer_id_ != 0) {
    StopTimer();
    StartTimer();
  }
}

}  // namespace manager
