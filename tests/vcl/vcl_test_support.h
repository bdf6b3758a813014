#pragma once
// Shared by the tests of the form layer and of the manager: a box service that records
// and answers, and a guard that leaves no form or message behind a test.
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/vcl/message_box.h"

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

}  // namespace vcl_test
