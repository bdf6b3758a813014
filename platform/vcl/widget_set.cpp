#include "platform/vcl/widget_set.h"

#include <atomic>

namespace vcl {

namespace {
std::atomic<WidgetSet*> g_widget_set{nullptr};  // read by posting threads
}

WidgetSet* current_widget_set() { return g_widget_set; }
void set_widget_set(WidgetSet* widget_set) { g_widget_set = widget_set; }

}  // namespace vcl
