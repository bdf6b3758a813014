/*
 * Provides a vertical fader and a segmented level meter as VCL controls. The fader keeps a
 * relative value from 0 to 1; its integer position and the knob's pixel offset follow from that
 * value, and OnChange reports it, while resizing and layout only move the knob. The bar graph
 * stacks lamp shapes with index 0 at the bottom and, when given a level, can only raise its lit
 * top. The meter built on it scales levels logarithmically, and a multimedia timer posts window
 * messages whose handler lowers that top one segment per tick and lets a held peak expire.
 */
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

// The fader's track is this wide whatever it is given.
constexpr int kTrackWidth = 4;
// The meter's bar runs on a scale of 0 to this, logarithmic in the level: the level's
// full scale divided into this many steps maps onto log10(1 + steps).
constexpr int kBarScaleMax = 511;
constexpr double kLevelSteps = 25.0;

// Timer callbacks arrive on a thread of the multimedia library, so this only posts a message; the
// segments are then changed on the thread that owns the window. The user value is the meter's
// window handle.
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

  // The slider owns the knob, but lay_out gives it the slider's own parent: as a child it would be
  // clipped to the narrow track.
  knob_ = new TPanel(this);
  knob_->SetCaption("");
  knob_->SetBorderStyle(TBorderStyle::bsSingle);
  knob_->SetBorderWidth(1);
  knob_->SetCtl3D(false);
  knob_->SetColor(clSilver);
  knob_->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int, int y) { knob_mouse_down(b, y); };
  knob_->OnMouseMove = [this](TObject*, TShiftState, int, int y) { knob_mouse_move(y); };
  knob_->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { dragging_ = false; };

  knob_line_ = new TBevel(knob_);
  knob_line_->SetShape(TBevelShape::bsTopLine);
  knob_line_->SetStyle(TBevelStyle::bsLowered);
  place_knob_line();
  knob_line_->SetParent(knob_);

  SetBounds(0, 0, kTrackWidth, 149);
  place_knob();
}

double TSlider::relative_from_value() const {
  return max_ == min_ ? 0.0 : static_cast<double>(position_ - min_) / (max_ - min_);
}

// In the parent's coordinates, as the knob is the track's sibling. At offset 0 the knob's centre
// lies move_restriction_ pixels above the track's bottom edge, and a larger offset moves it up.
int TSlider::knob_top() const { return Top() + Height() - btn_height_ / 2 - knob_offset_ - move_restriction_; }

int TSlider::knob_left() const { return Width() / 2 + Left() - btn_width_ / 2; }

void TSlider::place_knob() { knob_->SetBounds(knob_left(), knob_top(), btn_width_, btn_height_); }

void TSlider::place_knob_line() { knob_line_->SetBounds(1, (btn_height_ - 4) / 2, btn_width_ - 5, 2); }

// Keeps relative_ and recomputes the pixels from it, so a change of size moves the knob without
// touching the position or sending OnChange.
void TSlider::follow_travel() {
  travel_ = Height() - 2 * move_restriction_;
  knob_offset_ = round_even(travel_ * relative_);
  place_knob();
}

void TSlider::SetRelative(double r) {
  if (loading()) return;
  if (r < 0.0 || r > 1.0) throw ERangeError(kPositionRangeError);
  relative_ = r;
  position_ = round_even((max_ - min_) * r + min_);
  knob_offset_ = round_even(travel_ * r);
  place_knob();
  if (OnChange) OnChange(this);
}

// With a range of 0 to 200, 50 gives 0.25, and a travel of 100 puts the knob at offset 25. During
// loading SetRelative returns at once, so only position_ is stored, and Loaded lays the slider out
// from it.
void TSlider::SetPosition(int v) {
  if (v < min_ || v > max_) throw ERangeError(kPositionRangeError);
  position_ = v;
  SetRelative(relative_from_value());
}

void TSlider::SetMin(int v) {
  SetRelative(relative_from_value());
  min_ = v;
}

void TSlider::SetMax(int v) {
  SetRelative(relative_from_value());
  max_ = v;
}

void TSlider::SetBtnHeight(int v) {
  btn_height_ = v;
  follow_travel();
  place_knob_line();
}

void TSlider::SetBtnWidth(int v) {
  btn_width_ = v;
  place_knob();
  place_knob_line();
}

void TSlider::SetMoveRestriction(int v) {
  move_restriction_ = v;
  follow_travel();
}

