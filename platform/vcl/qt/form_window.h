#pragma once
// The top-level window of a form. Its area is the form's client area; the window
// system draws the frame. Closing it closes the form (which may refuse); the system menu
// opens as its context menu and on Alt+Space.
#include <QPointer>
#include <QWidget>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt/peer.h"

namespace vcl::qt {

class FormWindow : public QWidget {
 public:
  explicit FormWindow(TCustomForm& form);
  TCustomForm* form() const { return form_; }
  void detach() { form_ = nullptr; }
  void sync_geometry();
  void sync_state();
  void sync_stay_on_top();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  TCustomForm* form_;
  bool syncing_ = false;  // geometry set from the model, not by the user
};

class FormPeer : public QtPeer {
 public:
  explicit FormPeer(TCustomForm& form);
  ~FormPeer() override;
  void changed(PeerChange what) override;
  QWidget* widget() const override { return window_; }

 private:
  QPointer<FormWindow> window_;
};

}  // namespace vcl::qt
