#include "platform/vcl/qt/icon_painter.h"

#include <QPainter>

#include "platform/vcl/qt/control_painter.h"

namespace vcl::qt {

QPixmap paint_icon_picture(const TIconPicture& picture) {
  QPixmap pixmap(picture.size, picture.size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  for (const TIconShape& shape : picture.shapes) {
    p.setPen(shape.pen ? QPen(to_qcolor(shape.pen_color), shape.pen_width) : QPen(Qt::NoPen));
    p.setBrush(shape.brush ? QBrush(to_qcolor(shape.brush_color)) : QBrush(Qt::NoBrush));
    const QRectF area(shape.left, shape.top, shape.width, shape.height);
    switch (shape.kind) {
      case TIconShape::Kind::Line:
        p.drawLine(QLineF(shape.left, shape.top, shape.left + shape.width, shape.top + shape.height));
        break;
      case TIconShape::Kind::Rectangle:
        p.drawRect(area);
        break;
      case TIconShape::Kind::RoundRect:
        p.drawRoundedRect(area, shape.radius, shape.radius);
        break;
      case TIconShape::Kind::Ellipse:
        p.drawEllipse(area);
        break;
    }
  }
  return pixmap;
}

QIcon to_qicon(HICON icon) {
  const TIconPicture* picture = icon_picture(icon);
  return QIcon(paint_icon_picture(picture != nullptr ? *picture : TIconPicture{}));
}

}  // namespace vcl::qt
