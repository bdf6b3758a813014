/*
 * Turns message-box requests into blocking QMessageBox dialogs. Constructing the object makes it
 * the current message-box service and installs the platform presenter, keeping both former values;
 * destruction puts them back, so such objects must end in the reverse of the order they began.
 * Show maps flag bits to an icon and buttons, and the pressed button back to a result code.
 */
#include "platform/vcl/qt/message_box_peer.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "platform/vcl/control.h"
#include "platform/vcl/message_queue.h"
#include "platform/vcl/qt/peer.h"

namespace vcl::qt {

QtMessageBoxes::QtMessageBoxes()
    : previous_(SetMessageBoxService(this)), previous_presenter_(Zel44SetMessageBoxPresenter(&PresentPlatformBox)) {}

QtMessageBoxes::~QtMessageBoxes() {
  Zel44SetMessageBoxPresenter(previous_presenter_);
  SetMessageBoxService(previous_);
}

int QtMessageBoxes::Show(const MessageBoxRequest& r) {
  QWidget* owner = nullptr;
  // An owner handle that matches no window, or a control without a widget, leaves the box without
  // a parent.
  if (TWinControl* w = detail::FindWindow(r.owner)) owner = widget_of(*w);
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(r.caption));
  box.setText(QString::fromStdString(r.text));
  switch (r.flags & MB_ICONMASK) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  // The type is a field of several bits, so it is masked and compared whole; any type but these
  // two gets a lone OK.
  const bool yes_no = (r.flags & MB_TYPEMASK) == MB_YESNO;
  const bool ok_cancel = (r.flags & MB_TYPEMASK) == MB_OKCANCEL;
  if (yes_no) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText("&Ja");
    box.button(QMessageBox::No)->setText("&Nein");
  } else if (ok_cancel) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Cancel)->setText("Abbrechen");
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  if ((r.flags & MB_SETFOREGROUND) != 0) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return IDOK;
  }
}

}  // namespace vcl::qt
