#pragma once
// Forms and the application object: show, hide, close with OnClose that can refuse,
// free (deferred while one of the form's own handlers runs), modal showing with modal
// results, size limits through WM_GETMINMAXINFO, stay-on-top; the message loop with
// re-entrant ProcessMessages and the exception box titled with the application title.
#include <exception>
#include <functional>
#include <map>
#include <string>

#include "platform/vcl/control.h"
#include "platform/vcl/message_queue.h"

namespace vcl {

class TButton;
class TSystemMenu;

// The screen the forms are placed on (the Qt widget set reports the real one).
struct TScreen {
  int Width = 1280;
  int Height = 1024;
};
TScreen& Screen();

// The letter a caption marks with '&', lower case; 0 when it marks none.
char accelerator_of(const std::string& caption);

// The frame this platform puts around a form's client area, in pixels.
inline constexpr int kCaptionHeight = 19;
inline constexpr int kSizeableBorder = 4;  // each side of a sizeable frame
inline constexpr int kFixedBorder = 3;     // each side of a single or dialog frame
// The sizes the window system lets a form take: at least the smallest track size, at most
// the screen and this margin. A maximised form's border lies just outside the screen.
inline constexpr TPoint kMinTrackSize = {112, 27};
inline constexpr int kMaxTrackMargin = 12;
inline constexpr int kMaximizedMargin = 2 * kSizeableBorder;
// The outer size of a new form.
inline constexpr TPoint kNewFormSize = {320, 240};

class TCustomForm : public TWinControl, public FormSite {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  const char* ClassName() const override { return "TCustomForm"; }

  // Runs the creation handler; Create<T> calls it once the object is complete. An error
  // in OnCreate is shown (the silent abort is not) and creation completes.
  virtual void AfterConstruction();
  void BeforeDestruction() override;

  void SetVisible(bool visible) override;
  void Show();
  void Close();
  TModalResult ShowModal();
  bool modal() const { return modal_; }
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult r) override { modal_result_ = r; }
  // Frees the form now, or, while one of its handlers runs, as soon as the last of them
  // returns. Meanwhile the form is hidden and takes no messages but its release.
  void Free() override;
  void Release();
  bool release_pending() const { return release_pending_; }

  // Outer size as in Width/Height; the client area is smaller by the frame.
  TRect ClientRect() const override;
  void SetClientWidth(int w);
  void SetClientHeight(int h);
  TPoint frame_size() const;  // width and height of the frame and caption together
  TPoint client_origin() const;  // where the client area starts within the frame

  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TWindowState WindowState() const { return window_state_; }
  void SetWindowState(TWindowState s);
  bool stay_on_top() const { return stay_on_top_; }
  // The topmost switch; a request for the current state changes nothing.
  void set_stay_on_top(bool on);
  win32::HICON Icon() const { return icon_; }
  void SetIcon(win32::HICON icon) { icon_ = icon; }
  TWinControl* ActiveControl() const override;
  void SetActiveControl(TWinControl* control) override;

  TSystemMenu& system_menu() override;

  TNotifyEvent OnCreate, OnShow, OnHide, OnDestroy, OnActivate;
  TCloseEvent OnClose;

  // Handlers by name, for form descriptions (form_description.h).
  void register_method(const std::string& name, TNotifyEvent handler);
  TNotifyEvent find_method(const std::string& name) const;

  // Handler scope bookkeeping (HandlerScope).
  void enter_handler() override { ++handler_depth_; }
  void leave_handler() override;
  bool in_handler() const { return handler_depth_ > 0; }

  // Enter and Esc act on the default and cancel buttons.
  void dialog_key(unsigned key) override;
  // Alt with a letter acts on the first shown control whose caption marks that letter
  // with '&' ("&&" is a plain '&'); false when none does.
  bool dialog_char(char letter);
  // Clamps a size through WM_GETMINMAXINFO, as every size change of the form is.
  TPoint constrain_size(int width, int height);

  void SetBounds(int left, int top, int width, int height) override;

  // Hands what escaped one of the form's handlers to the application.
  void handle_exception(std::exception_ptr error) override;

 protected:
  void DefaultHandler(TMessage& message) override;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);

 private:
  void CloseModal();
  void place_on_screen();

  TBorderStyle border_style_ = TBorderStyle::bsSizeable;
  TPosition position_ = TPosition::poDesigned;
  TWindowState window_state_ = TWindowState::wsNormal;
  bool stay_on_top_ = false;
  win32::HICON icon_ = 0;
  bool modal_ = false;
  TModalResult modal_result_ = mrNone;
  int handler_depth_ = 0;
  bool release_pending_ = false;
  bool created_ = false;
  bool placed_ = false;
  TRef<TWinControl> active_control_;
  std::map<std::string, TNotifyEvent> methods_;
  std::unique_ptr<TSystemMenu> system_menu_;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
  const char* ClassName() const override { return "TForm"; }
};

class TApplication : public TComponent {
 public:
  TApplication();
  const char* ClassName() const override { return "TApplication"; }

  void Initialize() {}
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  TCustomForm* MainForm() const { return main_form_.get(); }

  // Creates a form owned by the application and runs its creation handler. The
  // reference is set before OnCreate runs; the first form becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if (!main_form_) main_form_ = reference;
    reference->AfterConstruction();
  }

  // Takes one message (waiting while none is there) and dispatches it.
  void HandleMessage();
  // Dispatches everything pending, without waiting. May be called from a handler.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void clear_terminated() { terminated_ = false; }

  // Shows what escaped a handler; the silent abort is dropped.
  void HandleException(std::exception_ptr error);
  void ShowException(const std::string& message);
  std::function<void(const std::exception&)> OnException;

  int MessageBox(const std::string& text, const std::string& caption, UINT flags);

  bool Active() const { return active_; }
  // The window system reports that the application gained or lost the focus.
  void set_active(bool active);
  TNotifyEvent OnActivate, OnDeactivate, OnIdle;

  // Frees every form and component the application owns (end of program, tests).
  void destroy_forms() { DestroyComponents(); main_form_ = nullptr; }

 private:
  bool dispatch_pending();
  void dispatch(const TMsg& msg);

  std::string title_;
  TRef<TCustomForm> main_form_;
  bool terminated_ = false;
  bool active_ = false;
};

extern TApplication* const Application;

// The form a control sits on (through its parents), or nullptr.
TCustomForm* GetParentForm(const TControl* control);

// The live form with this handle, or nullptr. Handles are never reused, so a notice that
// names its form by handle can never be taken for a later form at the same address.
TCustomForm* find_form(HWND handle);

// Constructs a form and runs its creation handler; the caller stores the result once
// this returns.
template <class T, class... Args>
T* Create(TComponent* owner, Args&&... args) {
  T* form = new T(owner, std::forward<Args>(args)...);
  form->AfterConstruction();
  return form;
}

}  // namespace vcl
