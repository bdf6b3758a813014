/*
 * Both box functions pack their arguments into a request for the one current service and return
 * its answer. The console service answers at once, without waiting for input.
 */
#include "platform/vcl/message_box.h"

#include <cstdio>

namespace vcl {

namespace {

class ConsoleMessageBox : public MessageBoxService {
 public:
  int Show(const MessageBoxRequest& r) override {
    std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), r.text.c_str());
    return (r.flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  }
};

ConsoleMessageBox g_console;
MessageBoxService* g_service = &g_console;

}  // namespace

MessageBoxService* CurrentMessageBoxService() { return g_service; }

MessageBoxService* SetMessageBoxService(MessageBoxService* service) {
  MessageBoxService* old = g_service;
  // Null brings the console service back, so g_service is never null. The service is not owned
  // here and must outlive its use.
  g_service = service != nullptr ? service : &g_console;
  return old;
}

int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
  return g_service->Show(MessageBoxRequest{owner, text, caption, flags});
}

int PresentPlatformBox(HWND owner, const char* text, const char* caption, UINT style) {
  // A std::string must not be built from a null pointer, so null text becomes empty.
  return g_service->Show(MessageBoxRequest{owner, text == nullptr ? "" : text, caption == nullptr ? "" : caption, style});
}

}  // namespace vcl
