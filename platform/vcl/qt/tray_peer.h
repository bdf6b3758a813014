#pragma once
// The notification-area icon: a QSystemTrayIcon where the desktop has a notification
// area, else a small window of its own showing the icon. Either way a double-click is
// posted to the icon's window as its callback message with WM_LBUTTONDBLCLK.
#include <memory>
#include <vector>

#include "platform/vcl/tray_icon.h"

class QObject;

namespace vcl::qt {

class QtTray : public TrayService {
 public:
  QtTray();
  ~QtTray() override;
  bool add(const NOTIFYICONDATAA& data) override;
  bool modify(const NOTIFYICONDATAA& data) override;
  bool remove(const NOTIFYICONDATAA& data) override;

 private:
  struct Icon;
  std::vector<std::unique_ptr<Icon>> icons_;
  TrayService* previous_;
};

}  // namespace vcl::qt
