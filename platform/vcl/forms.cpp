#include "platform/vcl/forms.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

#include "platform/vcl/buttons.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/message_box.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/system_menu.h"

namespace vcl {

namespace {

// Every live form, for the modal state (UI thread only).
std::vector<TCustomForm*>& all_forms() {
  static std::vector<TCustomForm*> forms;
  return forms;
}

template <class T>
T* find_control(TWinControl* root, bool (*pick)(T*)) {
  for (TControl* c : root->control_list()) {
    if (auto* t = dynamic_cast<T*>(c); t != nullptr && c->Visible() && c->Enabled() && pick(t)) return t;
    if (auto* w = dynamic_cast<TWinControl*>(c); w != nullptr && w->Visible()) {
      if (T* found = find_control<T>(w, pick)) return found;
    }
  }
  return nullptr;
}

}  // namespace

char accelerator_of(const std::string& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;  // "&&" shows one '&'
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
  }
  return '\0';
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// --- TCustomForm ---

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  TWinControl::SetVisible(false);
  TWinControl::SetBounds(0, 0, kNewFormSize.x, kNewFormSize.y);
  Handle();
  all_forms().push_back(this);
}

TCustomForm::~TCustomForm() {
  auto& forms = all_forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

void TCustomForm::AfterConstruction() {
  if (created_) return;
  created_ = true;
  // If OnCreate frees the form, the scope defers that until the handler has returned. created_ is
  // set beforehand, so a nested call does not run OnCreate twice.
  HandlerScope scope(this);
  try {
    if (OnCreate) OnCreate(this);
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
}

void TCustomForm::BeforeDestruction() {
  if (destroying()) return;
  TWinControl::BeforeDestruction();
  try {
    if (OnDestroy) OnDestroy(this);
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
}

void TCustomForm::SetVisible(bool visible) {
  if (visible == Visible()) {
    if (visible) notify_peer(PeerChange::Order);
    return;
  }
  if (visible) {
    if (release_pending_ || destroying()) return;
    DoShow();  // before the window shows, as the handlers expect
    if (release_pending_ || destroying()) return;
    place_on_screen();
    TWinControl::SetVisible(true);
    create_peer_tree();
    notify_peer(PeerChange::Order);
  } else {
    DoHide();
    TWinControl::SetVisible(false);
  }
}

void TCustomForm::Show() { SetVisible(true); }

void TCustomForm::place_on_screen() {
  if (placed_) return;
  placed_ = true;
  if (position_ == TPosition::poScreenCenter) {
    SetBounds((Screen().Width - Width()) / 2, (Screen().Height - Height()) / 2, Width(), Height());
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
  if (modal_) {
    // Sets the result and nothing more; the loop in ShowModal sees it after the current message
    // and asks OnClose through CloseModal.
    modal_result_ = mrCancel;
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  switch (action) {
    case TCloseAction::caNone: return;
    case TCloseAction::caHide: Hide(); break;
    case TCloseAction::caMinimize: SetWindowState(TWindowState::wsMinimized); break;
    case TCloseAction::caFree: Release(); break;
  }
  // The form still exists here even after caFree, since Release posts a message instead of
  // destroying. caNone has already returned, so a refused close does not end the application.
  if (Application->MainForm() == this) Application->Terminate();
}

void TCustomForm::CloseModal() {
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  // Clearing the result is how OnClose refuses: ShowModal's loop tests for mrNone and keeps
  // running.
  if (action == TCloseAction::caNone) modal_result_ = mrNone;
  if (action == TCloseAction::caFree) Release();
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) throw EInvalidOperation("Kann ein sichtbares Fenster nicht modal machen");
  // The other windows take no input while the modal form is up.
  std::vector<TRef<TCustomForm>> disabled;
  for (TCustomForm* f : all_forms()) {
    // Recording just the forms that were enabled makes nesting work. If modal A has disabled the
    // main form and then opens modal B, B records A alone, and closing B leaves the main form
    // disabled until A closes.
    if (f != this && f->Enabled()) {
      disabled.emplace_back(f);
      f->SetEnabled(false);
    }
  }
  modal_ = true;
  modal_result_ = mrNone;
  auto restore = [&] {
    modal_ = false;
    for (auto& f : disabled) {
      // A form may have been freed while the loop ran, so each reference is tested before use.
      if (TCustomForm* form = f.get()) form->SetEnabled(true);
    }
  };
  try {
    // Keeps the form alive for the whole loop: a Free or Release from a handler waits until this
    // scope ends, so the members read below stay valid.
    HandlerScope scope(this);
    Show();
    while (modal_result_ == mrNone) {
      Application->HandleMessage();
      // Termination ends the loop without CloseModal, so OnClose is not asked and cannot refuse.
      if (Application->Terminated()) {
        modal_result_ = mrCancel;
      } else if (modal_result_ != mrNone) {
        CloseModal();
      }
    }
    TWinControl::SetVisible(false);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return modal_result_;
}

void TCustomForm::Free() {
  // Destroying the form now would pull it from under the handler that is still running. The
  // pending flag makes LeaveHandler post the release later; repeated calls change nothing.
  if (handler_depth_ > 0) {
    if (!release_pending_) {
      release_pending_ = true;
      TWinControl::SetVisible(false);
    }
    return;
  }
  TWinControl::Free();
}

// Unlike Free, this goes through the queue even when no handler runs, so the caller can still use
// the form until CM_RELEASE is dispatched.
void TCustomForm::Release() {
  release_pending_ = true;
  TWinControl::SetVisible(false);
  if (handler_depth_ == 0) PostMessage(Handle(), CM_RELEASE, 0, 0);
}

void TCustomForm::leave_handler() {
  if (--handler_depth_ == 0 && release_pending_) PostMessage(Handle(), CM_RELEASE, 0, 0);
}

TPoint TCustomForm::client_origin() const {
  switch (border_style_) {
    case TBorderStyle::bsNone: return {0, 0};
    case TBorderStyle::bsSizeable: return {kSizeableBorder, kCaptionHeight + kSizeableBorder};
    case TBorderStyle::bsSingle:
    case TBorderStyle::bsDialog: return {kFixedBorder, kCaptionHeight + kFixedBorder};
  }
  return {0, 0};
}

TPoint TCustomForm::frame_size() const {
  // The border goes round all four sides; the caption sits under the top one.
  const TPoint origin = client_origin();
  const int border = origin.x;
  return {2 * border, origin.y + border};
}

TRect TCustomForm::ClientRect() const {
  const TPoint f = frame_size();
  return {0, 0, std::max(0, Width() - f.x), std::max(0, Height() - f.y)};
}

void TCustomForm::SetClientWidth(int w) { SetWidth(w + frame_size().x); }
void TCustomForm::SetClientHeight(int h) { SetHeight(h + frame_size().y); }

void TCustomForm::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  Realign();
  Invalidate();
}

void TCustomForm::SetWindowState(TWindowState s) {
  if (s == window_state_) return;
  window_state_ = s;
  notify_peer(PeerChange::WindowState);
}

void TCustomForm::set_stay_on_top(bool on) {
  if (on == stay_on_top_) return;
  stay_on_top_ = on;
  notify_peer(PeerChange::StayOnTop);
}

TWinControl* TCustomForm::ActiveControl() const { return active_control_.get(); }

void TCustomForm::SetActiveControl(TWinControl* control) {
  TWinControl* old = active_control_.get();
  if (old == control) return;
  active_control_ = control;
  if (old != nullptr && old->OnExit) old->OnExit(old);
  if (control != nullptr) {
    if (control->OnEnter) control->OnEnter(control);
  }
  notify_peer(PeerChange::Focus);
}

TSystemMenu& TCustomForm::system_menu() {
  if (!system_menu_) system_menu_ = std::make_unique<TSystemMenu>(*this);
  return *system_menu_;
}

void TCustomForm::register_method(const std::string& name, TNotifyEvent handler) {
  methods_[name] = std::move(handler);
}

TNotifyEvent TCustomForm::find_method(const std::string& name) const {
  const auto it = methods_.find(name);
  return it == methods_.end() ? TNotifyEvent{} : it->second;
}

void TCustomForm::dialog_key(unsigned key) {
  TButton* button = nullptr;
  if (key == VK_RETURN) button = find_control<TButton>(this, [](TButton* b) { return b->Default(); });
  if (key == VK_ESCAPE) button = find_control<TButton>(this, [](TButton* b) { return b->Cancel(); });
  if (button != nullptr) button->Click();
}

bool TCustomForm::dialog_char(char letter) {
  const char wanted = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  TControl* hit = nullptr;
  std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
    for (TControl* c : parent->control_list()) {
      if (hit != nullptr || !c->Visible() || !c->Enabled()) continue;
      if (accelerator_of(c->Caption()) == wanted && (c->is<TButton>() || c->is<TCheckBox>() || c->is<TRadioButton>() ||
                                                    c->is<TSpeedButton>())) {
        hit = c;
      } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
        walk(w);
      }
    }
  };
  walk(this);
  if (hit == nullptr) return false;
  if (auto* w = dynamic_cast<TWinControl*>(hit)) w->SetFocus();
  hit->user_click();
  return true;
}

TPoint TCustomForm::constrain_size(int width, int height) {
  MINMAXINFO info{};
  info.ptMaxSize = {Screen().Width + kMaximizedMargin, Screen().Height + kMaximizedMargin};
  info.ptMinTrackSize = kMinTrackSize;
  info.ptMaxTrackSize = {Screen().Width + kMaxTrackMargin, Screen().Height + kMaxTrackMargin};
  Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return {std::clamp(width, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x)),
          std::clamp(height, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y))};
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
  const TPoint size = constrain_size(width, height);
  TWinControl::SetBounds(left, top, size.x, size.y);
}

