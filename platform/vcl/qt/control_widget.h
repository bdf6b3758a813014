#pragma once
// The widget of one control and the peer that ties it to the model. State lives in the
// model; the widget draws it and reports input. A peer that goes away detaches its
// widget and leaves its deletion to the event loop, so that a control freed by its own
// handler never deletes the widget whose event is running.
#include <QPointer>
#include <QWidget>

#include "platform/vcl/control.h"
#include "platform/vcl/qt/peer.h"

namespace vcl::qt {

class ControlWidget : public QWidget {
 public:
  ControlWidget(TControl& control, QWidget* parent);
  TControl* control() const { return control_; }
  void detach() { control_ = nullptr; }
  void sync_from_model();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  TControl* control_;
};

class WidgetPeer : public QtPeer {
 public:
  explicit WidgetPeer(QWidget* widget) : widget_(widget) {}
  ~WidgetPeer() override;
  void changed(PeerChange what) override;
  QWidget* widget() const override { return widget_; }

 private:
  QPointer<QWidget> widget_;
};

}  // namespace vcl::qt
