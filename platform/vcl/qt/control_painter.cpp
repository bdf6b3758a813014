#include "platform/vcl/qt/control_painter.h"

#include <QPainterPath>

#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace vcl::qt {

namespace {

const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(64, 64, 64);
const QColor kSelection(0, 0, 128);

// A 3-D edge: light top-left and dark bottom-right when raised, the reverse when lowered.
void edge(QPainter& p, QRect r, bool raised, int width = 1) {
  // Each turn draws one ring and moves a pixel inwards. The second colour is drawn last, so it
  // also covers the top-right and bottom-left corners.
  for (int i = 0; i < width; ++i) {
    p.setPen(raised ? kHighlight : kShadow);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(raised ? kShadow : kHighlight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
  }
}

int text_flags(TAlignment a) {
  switch (a) {
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

void caption(QPainter& p, const TControl& c, const QRect& r, int flags) {
  p.setFont(to_qfont(c.Font()));
  p.setPen(c.Enabled() ? to_qcolor(c.Font().Color) : kShadow);
  p.drawText(r, flags | Qt::TextShowMnemonic, QString::fromStdString(c.Caption()));
}

void paint_panel(QPainter& p, const TCustomPanel& panel) {
  QRect r(0, 0, panel.Width(), panel.Height());
  p.fillRect(r, to_qcolor(effective_color(panel)));
  if (panel.BorderStyle() == TBorderStyle::bsSingle) {
    p.setPen(QColor(0, 0, 0));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  if (panel.BevelOuter() != TBevelCut::bvNone) {
    edge(p, r, panel.BevelOuter() == TBevelCut::bvRaised, panel.BevelWidth());
    r.adjust(panel.BevelWidth(), panel.BevelWidth(), -panel.BevelWidth(), -panel.BevelWidth());
  }
  r.adjust(panel.BorderWidth(), panel.BorderWidth(), -panel.BorderWidth(), -panel.BorderWidth());
  if (panel.BevelInner() != TBevelCut::bvNone) edge(p, r, panel.BevelInner() == TBevelCut::bvRaised, panel.BevelWidth());
  if (!panel.Caption().empty()) caption(p, panel, QRect(0, 0, panel.Width(), panel.Height()), Qt::AlignCenter);
}

void paint_label(QPainter& p, const TLabel& label) {
  const QRect r(0, 0, label.Width(), label.Height());
  if (!label.Transparent()) p.fillRect(r, to_qcolor(effective_color(label)));
  caption(p, label, r, text_flags(label.Alignment()) | Qt::AlignTop | (label.WordWrap() ? Qt::TextWordWrap : 0));
}

void paint_shape(QPainter& p, const TShape& shape) {
  const QRect r(0, 0, shape.Width() - 1, shape.Height() - 1);
  p.setPen(QPen(to_qcolor(shape.Pen().Color), shape.Pen().Width));
  p.setBrush(shape.Brush().Clear ? Qt::NoBrush : QBrush(to_qcolor(shape.Brush().Color)));
  switch (shape.Shape()) {
    case TShapeType::stEllipse:
    case TShapeType::stCircle: p.drawEllipse(r); break;
    case TShapeType::stRoundRect: p.drawRoundedRect(r, 3, 3); break;
    default: p.drawRect(r); break;
  }
}

void paint_bevel(QPainter& p, const TBevel& bevel) {
  const bool raised = bevel.Style() == TBevelStyle::bsRaised;
  // The line shapes are two rows, one in each colour: shadow above highlight looks like a groove,
  // the reverse like a ridge.
  const QColor first = raised ? kHighlight : kShadow;
  const QColor second = raised ? kShadow : kHighlight;
  const int w = bevel.Width();
  const int h = bevel.Height();
  switch (bevel.Shape()) {
    case TBevelShape::bsTopLine:
      p.setPen(first);
      p.drawLine(0, 0, w - 1, 0);
      p.setPen(second);
      p.drawLine(0, 1, w - 1, 1);
      break;
    case TBevelShape::bsBottomLine:
      p.setPen(first);
      // The last two rows of the control: for a height of 20, rows 18 and 19.
      p.drawLine(0, h - 2, w - 1, h - 2);
      p.setPen(second);
      p.drawLine(0, h - 1, w - 1, h - 1);
      break;
    // A spacer takes up room but draws nothing.
    case TBevelShape::bsSpacer: break;
    default: edge(p, QRect(0, 0, w, h), raised); break;
  }
}

void paint_button_face(QPainter& p, const QRect& r, bool down, bool flat) {
  p.fillRect(r, to_qcolor(clBtnFace));
  if (flat && !down) return;
  const QRect e = r;
  if (down) {
    edge(p, e, false);
    edge(p, e.adjusted(1, 1, -1, -1), false);
  } else {
    p.setPen(kHighlight);
    p.drawLine(e.topLeft(), e.topRight());
    p.drawLine(e.topLeft(), e.bottomLeft());
    p.setPen(kDarkShadow);
    p.drawLine(e.bottomLeft(), e.bottomRight());
    p.drawLine(e.topRight(), e.bottomRight());
    p.setPen(kShadow);
    p.drawLine(e.left() + 1, e.bottom() - 1, e.right() - 1, e.bottom() - 1);
    p.drawLine(e.right() - 1, e.top() + 1, e.right() - 1, e.bottom() - 1);
  }
}

void paint_button(QPainter& p, const TButton& b, bool focused) {
  QRect r(0, 0, b.Width(), b.Height());
  if (b.Default() || focused) {
    p.setPen(QColor(0, 0, 0));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The black frame takes one pixel, so the face must shrink or it would paint over the frame.
    r.adjust(1, 1, -1, -1);
  }
  paint_button_face(p, r, false, false);
  caption(p, b, r, Qt::AlignCenter);
}

void paint_speed_button(QPainter& p, const TSpeedButton& b) {
  const QRect r(0, 0, b.Width(), b.Height());
  const bool down = b.Down() || b.pressed();
  paint_button_face(p, r, down, b.Flat());
  if (b.Down()) p.fillRect(r.adjusted(2, 2, -2, -2), QColor(236, 236, 236));
  caption(p, b, r.translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter);
}

void paint_check_mark_box(QPainter& p, const TControl& c, bool checked, bool round) {
  p.fillRect(QRect(0, 0, c.Width(), c.Height()), to_qcolor(effective_color(c)));
  const int top = (c.Height() - 13) / 2;
  const QRect box(0, top, 12, 12);
  p.setRenderHint(QPainter::Antialiasing, round);
  if (round) {
    p.setPen(kShadow);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(box);
    if (checked) {
      p.setBrush(QColor(0, 0, 0));
      p.drawEllipse(box.adjusted(4, 4, -4, -4));
    }
  } else {
    p.fillRect(box.adjusted(1, 1, 0, 0), c.Enabled() ? QColor(255, 255, 255) : to_qcolor(clBtnFace));
    edge(p, box, false);
    if (checked) {
      p.setPen(QPen(QColor(0, 0, 0), 2));
      p.drawLine(box.left() + 3, box.top() + 6, box.left() + 5, box.top() + 9);
      p.drawLine(box.left() + 5, box.top() + 9, box.left() + 9, box.top() + 3);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  caption(p, c, QRect(16, 0, c.Width() - 16, c.Height()), Qt::AlignLeft | Qt::AlignVCenter);
}

void paint_group_box(QPainter& p, const TGroupBox& g) {
  p.fillRect(QRect(0, 0, g.Width(), g.Height()), to_qcolor(effective_color(g)));
  const QRect frame(0, 7, g.Width() - 2, g.Height() - 9);
  p.setPen(kShadow);
  p.drawRect(frame);
  p.setPen(kHighlight);
  p.drawRect(frame.translated(1, 1));
  if (g.Caption().empty()) return;
  p.setFont(to_qfont(g.Font()));
  const QString text = QString::fromStdString(g.Caption()).remove('&');
  const int w = p.fontMetrics().horizontalAdvance(text) + 4;
  p.fillRect(QRect(6, 0, w, TGroupBox::kCaptionBand), to_qcolor(effective_color(g)));
  caption(p, g, QRect(8, 0, w, TGroupBox::kCaptionBand), Qt::AlignLeft | Qt::AlignVCenter);
}

void sunken_field(QPainter& p, const TControl& c) {
  const QRect r(0, 0, c.Width(), c.Height());
  p.fillRect(r, c.Enabled() ? to_qcolor(c.Color()) : to_qcolor(clBtnFace));
  edge(p, r, false);
  p.setPen(kDarkShadow);
  p.drawLine(1, 1, c.Width() - 3, 1);
  p.drawLine(1, 1, 1, c.Height() - 3);
}

void paint_edit(QPainter& p, const TCustomEdit& e, bool focused) {
  sunken_field(p, e);
  p.setFont(to_qfont(e.Font()));
  p.setPen(to_qcolor(e.Font().Color));
  const QRect text(4, 2, e.Width() - 8, e.Height() - 4);
  const QString s = QString::fromStdString(e.Text());
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, s);
  if (focused) {
    const int x = 4 + p.fontMetrics().horizontalAdvance(s);
    p.drawLine(x, 4, x, e.Height() - 5);
  }
}

void paint_list_box(QPainter& p, const TListBox& l) {
  sunken_field(p, l);
  p.setFont(to_qfont(l.Font()));
  for (int i = 0; i < l.Items().Count(); ++i) {
    const QRect row(2, 2 + i * TListBox::kItemHeight, l.Width() - 4, TListBox::kItemHeight);
    if (row.top() > l.Height()) break;
    const bool selected = i == l.ItemIndex();
    if (selected) p.fillRect(row, kSelection);
    p.setPen(selected ? QColor(255, 255, 255) : to_qcolor(l.Font().Color));
    p.drawText(row.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(l.Items()[i]));
  }
}

void paint_combo_box(QPainter& p, TComboBox& c) {
  sunken_field(p, c);
  const QRect arrow(c.Width() - 18, 2, 16, c.Height() - 4);
  paint_button_face(p, arrow, false, false);
  p.setPen(QColor(0, 0, 0));
  p.setBrush(QColor(0, 0, 0));
  const QPoint m = arrow.center();
  const QPoint tri[] = {{m.x() - 3, m.y() - 1}, {m.x() + 3, m.y() - 1}, {m.x(), m.y() + 2}};
  p.drawPolygon(tri, 3);
  if (c.ItemIndex() >= 0) {
    p.setFont(to_qfont(c.Font()));
    p.drawText(QRect(4, 2, c.Width() - 24, c.Height() - 4), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(c.Items()[c.ItemIndex()]));
  }
}

void paint_scroll_box(QPainter& p, const TScrollBox& s) {
  p.fillRect(QRect(0, 0, s.Width(), s.Height()), to_qcolor(effective_color(s)));
  if (!s.horz_bar_shown()) return;
  const int h = TScrollBox::kScrollBarHeight;
  const QRect bar(0, s.Height() - h, s.Width(), h);
  p.fillRect(bar, QColor(232, 232, 232));
  const int range = s.horz_range();
  const int thumb_w = std::max(h, s.Width() * s.Width() / std::max(1, range));
  const int thumb_x = (s.Width() - thumb_w) * s.horz_position() / std::max(1, range - s.Width());
  paint_button_face(p, QRect(thumb_x, bar.top(), thumb_w, h), false, false);
}

void paint_track_bar(QPainter& p, const TTrackBar& t) {
  p.fillRect(QRect(0, 0, t.Width(), t.Height()), to_qcolor(effective_color(t)));
  const int y = t.Height() / 2;
  edge(p, QRect(8, y - 2, t.Width() - 17, 4), false);
  const int span = std::max(1, t.Max() - t.Min());
  const int x = 8 + (t.Width() - 27) * (t.Position() - t.Min()) / span;
  paint_button_face(p, QRect(x, y - 10, 11, 20), false, false);
}

}  // namespace

QColor to_qcolor(TColor c) { return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)); }

QFont to_qfont(const TFont& f) {
  // The symbol font of the original platform has no counterpart here; its one use (the
  // infinity sign) is drawn with the ordinary font.
  QFont font(QString::fromStdString(f.Name == "Symbol" ? std::string("Sans Serif") : f.Name));
  font.setPointSize(f.Size);
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  return font;
}

TColor effective_color(const TControl& c) {
  const TControl* from = &c;
  while (from->ParentColor() && from->Parent() != nullptr) from = from->Parent();
  return from->Color();
}

void paint_control(QPainter& p, const TControl& c, bool focused) {
  auto& control = const_cast<TControl&>(c);
  if (auto* x = dynamic_cast<TCustomPanel*>(&control)) return paint_panel(p, *x);
  if (auto* x = dynamic_cast<TLabel*>(&control)) return paint_label(p, *x);
  if (auto* x = dynamic_cast<TShape*>(&control)) return paint_shape(p, *x);
  if (auto* x = dynamic_cast<TBevel*>(&control)) return paint_bevel(p, *x);
  if (auto* x = dynamic_cast<TButton*>(&control)) return paint_button(p, *x, focused);
  if (auto* x = dynamic_cast<TSpeedButton*>(&control)) return paint_speed_button(p, *x);
  if (auto* x = dynamic_cast<TCheckBox*>(&control)) return paint_check_mark_box(p, *x, x->Checked(), false);
  if (auto* x = dynamic_cast<TRadioButton*>(&control)) return paint_check_mark_box(p, *x, x->Checked(), true);
  if (auto* x = dynamic_cast<TGroupBox*>(&control)) return paint_group_box(p, *x);
  if (auto* x = dynamic_cast<TCustomEdit*>(&control)) return paint_edit(p, *x, focused);
  if (auto* x = dynamic_cast<TListBox*>(&control)) return paint_list_box(p, *x);
  if (auto* x = dynamic_cast<TComboBox*>(&control)) return paint_combo_box(p, *x);
  if (auto* x = dynamic_cast<TScrollBox*>(&control)) return paint_scroll_box(p, *x);
  if (auto* x = dynamic_cast<TTrackBar*>(&control)) return paint_track_bar(p, *x);
  if (control.is_windowed()) p.fillRect(QRect(0, 0, c.Width(), c.Height()), to_qcolor(effective_color(c)));
}

}  // namespace vcl::qt