void TCustomForm::handle_exception(std::exception_ptr error) { Application->HandleException(error); }

void TCustomForm::DefaultHandler(TMessage& message) {
  if (message.Msg != WM_SYSCOMMAND) return;
  // Windows uses the low four bits of a WM_SYSCOMMAND parameter internally, so they are masked off
  // before comparing.
  switch (message.WParam & 0xFFF0) {
    case SC_CLOSE: Close(); break;
    case SC_MINIMIZE: SetWindowState(TWindowState::wsMinimized); break;
    case SC_MAXIMIZE: SetWindowState(TWindowState::wsMaximized); break;
    case SC_RESTORE: SetWindowState(TWindowState::wsNormal); break;
    default: break;
  }
}

TCustomForm* GetParentForm(const TControl* control) { return dynamic_cast<TCustomForm*>(form_site_of(control)); }

// --- TApplication ---

TApplication::TApplication() : TComponent(nullptr) {}

TApplication* const Application = new TApplication();

TCustomForm* find_form(HWND handle) {
  auto* form = dynamic_cast<TCustomForm*>(detail::FindWindow(handle));
  return form != nullptr && !form->release_pending() && !form->destroying() ? form : nullptr;
}

void TApplication::dispatch(const TMsg& msg) {
  TWinControl* target = detail::FindWindow(msg.hwnd);
  if (target == nullptr) return;  // the window is gone: the message is dropped
  TCustomForm* form = GetParentForm(target);
  if (msg.message == CM_RELEASE) {
    // Still inside one of its handlers: leave_handler posts the release again.
    if (form == target && form->release_pending() && !form->in_handler()) TComponent::Destroy(form);
    return;
  }
  if (form != nullptr && form->release_pending()) return;
  HandlerScope scope(target);
  try {
    target->Perform(msg.message, msg.wParam, msg.lParam);
  } catch (...) {
    HandleException(std::current_exception());
  }
}

