#pragma once
// How this platform draws each control class, from the model's state alone.
#include <QColor>
#include <QPainter>

#include "platform/vcl/control.h"

namespace vcl::qt {

QColor to_qcolor(TColor color);
QFont to_qfont(const TFont& font);
// The colour a control shows: its own, or its parent's when it takes the parent's.
TColor effective_color(const TControl& control);
void paint_control(QPainter& painter, const TControl& control, bool focused);

}  // namespace vcl::qt
