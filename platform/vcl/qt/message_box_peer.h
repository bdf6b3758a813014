#pragma once
// Message boxes as Qt dialogs, shown modally on the UI thread.
#include "platform/vcl/message_box.h"

namespace vcl::qt {

class QtMessageBoxes : public MessageBoxService {
 public:
  QtMessageBoxes();
  ~QtMessageBoxes() override;
  int Show(const MessageBoxRequest& request) override;

 private:
  MessageBoxService* previous_;
};

}  // namespace vcl::qt
