/*
 * Draws the 32 by 32 icon in code, afresh on each call. As it paints on a QPixmap, the GUI
 * application object must exist first.
 */
#include "platform/vcl/qt/mixer_icon.h"

#include <QPainter>
#include <QPixmap>

namespace vcl::qt {

QIcon MixerIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(40, 40, 48));
  p.setPen(QColor(0, 0, 0));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
  // Heights of the knob centres on tracks at x 7, 16 and 25. The first knob, at 18, covers 15.5 to
  // 20.5.
  const int knobs[] = {18, 9, 14};
  for (int i = 0; i < 3; ++i) {
    const int x = 7 + i * 9;
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.drawLine(x, 5, x, 27);
    p.setPen(QColor(0, 0, 0));
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(QRectF(x - 3.5, knobs[i] - 2.5, 7, 5));
  }
  // Drawn last, so that the green dot covers the foot of the third track.
  p.setBrush(QColor(0, 255, 0));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(24, 24, 5, 5));
  return QIcon(pixmap);
}

}  // namespace vcl::qt
