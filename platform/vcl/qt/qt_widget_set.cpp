/*
 * Connects the form classes to Qt: it makes peers for controls, pumps events and opens form menus.
 * The constructor sets up tray and message boxes first and installs the widget set last, so the
 * form classes cannot reach it half built. A control other than a form needs its parent's widget
 * before it can have its own. Signal handlers here run model code under guarded, which raises the
 * handler depth that pump_events checks before it deletes widgets.
 */
#include "platform/vcl/qt/qt_widget_set.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMenu>
#include <QScreen>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt/control_widget.h"
#include "platform/vcl/qt/form_window.h"
#include "platform/vcl/qt/message_box_peer.h"
#include "platform/vcl/qt/tray_peer.h"
#include "platform/vcl/system_menu.h"

namespace vcl::qt {

QtWidgetSet::QtWidgetSet()
    : dispatcher_(QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())),
      tray_(std::make_unique<QtTray>()),
      boxes_(std::make_unique<QtMessageBoxes>()) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    Screen().Width = screen->geometry().width();
    Screen().Height = screen->geometry().height();
  }
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
    guarded([&] { Application->set_active(state == Qt::ApplicationActive); });
  });
  set_widget_set(this);
}

QtWidgetSet::~QtWidgetSet() {
  // A widget set installed later stays in place.
  if (current_widget_set() == this) set_widget_set(nullptr);
}

std::unique_ptr<ControlPeer> QtWidgetSet::create_peer(TControl& control) {
  if (auto* form = dynamic_cast<TCustomForm*>(&control)) return std::make_unique<FormPeer>(*form);
  QWidget* parent = control.Parent() != nullptr ? widget_of(*control.Parent()) : nullptr;
  if (parent == nullptr) return nullptr;
  auto* widget = new ControlWidget(control, parent);
  // A new widget lies above its siblings; a graphic control goes under the windowed ones,
  // as it is drawn on its parent.
  if (!control.is_windowed()) {
    for (TControl* sibling : control.Parent()->control_list()) {
      QWidget* above = sibling->is_windowed() ? widget_of(*sibling) : nullptr;
      if (above != nullptr) {
        widget->stackUnder(above);
        break;
      }
    }
  }
  return std::make_unique<WidgetPeer>(widget);
}

void QtWidgetSet::pump_events(bool wait) {
  // Widgets of freed controls go here, where no handler of theirs can be running: the
  // event loop that would delete them is ours, and it never runs Qt's own.
  if (handler_depth() == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents();
  // With wait set this blocks while nothing is pending, until an event arrives or wake() is
  // called.
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

// wakeUp is thread-safe, so another thread may end the UI thread's wait.
void QtWidgetSet::wake() { dispatcher_->wakeUp(); }

void QtWidgetSet::popup_system_menu(TCustomForm& form, TPoint at) {
  QWidget* window = widget_of(form);
  if (window == nullptr) return;
  auto* menu = new QMenu(window);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup() returns at once and the choice comes later, so the action keeps a TRef, tested before
  // use, and its own copy of the id, not a reference into the item list.
  TRef<TCustomForm> target(&form);
  for (const TMenuItemInfo& item : form.system_menu().Items()) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.text));
    // Only ticked items are checkable, so the others show no empty box.
    action->setCheckable(item.checked);
    action->setChecked(item.checked);
    action->setEnabled(!item.grayed);
    const UINT id = item.id;
    QObject::connect(action, &QAction::triggered, [target, id] {
      if (TCustomForm* f = target.get()) guarded([&] { f->system_menu().choose(id); });
    });
  }
  menu->popup(window->mapToGlobal(QPoint(at.x, at.y)));
}

}  // namespace vcl::qt
