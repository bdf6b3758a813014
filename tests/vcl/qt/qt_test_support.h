#pragma once
// Helpers of the peer tests: where a control lies in its form's window, and the window's
// picture.
#include <QImage>
#include <QWidget>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt/control_painter.h"
#include "platform/vcl/qt/qt_widget_set.h"

namespace vcl_qt_test {

// The control's top-left corner in its form's client area.
inline QPoint client_pos(const vcl::TControl& c) {
  QPoint p(c.Left(), c.Top());
  for (const vcl::TControl* up = c.Parent(); up != nullptr && up->Parent() != nullptr; up = up->Parent()) {
    p += QPoint(up->Left(), up->Top());
  }
  return p;
}

// Lets the window system catch up, then takes the form's picture.
inline QImage grab(vcl::TCustomForm& form) {
  vcl::Application->ProcessMessages();
  QWidget* window = vcl::qt::widget_of(form);
  return window == nullptr ? QImage() : window->grab().toImage();
}

inline QColor pixel(const QImage& image, QPoint at) { return image.pixelColor(at); }

inline QColor color_of(vcl::TColor c) { return vcl::qt::to_qcolor(c); }

}  // namespace vcl_qt_test
