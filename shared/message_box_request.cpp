#include "shared/message_box_request.h"

#include <new>

namespace zel44 {

bool ReportError(const ReportContext& context, Status code) {
  if (code == STATUS_OK) return false;
  try {
    std::unique_ptr<TMessageBoxRequest> request(new (std::nothrow) TMessageBoxRequest);
    if (!request) return false;
    std::optional<StatusMessage> message = compose_status_message(code, context);
    if (!message) return false;  // 0 and -50 show nothing
    request->text = std::move(message->text);
    request->caption = std::move(message->caption);
    request->style = message->icon;
    return ShowMessageBox(std::move(request));
  } catch (const std::bad_alloc&) {
    // The report runs on a program's thread inside one of its calls: it shows nothing
    // rather than let the failure escape into the program.
    return false;
  }
}

}  // namespace zel44
