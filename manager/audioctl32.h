#pragma once
// The fader (TSlider), the LED segment (TLumi), the segment bar (TBarGraph) and the
// peak meter built on it (TLevelMeter).
#include <string>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/form_description.h"
#include "platform/vcl/stdctrls.h"
#include "platform/winmm/mm_timer.h"

namespace manager {

using vcl::TColor;
using vcl::TComponent;
using vcl::TNotifyEvent;

inline constexpr TColor clOrange = 0x0080FF;
inline constexpr const char* kPositionRangeError = "Wert für Position liegt außerhalb von Min und Max";

// A vertical fader: a 4-pixel track (the slider itself) and a knob panel that lies over
// it as a sibling in the slider's parent. Only dragging the knob moves it; moving the
// mouse up raises the value.
class TSlider : public vcl::TCustomPanel, public vcl::TChangeNotifier {
 public:
  explicit TSlider(TComponent* owner);
  const char* ClassName() const override { return "TSlider"; }

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // The new bound takes effect at the next position update; the current one fires
  // OnChange once with the old range.
  void SetMin(int v);
  void SetMax(int v);
  // Outside Min..Max raises ERangeError and changes nothing. Fires OnChange, also for
  // the current value.
  void SetPosition(int v);
  int BtnHeight() const { return btn_height_; }
  void SetBtnHeight(int v);
  int BtnWidth() const { return btn_width_; }
  void SetBtnWidth(int v);
  int MoveRestriction() const { return move_restriction_; }
  void SetMoveRestriction(int v);
  int Number() const { return number_; }
  void SetNumber(int v) { number_ = v; }
  vcl::TCheckBox* LinkCheck() const { return link_check_.get(); }
  void SetLinkCheck(vcl::TCheckBox* box) { link_check_ = box; }
  TNotifyEvent OnChange;
  void SetOnChange(TNotifyEvent handler) override { OnChange = std::move(handler); }

  vcl::TPanel* knob() const { return knob_; }
  vcl::TBevel* knob_line() const { return knob_line_; }
  int travel() const { return travel_; }
  int knob_offset() const { return knob_offset_; }
  double relative() const { return relative_; }
  bool laid_out() const { return laid_out_; }

  void SetBounds(int left, int top, int width, int height) override;
  void SetParent(vcl::TWinControl* parent) override;
  void Loaded() override;
  void Paint() override;

 private:
  // Every change of Position goes through here.
  void SetRelative(double r);
  double relative_from_value() const;
  int knob_top() const;
  int knob_left() const;
  void place_knob();
  // The line across the knob: 1 pixel in, centred in its height, the knob's width less 5.
  void place_knob_line();
  // Travel from the height and the move restriction, and the knob where the relative
  // position puts it on that travel.
  void follow_travel();
  // Puts the knob over the track in the slider's parent. Sends nothing.
  void lay_out();
  void knob_mouse_down(vcl::TMouseButton button, int y);
  void knob_mouse_move(int y);

  bool laid_out_ = false;
  vcl::TPanel* knob_ = nullptr;
  vcl::TBevel* knob_line_ = nullptr;
  int knob_offset_ = 0;
  int travel_ = 0;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  double relative_ = 0.0;
  int btn_height_ = 14;
  int btn_width_ = 24;
  int move_restriction_ = 4;
  vcl::TRef<vcl::TCheckBox> link_check_;
  int number_ = 0;
  int drag_start_ = 0;
  bool dragging_ = false;
};

class TLumi : public vcl::TShape {
 public:
  explicit TLumi(TComponent* owner);
  const char* ClassName() const override { return "TLumi"; }
  TColor ColorOn() const { return color_on_; }
  void SetColorOn(TColor c) { color_on_ = c; }  // shows at the next switch on
  TColor ColorOff() const { return color_off_; }
  void SetColorOff(TColor c) { color_off_ = c; }
  TColor ColorFrame() const { return color_frame_; }
  void SetColorFrame(TColor c) { color_frame_ = c; }
  bool Frame() const { return frame_; }
  void SetFrame(bool v) { frame_ = v; }
  bool On() const { return on_; }
  // A switch to the current state changes (and repaints) nothing.
  void SetOn(bool on);

