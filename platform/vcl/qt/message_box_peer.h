#pragma once
// Message boxes as Qt dialogs, shown modally on the UI thread: the form library's own
// boxes and the platform's boxes without MB_SERVICE_NOTIFICATION (its presenter).
#include "platform/vcl/message_box.h"
#include "platform/win32/include/zel44_win32.h"

namespace vcl::qt {

class QtMessageBoxes : public MessageBoxService {
 public:
  QtMessageBoxes();
  ~QtMessageBoxes() override;
  int Show(const MessageBoxRequest& request) override;

 private:
  MessageBoxService* previous_;
  ZEL44_BOX_PRESENTER previous_presenter_;
};

}  // namespace vcl::qt
