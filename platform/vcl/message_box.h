#pragma once
// Message boxes go through a replaceable service, so that tests can see and answer them
// and the Qt widget set can show them. Without a service a box is written to standard
// error and answered with its harmless choice (OK, or No for a question).
#include <string>

#include "platform/vcl/widget_set.h"
#include "platform/win32/include/winuser.h"

namespace vcl {

// The styles and answers are the platform's own (<winuser.h>).
using ::IDCANCEL;
using ::IDNO;
using ::IDOK;
using ::IDYES;
using ::MB_ICONINFORMATION;
using ::MB_ICONMASK;
using ::MB_ICONQUESTION;
using ::MB_ICONSTOP;
using ::MB_ICONWARNING;
using ::MB_OK;
using ::MB_OKCANCEL;
using ::MB_SETFOREGROUND;
using ::MB_TYPEMASK;
using ::MB_YESNO;

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual int Show(const MessageBoxRequest& request) = 0;
};

MessageBoxService* CurrentMessageBoxService();
// Returns the service it replaces.
MessageBoxService* SetMessageBoxService(MessageBoxService* service);

// Shows the box on the calling thread and returns when it has been answered.
int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT flags);

// The platform's message boxes without MB_SERVICE_NOTIFICATION, shown by the current
// service (what the Qt widget set registers with Zel44SetMessageBoxPresenter).
int PresentPlatformBox(HWND owner, const char* text, const char* caption, UINT style);

}  // namespace vcl
