#pragma once
// What every peer of the Qt widget set has: the widget that shows its control, and the
// guard under which a Qt event runs model code.
#include <exception>

#include "platform/vcl/forms.h"
#include "platform/vcl/widget_set.h"

class QWidget;

namespace vcl::qt {

class QtPeer : public ControlPeer {
 public:
  // The widget that shows the control (the window, for a form); nullptr once it is gone.
  virtual QWidget* widget() const = 0;
};

// The widget that shows a control (its window for a form), or nullptr while the control
// has no peer.
QWidget* widget_of(const TControl& control);

// How many Qt event handlers are running model code right now (UI thread only). While
// one is, no widget may be deleted: it could be the one whose handler runs.
int& handler_depth();

// Runs model code from a Qt event; what escapes goes to the application's exception box.
template <class F>
void guarded(F&& f) {
  ++handler_depth();
  try {
    f();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
  --handler_depth();
}

}  // namespace vcl::qt
