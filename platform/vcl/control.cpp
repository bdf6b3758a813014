/*
 * Implements the control tree: properties, user input, messages, alignment and the peers that
 * display it. Setters store a changed value, tell the peer and, where the layout depends on it,
 * ask the parent to realign. User input passes through the user_ methods, which check the enabled
 * state and open a HandlerScope before calling the overridable handlers. Parent and child links
 * change only in attach_child and detach_child, which also create and drop peers.
 */
#include "platform/vcl/control.h"

#include <algorithm>

#include "platform/vcl/message_queue.h"

namespace vcl {

namespace {

// A control counts as enabled only if it and every ancestor are, so disabling a panel blocks input
// to what lies on it.
bool effectively_enabled(const TControl* c) {
  for (; c != nullptr; c = c->Parent()) {
    if (!c->Enabled()) return false;
  }
  return true;
}

}  // namespace

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  // Detaching removes the parent's pointer to this control before its memory goes. It also drops
  // the peer; the reset below serves controls without a parent.
  if (parent_ != nullptr) parent_->detach_child(this);
  peer_.reset();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) parent_->detach_child(this);
  if (parent != nullptr) parent->attach_child(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // Returning on equal bounds spares the peer and OnResize needless calls when a realignment puts
  // a control where it already is.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  notify_peer(PeerChange::Bounds);
  if (resized) Resize();
  // An aligned control does not keep bounds of its own choosing: the parent lays out its children
  // again and may correct them.
  if (align_ != TAlign::alNone) request_align();
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  // Needed for a change to alNone as well, since the siblings can then take the space this control
  // gave up.
  request_align();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  notify_peer(PeerChange::Visible);
  // AlignControls skips hidden controls, so the siblings move up to fill the gap or make room
  // again.
  request_align();
}

bool TControl::Showing() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Visible()) return false;
  }
  return true;
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  notify_peer(PeerChange::Enabled);
}

void TControl::SetText(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  Invalidate();
}

void TControl::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  // A colour set explicitly ends the following of the parent's colour.
  parent_color_ = false;
  Invalidate();
}

void TControl::SetFont(const TFont& font) {
  if (font == font_) return;
  font_ = font;
  Invalidate();
}

void TControl::Invalidate() { notify_peer(PeerChange::Appearance); }

void TControl::notify_peer(PeerChange what) {
  if (peer_) peer_->changed(what);
}

