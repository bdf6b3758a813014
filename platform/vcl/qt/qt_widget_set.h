#pragma once
// The Qt 6 widget set. Create it once, on the UI thread, after the QApplication; it
// installs itself as the window system of the form classes (peers, event pump, message
// boxes, tray icon) and removes itself when destroyed.
#include <memory>

#include "platform/vcl/qt/peer.h"
#include "platform/vcl/widget_set.h"

class QWidget;
class QAbstractEventDispatcher;

namespace vcl::qt {

class QtTray;
class QtMessageBoxes;

class QtWidgetSet : public vcl::WidgetSet {
 public:
  QtWidgetSet();
  ~QtWidgetSet() override;
  QtWidgetSet(const QtWidgetSet&) = delete;
  QtWidgetSet& operator=(const QtWidgetSet&) = delete;

  std::unique_ptr<ControlPeer> create_peer(TControl& control) override;
  void pump_events(bool wait) override;
  void wake() override;
  void popup_system_menu(TCustomForm& form, TPoint at) override;

 private:
  QAbstractEventDispatcher* dispatcher_;
  std::unique_ptr<QtTray> tray_;
  std::unique_ptr<QtMessageBoxes> boxes_;
};

}  // namespace vcl::qt