bool TApplication::dispatch_pending() {
  TMsg msg;
  if (!detail::TakeMessage(msg)) return false;
  dispatch(msg);
  return true;
}

void TApplication::HandleMessage() {
  WidgetSet* ws = current_widget_set();
  if (ws != nullptr) ws->pump_events(false);
  if (dispatch_pending()) return;
  if (OnIdle) {
    try {
      OnIdle(this);
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  if (ws != nullptr) {
    ws->pump_events(true);
  } else {
    detail::WaitForMessage();
  }
  dispatch_pending();
}

void TApplication::ProcessMessages() {
  WidgetSet* ws = current_widget_set();
  if (ws != nullptr) ws->pump_events(false);
  while (dispatch_pending()) {
  }
}

void TApplication::Terminate() { terminated_ = true; }

void TApplication::HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    // The silent abort: a quiet cancellation.
  } catch (const std::exception& e) {
    if (OnException) {
      OnException(e);
    } else {
      ShowException(e.what());
    }
  } catch (...) {
    ShowException("Unbekannter Fehler");
  }
}

void TApplication::ShowException(const std::string& message) {
  MessageBoxA(0, message, title_, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
  const TCustomForm* main = MainForm();
  return MessageBoxA(main != nullptr ? const_cast<TCustomForm*>(main)->Handle() : 0, text, caption, flags);
}

void TApplication::set_active(bool active) {
  if (active == active_) return;
  active_ = active;
  try {
    const TNotifyEvent& e = active ? OnActivate : OnDeactivate;
    if (e) e(this);
  } catch (...) {
    HandleException(std::current_exception());
  }
}

}  // namespace vcl