void TSlider::SetBounds(int left, int top, int /*width*/, int height) {
  // The track always keeps its width; the knob follows the track wherever it goes.
  TCustomPanel::SetBounds(left, top, kTrackWidth, height);
  if (knob_ == nullptr) return;
  follow_travel();
}

void TSlider::lay_out() {
  place_knob();
  knob_->SetParent(Parent());
  travel_ = Height() - 2 * move_restriction_;
  // The value the slider already has is only shown; laying out sends no OnChange, so a
  // window that lays out its faders sends nothing to the driver.
  const double r = relative_from_value();
  // SetMin and SetMax do not clamp position_, so it can lie outside the range here; the previous
  // relative value and offset then stay.
  if (r >= 0.0 && r <= 1.0) {
    relative_ = r;
    position_ = round_even((max_ - min_) * r + min_);
    knob_offset_ = round_even(travel_ * r);
  }
  place_knob();
  place_knob_line();
  laid_out_ = true;
}

void TSlider::SetParent(TWinControl* parent) {
  TCustomPanel::SetParent(parent);
  if (parent == nullptr) {
    knob_->SetParent(nullptr);
    // Clearing the flag makes a later layout necessary; Paint does it if neither SetParent nor
    // Loaded has.
    laid_out_ = false;
  } else if (!loading()) {
    lay_out();
  }
}

void TSlider::Loaded() {
  TCustomPanel::Loaded();
  if (Parent() != nullptr) lay_out();
}

void TSlider::Paint() {
  if (!laid_out_ && Parent() != nullptr) {
    lay_out();
    return;
  }
  place_knob();
}

void TSlider::knob_mouse_down(TMouseButton button, int y) {
  if (button != TMouseButton::mbLeft) return;
  dragging_ = true;
  drag_start_ = y;
}

