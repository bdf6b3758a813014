#include "platform/vcl/qt/form_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include "platform/vcl/qt/control_painter.h"
#include "platform/vcl/qt/icon_painter.h"
#include "platform/vcl/system_menu.h"

namespace vcl::qt {

FormWindow::FormWindow(TCustomForm& form) : QWidget(nullptr), form_(&form) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFocusPolicy(Qt::StrongFocus);
  sync_geometry();
  sync_state();
}

void FormWindow::sync_geometry() {
  if (form_ == nullptr) return;
  syncing_ = true;
  const TPoint frame = form_->frame_size();
  const int w = form_->ClientWidth();
  const int h = form_->ClientHeight();
  // The user may size the window only within the form's limits.
  MINMAXINFO info{};
  info.ptMinTrackSize = {frame.x, frame.y};
  info.ptMaxTrackSize = {Screen().Width + kMaxTrackMargin, Screen().Height + kMaxTrackMargin};
  form_->Perform(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  setMinimumSize(std::max(0, info.ptMinTrackSize.x - frame.x), std::max(0, info.ptMinTrackSize.y - frame.y));
  setMaximumSize(std::max(1, info.ptMaxTrackSize.x - frame.x), std::max(1, info.ptMaxTrackSize.y - frame.y));
  if (form_->BorderStyle() == TBorderStyle::bsDialog || form_->BorderStyle() == TBorderStyle::bsSingle) {
    setFixedSize(w, h);
  }
  // The window system draws the frame: the window is the client area.
  const TPoint origin = form_->client_origin();
  setGeometry(form_->Left() + origin.x, form_->Top() + origin.y, w, h);
  syncing_ = false;
}

void FormWindow::sync_state() {
  if (form_ == nullptr) return;
  setWindowTitle(QString::fromStdString(form_->Caption()));
  if (form_->Icon() != 0) setWindowIcon(to_qicon(form_->Icon()));
  setEnabled(form_->Enabled());
  update();
}

void FormWindow::sync_stay_on_top() {
  if (form_ == nullptr) return;
  const bool on = form_->stay_on_top();
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window on most systems
  if (shown) show();
}

void FormWindow::paintEvent(QPaintEvent*) {
  if (form_ == nullptr) return;
  QPainter painter(this);
  painter.fillRect(rect(), to_qcolor(form_->Color()));
}

void FormWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the model decides, and hides the form when it agrees
  if (form_ == nullptr) return;
  TCustomForm* form = form_;
  guarded([&] { form->system_menu().choose(SC_CLOSE); });
}

void FormWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (form_ == nullptr || current_widget_set() == nullptr) return;
  current_widget_set()->popup_system_menu(*form_, TPoint{event->pos().x(), event->pos().y()});
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  if (form_ != nullptr && event->key() == Qt::Key_Space && (event->modifiers() & Qt::AltModifier)) {
    if (current_widget_set() != nullptr) current_widget_set()->popup_system_menu(*form_, TPoint{0, 0});
    return;
  }
  if (form_ != nullptr && (event->modifiers() & Qt::AltModifier) && event->key() >= Qt::Key_A &&
      event->key() <= Qt::Key_Z) {
    TCustomForm* form = form_;
    const char letter = static_cast<char>('a' + (event->key() - Qt::Key_A));
    guarded([&] {
      HandlerScope scope(form);
      form->dialog_char(letter);
    });
    return;
  }
  if (form_ != nullptr && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Escape)) {
    TCustomForm* form = form_;
    guarded([&] {
      HandlerScope scope(form);
      form->dialog_key(event->key() == Qt::Key_Return ? VK_RETURN : VK_ESCAPE);
    });
    return;
  }
  QWidget::keyPressEvent(event);
}

void FormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (syncing_ || form_ == nullptr || !event->spontaneous()) return;
  const TPoint frame = form_->frame_size();
  TCustomForm* form = form_;
  guarded([&] { form->SetBounds(form->Left(), form->Top(), width() + frame.x, height() + frame.y); });
}

void FormWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (syncing_ || form_ == nullptr || !event->spontaneous()) return;
  const TPoint origin = form_->client_origin();
  TCustomForm* form = form_;
  guarded([&] { form->SetBounds(x() - origin.x, y() - origin.y, form->Width(), form->Height()); });
}

// The window has no Qt parent, so this peer is responsible for its end. The QPointer turns null if
// the window is destroyed earlier.
FormPeer::FormPeer(TCustomForm& form) {
  auto* window = new FormWindow(form);
  window_ = window;
  if (form.Visible()) window->show();
}

FormPeer::~FormPeer() {
  FormWindow* window = window_.data();
  if (window == nullptr) return;
  window->detach();
  window->hide();
  window->deleteLater();
}

void FormPeer::changed(PeerChange what) {
  FormWindow* window = window_.data();
  if (window == nullptr || window->form() == nullptr) return;
  TCustomForm& form = *window->form();
  switch (what) {
    case PeerChange::Bounds: window->sync_geometry(); break;
    case PeerChange::Visible:
      window->sync_geometry();
      window->setVisible(form.Visible());
      break;
    case PeerChange::Enabled:
    case PeerChange::Appearance: window->sync_state(); break;
    case PeerChange::Order:
      if (form.Visible()) {
        window->show();
        // The headless platform has no stacking order to change.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
      }
      break;
    case PeerChange::StayOnTop: window->sync_stay_on_top(); break;
    case PeerChange::WindowState:
      switch (form.WindowState()) {
        case TWindowState::wsNormal: window->setWindowState(Qt::WindowNoState); break;
        case TWindowState::wsMinimized: window->setWindowState(Qt::WindowMinimized); break;
        case TWindowState::wsMaximized: window->setWindowState(Qt::WindowMaximized); break;
      }
      break;
    case PeerChange::Focus:
      if (TWinControl* active = form.ActiveControl(); active != nullptr && active->peer() != nullptr) {
        active->peer()->changed(PeerChange::Focus);
      }
      break;
  }
}

}  // namespace vcl::qt
