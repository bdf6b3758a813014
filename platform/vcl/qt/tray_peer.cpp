/*
 * Keeps one record for each icon, told apart by window handle and id, and shows it in the
 * notification area or, if there is none when it is added, in a small window. The three service
 * calls search that list and return false for a duplicate or an unknown icon. Double-clicks go out
 * through post_tray_mouse with the stored data. The constructor makes this the current tray
 * service and the destructor restores the earlier one.
 */
#include "platform/vcl/qt/tray_peer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/vcl/qt/icon_painter.h"

namespace vcl::qt {

namespace {

// Where no notification area exists: the icon in a small window of its own.
class TrayWindow : public QWidget {
 public:
  explicit TrayWindow(const NOTIFYICONDATAA& icon) : data_(icon), picture_(to_qicon(icon.hIcon)) {
    setWindowFlag(Qt::Tool);
    setFixedSize(40, 40);
    setWindowTitle(QString::fromUtf8(icon.szTip));
    setToolTip(QString::fromUtf8(icon.szTip));
    setWindowIcon(picture_);
  }
  void set_data(const NOTIFYICONDATAA& icon) {
    data_ = icon;
    setToolTip(QString::fromUtf8(icon.szTip));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(216, 216, 216));
    // 32 pixels plus a margin of 4 on both sides fill the fixed 40.
    picture_.paint(&p, QRect(4, 4, 32, 32));
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) post_tray_mouse(data_, WM_LBUTTONDBLCLK);
  }

 private:
  NOTIFYICONDATAA data_;
  QIcon picture_;  // the icon it was added with
};

bool same(const NOTIFYICONDATAA& a, const NOTIFYICONDATAA& b) { return a.hWnd == b.hWnd && a.uID == b.uID; }

}  // namespace

// add sets just one of tray and window, and modify updates whichever exists.
struct QtTray::Icon {
  NOTIFYICONDATAA data;
  std::unique_ptr<QSystemTrayIcon> tray;
  std::unique_ptr<TrayWindow> window;
};

QtTray::QtTray() : previous_(set_tray_service(this)) {}

QtTray::~QtTray() { set_tray_service(previous_ == this ? nullptr : previous_); }

bool QtTray::add(const NOTIFYICONDATAA& data) {
  for (const auto& icon : icons_) {
    if (same(icon->data, data)) return false;
  }
  auto icon = std::make_unique<Icon>();
  icon->data = data;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    icon->tray = std::make_unique<QSystemTrayIcon>(to_qicon(data.hIcon));
    icon->tray->setToolTip(QString::fromUtf8(data.szTip));
    // The record is on the heap, so its address holds when icons_ grows, and modify writes into it
    // in place, so the handler sees current data.
    Icon* raw = icon.get();
    QObject::connect(icon->tray.get(), &QSystemTrayIcon::activated, [raw](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::DoubleClick) post_tray_mouse(raw->data, WM_LBUTTONDBLCLK);
    });
    icon->tray->show();
  } else {
    icon->window = std::make_unique<TrayWindow>(data);
    icon->window->show();
  }
  icons_.push_back(std::move(icon));
  return true;
}

bool QtTray::modify(const NOTIFYICONDATAA& data) {
  for (const auto& icon : icons_) {
    if (!same(icon->data, data)) continue;
    icon->data = data;
    if (icon->tray) icon->tray->setToolTip(QString::fromUtf8(data.szTip));
    if (icon->window) icon->window->set_data(data);
    return true;
  }
  return false;
}

bool QtTray::remove(const NOTIFYICONDATAA& data) {
  for (auto it = icons_.begin(); it != icons_.end(); ++it) {
    if (same((*it)->data, data)) {
      // Destroying the record also destroys its tray icon or window, which takes it off the
      // screen.
      icons_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace vcl::qt
