#include "platform/vcl/qt/control_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/qt/control_painter.h"
#include "platform/vcl/qt/key_map.h"
#include "platform/vcl/stdctrls.h"

namespace vcl::qt {

namespace {

bool takes_focus(const TControl& c) {
  return c.is<TButton>() || c.is<TCheckBox>() || c.is<TRadioButton>() || c.is<TCustomEdit>() || c.is<TListBox>() ||
         c.is<TComboBox>();
}

}  // namespace

ControlWidget::ControlWidget(TControl& control, QWidget* parent) : QWidget(parent), control_(&control) {
  setMouseTracking(true);
  setFocusPolicy(takes_focus(control) ? Qt::ClickFocus : Qt::NoFocus);
  sync_from_model();
}

void ControlWidget::sync_from_model() {
  if (control_ == nullptr) return;
  setGeometry(control_->Left(), control_->Top(), control_->Width(), control_->Height());
  setEnabled(control_->Enabled());
  setVisible(control_->Visible());
  update();
}

void ControlWidget::paintEvent(QPaintEvent*) {
  if (control_ == nullptr) return;
  guarded([&] { control_->Paint(); });
  if (control_ == nullptr) return;
  QPainter painter(this);
  paint_control(painter, *control_, hasFocus());
}

void ControlWidget::mousePressEvent(QMouseEvent* e) {
  if (control_ == nullptr) return;
  const QPoint p = e->position().toPoint();
  guarded([&] {
    control_->user_mouse_down(mouse_button(e->button()), shift_state(e->modifiers(), e->buttons()), p.x(), p.y());
    if (auto* list = dynamic_cast<TListBox*>(control_); list != nullptr && e->button() == Qt::LeftButton) {
      list->user_select_at(p.y());
    }
    // A click on the scroll bar moves one step towards the click.
    if (auto* box = dynamic_cast<TScrollBox*>(control_);
        box != nullptr && box->horz_bar_shown() && p.y() >= box->Height() - TScrollBox::kScrollBarHeight) {
      const int thumb_centre = box->Width() * box->horz_position() / std::max(1, box->horz_range() - box->Width());
      box->set_horz_position(box->horz_position() + (p.x() < thumb_centre ? -1 : 1) * box->horz_increment());
    }
    if (auto* win = dynamic_cast<TWinControl*>(control_); win != nullptr && takes_focus(*win)) win->SetFocus();
  });
}

void ControlWidget::mouseMoveEvent(QMouseEvent* e) {
  if (control_ == nullptr) return;
  const QPoint p = e->position().toPoint();
  guarded([&] { control_->user_mouse_move(shift_state(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (control_ == nullptr) return;
  const QPoint p = e->position().toPoint();
  // Widgets of model objects are deleted later, so this one outlives the handlers.
  QPointer<ControlWidget> self(this);
  guarded([&] {
    control_->user_mouse_up(mouse_button(e->button()), shift_state(e->modifiers(), e->buttons()), p.x(), p.y());
    if (self && control_ != nullptr && e->button() == Qt::LeftButton && rect().contains(p) &&
        !control_->is<TListBox>()) {
      control_->user_click();
    }
  });
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (control_ == nullptr) return;
  if (e->button() == Qt::LeftButton) {
    guarded([&] { control_->user_dbl_click(); });
  }
  mousePressEvent(e);
}

void ControlWidget::keyPressEvent(QKeyEvent* e) {
  if (control_ == nullptr) return;
  if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
    e->ignore();  // Alt+Space belongs to the form: its system menu
    return;
  }
  if ((e->modifiers() & Qt::AltModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
    if (TCustomForm* form = GetParentForm(control_)) {
      const char letter = static_cast<char>('a' + (e->key() - Qt::Key_A));
      guarded([&] { form->dialog_char(letter); });
    }
    return;
  }
  guarded([&] {
    const unsigned vk = virtual_key(e->key());
    if (vk != 0) control_->user_key_down(vk, shift_state(e->modifiers(), Qt::NoButton));
    if (auto* edit = dynamic_cast<TCustomEdit*>(control_)) {
      const QString text = e->text();
      if (!text.isEmpty() && text.at(0).isPrint()) edit->user_type_text(text.toStdString());
    }
  });
}

void ControlWidget::keyReleaseEvent(QKeyEvent* e) {
  if (control_ == nullptr) return;
  const unsigned vk = virtual_key(e->key());
  if (vk == 0) return;
  guarded([&] { control_->user_key_up(vk, shift_state(e->modifiers(), Qt::NoButton)); });
}

void ControlWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (auto* win = dynamic_cast<TWinControl*>(control_)) {
    guarded([&] { win->SetFocus(); });
  }
  update();
}

WidgetPeer::~WidgetPeer() {
  QWidget* widget = widget_.data();
  if (widget == nullptr) return;
  if (auto* w = dynamic_cast<ControlWidget*>(widget)) w->detach();
  widget->hide();
  widget->deleteLater();
}

void WidgetPeer::changed(PeerChange what) {
  auto* w = dynamic_cast<ControlWidget*>(widget_.data());
  if (w == nullptr || w->control() == nullptr) return;
  const TControl& c = *w->control();
  switch (what) {
    case PeerChange::Bounds: w->setGeometry(c.Left(), c.Top(), c.Width(), c.Height()); break;
    case PeerChange::Visible: w->setVisible(c.Visible()); break;
    case PeerChange::Enabled: w->setEnabled(c.Enabled()); break;
    case PeerChange::Order: w->raise(); break;
    case PeerChange::Focus: w->setFocus(); break;
    default: w->update(); break;
  }
}

}  // namespace vcl::qt