 private:
  TColor color_on_ = vcl::clLime;
  TColor color_off_ = vcl::clGray;
  TColor color_frame_ = vcl::clBlack;
  bool frame_ = true;
  bool on_ = false;
};

// A column of segments, segment 0 at the bottom. A level lights segments up to its
// height; nothing here switches them off again.
class TBarGraph : public vcl::TPanel {
 public:
  explicit TBarGraph(TComponent* owner);
  const char* ClassName() const override { return "TBarGraph"; }

  int Level() const { return level_; }
  virtual void SetLevel(int v);
  virtual int LevelMax() const { return bar_level_max_; }
  virtual void SetLevelMax(int v) { bar_level_max_ = v; }
  int LumiHeight() const { return lumi_height_; }
  void SetLumiHeight(int v);
  TColor LumiColor() const { return lumi_color_; }
  void SetLumiColor(TColor c) { lumi_color_ = c; }
  bool On() const { return on_; }
  void SetOn(bool on);

  int segment_count() const { return count_; }
  TLumi* segment(int i) const;
  int highest_lit() const { return highest_; }

  void SetBounds(int left, int top, int width, int height) override;
  void Loaded() override;

 protected:
  virtual void BuildSegments();
  void RemoveSegments();
  void set_highest_lit(int i) { highest_ = i; }
  void rebuild_segments();

 private:
  int level_ = 0;
  int bar_level_max_ = 65535;
  int lumi_height_ = 6;
  TColor lumi_color_ = vcl::clLime;
  bool on_ = false;
  int count_ = 0;
  int highest_ = 0;
};

// The peak meter: levels 0..32767 on a logarithmic scale of 0..511, falling one segment
// per tick, with the peak segment held for LevelMaxHold ms of ticks.
class TLevelMeter : public TBarGraph {
 public:
  explicit TLevelMeter(TComponent* owner);
  ~TLevelMeter() override;
  const char* ClassName() const override { return "TLevelMeter"; }

  void SetLevel(int v) override;
  int meter_level() const { return meter_level_; }
  int LevelMax() const override { return level_max_; }
  void SetLevelMax(int v) override;
  int NumLumisRed() const { return num_red_; }
  void SetNumLumisRed(int n);
  int NumLumisOrange() const { return num_orange_; }
  void SetNumLumisOrange(int n);
  bool TimerEnable() const { return timer_enable_; }
  void SetTimerEnable(bool on);
  int TimerInterval() const { return timer_interval_; }
  void SetTimerInterval(int ms);
  int LevelMaxHold() const { return level_max_hold_; }
  void SetLevelMaxHold(int ms) { level_max_hold_ = ms; }
  int hold_index() const { return hold_index_; }
  int hold_ticks() const { return hold_ticks_; }
  vcl::UINT timer_id() const { return timer_id_; }

  // The bar value for a level: Round(511 * log10(1 + 25 * v / LevelMax) / log10(26)).
  int bar_value(int v) const;

 protected:
  void BuildSegments() override;

 private:
  void recolour();
  void meter_tick(vcl::TMessage& m);
  void start_timer();
  void stop_timer();

  int meter_level_ = 0;
  int level_max_ = 32767;
  double scale_ = 0.0;
  double divisor_ = 0.0;
  int num_red_ = 2;
  int num_orange_ = 10;
  bool timer_enable_ = false;
  int timer_interval_ = 50;
  int level_max_hold_ = 2000;
  winmm::TIMECAPS caps_{};
  vcl::UINT timer_id_ = 0;
  int hold_index_ = 0;
  int hold_ticks_ = 0;
};

}  // namespace manager
