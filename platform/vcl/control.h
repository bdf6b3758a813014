#pragma once
// TControl, TWinControl and TGraphicControl: parent and child order, geometry in the
// parent's client coordinates, alignment, visibility, caption, colour, font, events and
// message methods. State lives here; a peer (widget_set.h) only shows it. What a control
// needs of its form it asks through FormSite, so nothing here depends on the forms above.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/component.h"
#include "platform/vcl/widget_set.h"

namespace vcl {

class TWinControl;
class TSystemMenu;

struct TFont {
  std::string Name = "Sans Serif";
  int Size = 8;  // points
  TColor Color = clWindowText;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const TFont&) const = default;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  const char* ClassName() const override { return "TControl"; }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  virtual TRect ClientRect() const { return {0, 0, width_, height_}; }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and every parent up to the form.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { SetText(caption); }
  const std::string& Text() const { return caption_; }
  virtual void SetText(const std::string& text);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool v) { parent_color_ = v; Invalidate(); }
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v) { show_hint_ = v; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c) { cursor_ = c; }

  virtual bool is_windowed() const { return false; }

  // Events.
  TNotifyEvent OnClick, OnDblClick, OnResize, OnEnter, OnExit;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TKeyEvent OnKeyDown, OnKeyUp;

  // Input as it arrives from the peer or a test, in client coordinates of this control.
  // Each runs the control's handlers inside a handler scope of its form (forms.h).
  void user_mouse_down(TMouseButton button, TShiftState shift, int x, int y);
  void user_mouse_move(TShiftState shift, int x, int y);
  void user_mouse_up(TMouseButton button, TShiftState shift, int x, int y);
  void user_click();
  void user_dbl_click();
  void user_key_down(unsigned key, TShiftState shift);
  void user_key_up(unsigned key, TShiftState shift);

  // Message methods: a handler per message number; the rest goes to DefaultHandler.
  LRESULT Perform(UINT msg, WPARAM wparam, LPARAM lparam);
  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

  // The peer asks the model to lay itself out before drawing (TSlider follows its parent).
  virtual void Paint() {}
  void Invalidate();
  ControlPeer* peer() const { return peer_.get(); }
  void Click() { do_click(); }

 protected:
  void set_message_handler(UINT msg, std::function<void(TMessage&)> handler);
  virtual void do_click();
  virtual void do_dbl_click();
  virtual void user_click_action() { do_click(); }
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void KeyDown(unsigned& key, TShiftState shift);
  virtual void KeyUp(unsigned& key, TShiftState shift);
  virtual void Resize();
  void notify_peer(PeerChange what);
  void request_align();  // the parent re-aligns because this control changed
  // Peers exist while the control's form is shown (and a widget set is installed).
  void create_peer_tree();
  void destroy_peer_tree();

 private:
  friend class TWinControl;

  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = TAlign::alNone;
  bool visible_ = true;
  bool enabled_ = true;
  std::string caption_;
  TColor color_ = clBtnFace;
  bool parent_color_ = false;
  TFont font_;
  std::string hint_;
  bool show_hint_ = false;
  TCursor cursor_ = crDefault;
  std::map<UINT, std::function<void(TMessage&)>> message_handlers_;
  std::unique_ptr<ControlPeer> peer_;
};

// A control drawn on its parent, with no window of its own.
class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
  const char* ClassName() const override { return "TGraphicControl"; }
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  const char* ClassName() const override { return "TWinControl"; }
  bool is_windowed() const override { return true; }

  // Non-windowed controls first, then windowed ones; each group in insertion order.
  int ControlCount() const { return static_cast<int>(graphic_.size() + windowed_.size()); }
  TControl* Controls(int index) const;
  std::vector<TControl*> control_list() const;
  void InsertControl(TControl* control) { control->SetParent(this); }
  void RemoveControl(TControl* control);

  HWND Handle();  // allocated on first use, never reused
  bool HandleAllocated() const { return handle_ != 0; }

  void SetFocus();
  bool Focused() const;
  virtual bool CanFocus() const;
  int TabOrder() const { return tab_order_; }

  void SetBounds(int left, int top, int width, int height) override;
  // Lays the aligned children out in the client area.
  void Realign();
  // The part of the client area that aligned children share (panels leave their bevels).
  virtual TRect align_rect() const { return ClientRect(); }

 private:
  friend class TControl;
  void attach_child(TControl* child);
  void detach_child(TControl* child);
  void AlignControls();

  std::vector<TControl*> graphic_;
  std::vector<TControl*> windowed_;
  HWND handle_ = 0;
  int tab_order_ = 0;
  int align_depth_ = 0;
};

// A windowed control that draws itself.
class TCustomControl : public TWinControl {
 public:
  using TWinControl::TWinControl;
  const char* ClassName() const override { return "TCustomControl"; }
};

// What a control asks of the form it sits on. The form (forms.h) answers.
class FormSite {
 public:
  virtual ~FormSite() = default;
  // Handler scopes (HandlerScope): while one is open the form is not freed.
  virtual void enter_handler() = 0;
  virtual void leave_handler() = 0;
  // Enter and Esc act on the form's default and cancel buttons.
  virtual void dialog_key(unsigned key) = 0;
  virtual TWinControl* ActiveControl() const = 0;
  virtual void SetActiveControl(TWinControl* control) = 0;
  // A button with a modal result hands it to its form.
  virtual void SetModalResult(TModalResult result) = 0;
  virtual TSystemMenu& system_menu() = 0;
  // What escapes a handler that runs outside the message loop goes where the loop's
  // errors go: to the application's exception box.
  virtual void handle_exception(std::exception_ptr error) = 0;
};

// The form a control sits on (through its parents), or nullptr.
FormSite* form_site_of(const TControl* control);

// While one lives, the freeing of the control's form is deferred. Taken by message
// dispatch, user input and the routines that process messages while they walk a form.
class HandlerScope {
 public:
  explicit HandlerScope(TControl* control);
  ~HandlerScope();
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  TRef<TControl> form_;  // the form as a control: whether it still lives
  FormSite* site_ = nullptr;
};

// UI thread: runs the window's handler at once; 0 for a window that does not exist.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace vcl
