#pragma once
// A status report as the user sees it: the request of one message box, and the report
// that composes it from the status-code table. Both deliverables compile this unit;
// each brings its own ShowMessageBox (the library hands the request to its message-box
// thread, the manager shows the box at once on its own thread).
#include <cstdint>
#include <memory>
#include <string>

#include "shared/status.h"
#include "shared/status_texts.h"

namespace zel44 {

// One box: its composed text and caption (UTF-8, of any length) and its icon style.
struct TMessageBoxRequest {
  std::string text;
  std::string caption;
  std::uint32_t style = 0;
};

// Defined by the deliverable. Shows the box or hands the request over; true when it
// did. The request is the callee's either way: one that is not handed over is released.
bool ShowMessageBox(std::unique_ptr<TMessageBoxRequest> request);

// Reports a status code: composes the box of the code's row with the context and shows
// it. False for 1, 0 and -50 (nothing to show), when no memory is left for the request,
// and when the box was neither shown nor handed over.
bool ReportError(const ReportContext& context, Status code);

}  // namespace zel44
