#pragma once
// The seam between the model and a window system. The model runs without one (tests);
// the Qt widget set (platform/vcl/qt) installs itself and then gives every shown form
// and its controls a peer that draws them and reports input back to the model.
#include <memory>
#include <string>

#include "platform/vcl/types.h"

namespace vcl {

class TControl;
class TCustomForm;

enum class PeerChange { Bounds, Visible, Enabled, Appearance, Order, StayOnTop, WindowState, Focus };

class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void changed(PeerChange what) = 0;
};

struct MessageBoxRequest {
  HWND owner = 0;
  std::string text;
  std::string caption;
  UINT flags = 0;
};

struct TrayIconRequest;  // tray_icon.h

class WidgetSet {
 public:
  virtual ~WidgetSet() = default;
  virtual std::unique_ptr<ControlPeer> create_peer(TControl& control) = 0;
  // Runs pending window-system events on the UI thread; with wait, blocks until at least
  // one event came or wake was called.
  virtual void pump_events(bool wait) = 0;
  // Thread-safe: ends a pump_events(true) that is waiting.
  virtual void wake() = 0;
  // The system menu of a form opened at a point of the form (client coordinates).
  virtual void popup_system_menu(TCustomForm& form, TPoint at) = 0;
};

WidgetSet* current_widget_set();
void set_widget_set(WidgetSet* widget_set);

}  // namespace vcl