void TSlider::knob_mouse_move(int y) {
  if (!dragging_) return;
  // y is relative to the knob, which moves along with the drag, so each move is measured against
  // the current offset. Pressed at 5 and now at 2, an offset of 40 becomes 43. The inner max keeps
  // the clamp's bounds in order when the restriction exceeds half the height.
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

TLumi* TBarGraph::segment(int i) const {
  if (i < 0 || i >= ControlCount()) return nullptr;
  return dynamic_cast<TLumi*>(Controls(i));
}

// Adds segments without removing old ones, so callers clear them first. The step is one pixel less
// than a segment's height, so neighbours share a border line: height 164 with segments of 6 gives
// step 5 and 32 segments, with tops from 156 up to 1.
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

void TBarGraph::rebuild_segments() {
  RemoveSegments();
  BuildSegments();
}

void TBarGraph::Loaded() {
  TPanel::Loaded();
  rebuild_segments();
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
  // Rebuilds only when one more segment fits or the present ones no longer do. With 32 segments at
  // step 5, heights 162 to 166 keep them and just shift them to the new bottom edge.
  if (Height() >= (count_ + 1) * step + 2 || Height() < count_ * step + 2) {
    rebuild_segments();
    SetOn(on_);
  } else {
    for (int i = 0; i < count_; ++i) {
      if (TLumi* lumi = segment(i)) lumi->SetTop(Height() - lumi_height_ - 2 - i * step);
    }
  }
  for (int i = 0; i < count_; ++i) {
    if (TLumi* lumi = segment(i)) lumi->SetWidth(Width() - 3);
  }
}

void TBarGraph::SetLevel(int v) {
  if (v > bar_level_max_ || bar_level_max_ <= 0) return;
  level_ = v;
  // On a scale of 511 with 32 segments, 408 gives top 25. A lower level changes nothing here; in
  // the meter the ticks bring the bar down.
  const int top = round_even(static_cast<double>(v) / bar_level_max_ * (count_ - 1));
  if (top > highest_) {
    // Starts at highest_ itself, not one above, because segment 0 may be dark while highest_ is 0.
    for (int i = highest_; i <= top; ++i) {
      if (TLumi* lumi = segment(i)) lumi->SetOn(true);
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
  TBarGraph::SetLevelMax(kBarScaleMax);  // the bar's own scale
  SetLevelMax(32767);
  // Chosen so that full level, 25 steps, lands on 511: 511 / log10(26) is about 361.
  scale_ = kBarScaleMax / LogToBase(10.0, kLevelSteps + 1.0);
  winmm::timeGetDevCaps(&caps_, sizeof caps_);
  // The base constructor built its segments with its own BuildSegments, so they have no zone
  // colours yet.
  recolour();
  set_message_handler(WM_METER_TICK, [this](TMessage& m) { meter_tick(m); });
}

TLevelMeter::~TLevelMeter() { stop_timer(); }

void TLevelMeter::BuildSegments() {
  TBarGraph::BuildSegments();
  recolour();
}

// With 32 segments, 2 red and 4 orange, indices 31 and 30 turn red, 29 to 26 orange and the rest
// lime.
void TLevelMeter::recolour() {
  const int count = segment_count();
  for (int k = 0; k < count; ++k) {  // k counts from the top segment down
    TLumi* lumi = segment(count - 1 - k);
    if (lumi == nullptr) continue;
    lumi->SetColorOn(k < num_red_ ? clRed : k < num_red_ + num_orange_ ? clOrange : clLime);
  }
}

void TLevelMeter::SetNumLumisRed(int n) {
  num_red_ = n;
  recolour();
}

void TLevelMeter::SetNumLumisOrange(int n) {
  num_orange_ = n;
  recolour();
}

void TLevelMeter::SetLevelMax(int v) {
  level_max_ = v;
  divisor_ = v / kLevelSteps;
}

int TLevelMeter::bar_value(int v) const {
  // Zero and negative levels pass unchanged, which keeps them away from the logarithm. With a
  // maximum of 32767, half level 16384 gives 12.5 steps and a bar value of 408, about four fifths
  // of the scale.
  if (v <= 0 || divisor_ <= 0.0) return v;
  return round_even(LogToBase(10.0, v / divisor_ + 1.0) * scale_);
}

void TLevelMeter::SetLevel(int v) {
  meter_level_ = v;
  TBarGraph::SetLevel(bar_value(v));
  // Reaching the held peak again, not just passing it, restarts the hold time, which is counted in
  // timer ticks: 1000 ms at an interval of 50 is 20 ticks.
  if (highest_lit() >= hold_index_) {
    hold_index_ = highest_lit();
    hold_ticks_ = timer_interval_ > 0 ? level_max_hold_ / timer_interval_ : 0;
  }
}

void TLevelMeter::meter_tick(TMessage& m) {
  // Drops ticks still queued from a timer that has since been replaced; only the low 16 bits of
  // the ids are compared. While timer_enable_ is clear the id is not checked.
  if (timer_enable_ && (m.WParam & 0xFFFF) != (timer_id_ & 0xFFFF)) return;
  m.Result = 1;
  auto off = [this](int i) {
    if (TLumi* lumi = segment(i)) lumi->SetOn(false);
  };
  const int highest = highest_lit();
  // With the bar and the held peak both at 25, this tick darkens 24, leaves 25 lit and lowers the
  // top to 24. Once the top is below the peak, the top segment itself goes dark.
  if (highest > 0) {
    // The held peak stays lit while the bar falls below it.
    off(hold_index_ != 0 && hold_index_ <= highest ? highest - 1 : highest);
    set_highest_lit(highest - 1);
  } else {
    off(0);
  }
  if (hold_ticks_ > 0 && --hold_ticks_ == 0) {
    off(hold_index_);
    hold_index_ = 0;
  }
}

void TLevelMeter::start_timer() {
  timer_id_ = winmm::timeSetEvent(static_cast<UINT>(timer_interval_), static_cast<UINT>(timer_interval_),
                                  meter_timer_proc, Handle(), winmm::TIME_PERIODIC);
}

void TLevelMeter::stop_timer() {
  if (timer_id_ == 0) return;
  winmm::timeKillEvent(timer_id_);
  timer_id_ = 0;
}

void TLevelMeter::SetTimerEnable(bool on) {
  // The timer needs a window to post to, so without a parent form none is started, though
  // timer_enable_ is still set.
  if (on && timer_id_ == 0 && GetParentForm(this) != nullptr) start_timer();
  if (!on) stop_timer();
  timer_enable_ = on;
}

void TLevelMeter::SetTimerInterval(int ms) {
  timer_interval_ = ms;
  // A periodic timer keeps the interval it was created with, so a running one is replaced; a
  // stopped one uses the new value when it starts.
  if (timer_id_ != 0) {
    stop_timer();
    start_timer();
  }
}

}  // namespace manager
