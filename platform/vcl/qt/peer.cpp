/*
 * Reaches a control's widget through its peer and keeps one program-wide count of running
 * handlers.
 */
#include "platform/vcl/qt/peer.h"

namespace vcl::qt {

QWidget* widget_of(const TControl& control) {
  const auto* peer = dynamic_cast<const QtPeer*>(control.peer());
  return peer == nullptr ? nullptr : peer->widget();
}

int& handler_depth() {
  static int depth = 0;
  return depth;
}

}  // namespace vcl::qt