void TControl::request_align() {
  if (parent_ != nullptr) parent_->Realign();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::do_click() {
  if (OnClick) OnClick(this);
}

void TControl::do_dbl_click() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::KeyDown(unsigned& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TControl::KeyUp(unsigned& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

// The other user_ methods follow this pattern too. The scope must be open before any handler runs,
// so that the form knows it is inside one and can put off being freed.
void TControl::user_mouse_down(TMouseButton button, TShiftState shift, int x, int y) {
  if (!effectively_enabled(this)) return;
  HandlerScope scope(this);
  MouseDown(button, shift, x, y);
}

void TControl::user_mouse_move(TShiftState shift, int x, int y) {
  if (!effectively_enabled(this)) return;
  HandlerScope scope(this);
  MouseMove(shift, x, y);
}

void TControl::user_mouse_up(TMouseButton button, TShiftState shift, int x, int y) {
  if (!effectively_enabled(this)) return;
  HandlerScope scope(this);
  MouseUp(button, shift, x, y);
}

void TControl::user_click() {
  if (!effectively_enabled(this)) return;
  HandlerScope scope(this);
  user_click_action();
}

void TControl::user_dbl_click() {
  if (!effectively_enabled(this)) return;
  HandlerScope scope(this);
  do_dbl_click();
}

void TControl::user_key_down(unsigned key, TShiftState shift) {
  if (!effectively_enabled(this)) return;
  HandlerScope scope(this);
  KeyDown(key, shift);
  // KeyDown takes the key by reference, so a handler that sets it to 0 keeps Return or Escape from
  // reaching the form.
  if (key == VK_RETURN || key == VK_ESCAPE) {
    if (FormSite* form = form_site_of(this)) form->dialog_key(key);
  }
}

void TControl::user_key_up(unsigned key, TShiftState shift) {
  if (!effectively_enabled(this)) return;
  HandlerScope scope(this);
  KeyUp(key, shift);
}

void TControl::set_message_handler(UINT msg, std::function<void(TMessage&)> handler) {
  message_handlers_[msg] = std::move(handler);
}

LRESULT TControl::Perform(UINT msg, WPARAM wparam, LPARAM lparam) {
  // Result starts at 0, which is what the sender gets for a message that nothing handles.
  TMessage m{msg, wparam, lparam, 0};
  Dispatch(m);
  return m.Result;
}

void TControl::Dispatch(TMessage& message) {
  const auto it = message_handlers_.find(message.Msg);
  if (it != message_handlers_.end()) {
    // Copy: the handler may replace itself.
    const auto handler = it->second;
    handler(message);
  } else {
    DefaultHandler(message);
  }
}

void TControl::DefaultHandler(TMessage& /*message*/) {}

void TControl::create_peer_tree() {
  WidgetSet* ws = current_widget_set();
  if (ws == nullptr) return;
  // The parent's peer is made before those of its children, and an existing peer is kept, so the
  // call can be repeated on a partly built tree.
  if (!peer_) peer_ = ws->create_peer(*this);
  if (auto* win = dynamic_cast<TWinControl*>(this)) {
    for (TControl* child : win->control_list()) child->create_peer_tree();
  }
}

void TControl::destroy_peer_tree() {
  if (auto* win = dynamic_cast<TWinControl*>(this)) {
    // Children go first, the reverse of creation, so no child peer outlives that of its parent.
    for (TControl* child : win->control_list()) child->destroy_peer_tree();
  }
  peer_.reset();
}

// --- TWinControl ---

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // A windowed control takes its child controls with it, whoever owns them.
  while (!windowed_.empty() || !graphic_.empty()) {
    // The lists are read afresh on each round, because the child's destructor takes it out of them
    // through detach_child. That is also what ends the loop.
    TControl* child = !windowed_.empty() ? windowed_.back() : graphic_.back();
    TComponent::Destroy(child);
  }
  if (handle_ != 0) detail::UnregisterWindow(handle_);
}

TControl* TWinControl::Controls(int index) const {
  const auto i = static_cast<std::size_t>(index);
  // Graphic controls come first: with two graphic and three windowed children, index 3 is the
  // second windowed one. An index out of range, negative ones included, makes at() throw
  // std::out_of_range.
  return i < graphic_.size() ? graphic_.at(i) : windowed_.at(i - graphic_.size());
}

std::vector<TControl*> TWinControl::control_list() const {
  // A copy, so callers can attach or detach children while they walk the list.
  std::vector<TControl*> all(graphic_);
  all.insert(all.end(), windowed_.begin(), windowed_.end());
  return all;
}

void TWinControl::RemoveControl(TControl* control) {
  if (control->Parent() == this) control->SetParent(nullptr);
}

void TWinControl::attach_child(TControl* child) {
  (child->is_windowed() ? windowed_ : graphic_).push_back(child);
  child->parent_ = this;
  // The child is already in the list here, so the third windowed child gets tab order 2.
  if (auto* w = dynamic_cast<TWinControl*>(child)) w->tab_order_ = static_cast<int>(windowed_.size()) - 1;
  // Under a parent without a peer the child waits: create_peer_tree on the parent reaches it
  // later.
  if (peer() != nullptr) child->create_peer_tree();
  if (child->Align() != TAlign::alNone) Realign();
}

void TWinControl::detach_child(TControl* child) {
  child->destroy_peer_tree();
  // Both lists: a child being destroyed no longer knows which kind it was.
  windowed_.erase(std::remove(windowed_.begin(), windowed_.end(), child), windowed_.end());
  graphic_.erase(std::remove(graphic_.begin(), graphic_.end(), child), graphic_.end());
  child->parent_ = nullptr;
  // A parent being destroyed skips the layout, as its remaining children are about to go as well.
  if (!destroying()) Realign();
}

HWND TWinControl::Handle() {
  // The window is registered on first request, so controls whose handle nobody asks for never
  // enter the window table.
  if (handle_ == 0) handle_ = detail::RegisterWindow(this);
  return handle_;
}

void TWinControl::SetFocus() {
  if (FormSite* form = form_site_of(this)) form->SetActiveControl(this);
}

bool TWinControl::Focused() const {
  const FormSite* form = form_site_of(this);
  return form != nullptr && form->ActiveControl() == this;
}

bool TWinControl::CanFocus() const { return Showing() && effectively_enabled(this); }

void TWinControl::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != Width() || height != Height();
  TControl::SetBounds(left, top, width, height);
  // Comes after the base call, so the children are laid out in the new size.
  if (resized) Realign();
}

void TWinControl::Realign() {
  // Moving an aligned child makes it ask its parent to realign, which leads back here. The depth
  // count stops that from recursing.
  if (align_depth_ > 0 || destroying()) return;
  ++align_depth_;
  AlignControls();
  --align_depth_;
}

// Each aligned child cuts its strip off the remaining rectangle, in the order top, bottom, left,
// right, client. In an area of 100 by 80, a top child 20 high, a bottom one 10 high and a left one
// 30 wide leave the client child 70 by 50 at (30, 20).
void TWinControl::AlignControls() {
  TRect r = align_rect();
  auto take = [&](TAlign a) {
    std::vector<TControl*> list;
    for (TControl* c : control_list()) {
      if (c->Align() == a && c->Visible()) list.push_back(c);
    }
    // Sorting by current position keeps the visual order of controls sharing an edge. Bottom and
    // right sort downwards because they stack inwards from the far edge; ties stay in list order.
    std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
      switch (a) {
        case TAlign::alTop: return x->Top() < y->Top();
        case TAlign::alBottom: return x->Top() > y->Top();
        case TAlign::alLeft: return x->Left() < y->Left();
        case TAlign::alRight: return x->Left() > y->Left();
        default: return false;
      }
    });
    return list;
  };
  for (TControl* c : take(TAlign::alTop)) {
    c->SetBounds(r.left, r.top, r.Width(), c->Height());
    // The height is read back from the control, so a SetBounds override that changes it is
    // respected.
    r.top += c->Height();
  }
  for (TControl* c : take(TAlign::alBottom)) {
    c->SetBounds(r.left, r.bottom - c->Height(), r.Width(), c->Height());
    r.bottom -= c->Height();
  }
  for (TControl* c : take(TAlign::alLeft)) {
    c->SetBounds(r.left, r.top, c->Width(), r.Height());
    r.left += c->Width();
  }
  for (TControl* c : take(TAlign::alRight)) {
    c->SetBounds(r.right - c->Width(), r.top, c->Width(), r.Height());
    r.right -= c->Width();
  }
  for (TControl* c : take(TAlign::alClient)) {
    // Client children do not reduce the rectangle, so several of them overlap. The clamp keeps
    // their size from going negative when the strips use up more than there is.
    c->SetBounds(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
  }
}

namespace {

// Returns the control itself if it has no parent, and null for null.
TControl* top_of(const TControl* control) {
  const TControl* top = control;
  while (top != nullptr && top->Parent() != nullptr) top = top->Parent();
  return const_cast<TControl*>(top);
}

}  // namespace

// Null when the topmost control is not a form, for instance while a panel has not been placed on
// one.
FormSite* form_site_of(const TControl* control) { return dynamic_cast<FormSite*>(top_of(control)); }

// --- HandlerScope ---

HandlerScope::HandlerScope(TControl* control) {
  TControl* top = top_of(control);
  site_ = dynamic_cast<FormSite*>(top);
  // Without a form, form_ is not set and the destructor has nothing to undo.
  if (site_ == nullptr) return;
  form_ = top;
  site_->enter_handler();
}

HandlerScope::~HandlerScope() {
  // Balances enter_handler, also when a handler leaves by an exception.
  if (form_) site_->leave_handler();
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The handler runs before this returns. An unknown window gives 0, the same as an unhandled
  // message.
  TWinControl* target = detail::FindWindow(window);
  return target == nullptr ? 0 : target->Perform(message, wparam, lparam);
}

}  // namespace vcl
