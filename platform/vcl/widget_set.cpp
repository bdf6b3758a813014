#include "platform/vcl/widget_set.h"

#include <atomic>

namespace vcl {

namespace {
std::atomic<WidgetSet*> g_widget_set{nullptr};  // read by posting threads
}

WidgetSet* CurrentWidgetSet() { return g_widget_set; }
void SetWidgetSet(WidgetSet* widget_set) { g_widget_set = widget_set; }

}  // namespace vcl
