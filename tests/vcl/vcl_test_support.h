#pragma once
// Shared by the tests of the form layer and of the manager: a box service that records
// and answers, a guard that leaves no form or message behind a test, a form that records
// its system commands and one that owns a notification-area icon.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/vcl/message_box.h"
#include "platform/vcl/tray_icon.h"

namespace vcl_test {

class RecordingBoxes : public vcl::MessageBoxService {
 public:
  RecordingBoxes() : previous_(vcl::SetMessageBoxService(this)) {}
  ~RecordingBoxes() override { vcl::SetMessageBoxService(previous_); }
  RecordingBoxes(const RecordingBoxes&) = delete;
  RecordingBoxes& operator=(const RecordingBoxes&) = delete;

  int Show(const vcl::MessageBoxRequest& request) override {
    shown.push_back(request);
    return answer;
  }
  std::vector<vcl::MessageBoxRequest> shown;
  int answer = vcl::IDOK;

 private:
  vcl::MessageBoxService* previous_;
};

// Frees every form the application owns and drops the messages left for them.
class CleanApplication {
 public:
  CleanApplication() { reset(); }
  ~CleanApplication() { reset(); }
  CleanApplication(const CleanApplication&) = delete;
  CleanApplication& operator=(const CleanApplication&) = delete;

 private:
  static void reset() {
    vcl::Application->ProcessMessages();
    vcl::Application->destroy_forms();
    vcl::Application->ProcessMessages();
    vcl::Application->clear_terminated();
    vcl::Application->SetTitle("");
    vcl::Application->OnException = nullptr;
  }
};

// A form that records the system commands it receives, after the inherited handling.
struct CommandForm : vcl::TForm {
  explicit CommandForm(vcl::TComponent* owner) : TForm(owner) {
    set_message_handler(vcl::WM_SYSCOMMAND, [this](vcl::TMessage& m) {
      DefaultHandler(m);
      commands.push_back(static_cast<vcl::UINT>(m.WParam));
    });
  }
  std::vector<vcl::UINT> commands;
};

// A form that keeps the mouse messages its notification-area icon posts to it.
struct TrayOwner : vcl::TForm {
  static constexpr vcl::UINT kCallback = 1126;
  explicit TrayOwner(vcl::TComponent* owner) : TForm(owner) {
    set_message_handler(kCallback, [this](vcl::TMessage& m) { mouse.push_back(static_cast<vcl::UINT>(m.LParam)); });
  }
  // The record of an icon of this form: its callback message, an icon loaded from the
  // resource and the tip.
  vcl::NOTIFYICONDATAA icon_data(const char* resource, const char* tip) {
    vcl::NOTIFYICONDATAA data;
    data.hWnd = Handle();
    data.uFlags = vcl::NIF_MESSAGE | vcl::NIF_ICON | vcl::NIF_TIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = vcl::LoadIconA(0, resource);
    std::snprintf(data.szTip, sizeof data.szTip, "%s", tip);
    return data;
  }
  std::vector<vcl::UINT> mouse;
};

}  // namespace vcl_test
