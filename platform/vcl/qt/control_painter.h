#pragma once
// How this platform draws each control class, from the model's state alone.
#include <QColor>
#include <QPainter>

#include "platform/vcl/control.h"

namespace vcl::qt {

QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);
// The colour a control shows: its own, or its parent's when it takes the parent's.
TColor EffectiveColor(const TControl& control);
void PaintControl(QPainter& painter, const TControl& control, bool focused);

}  // namespace vcl::qt
