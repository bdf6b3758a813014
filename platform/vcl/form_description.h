#pragma once
// A form's design as a table: one row per component, in ownership order, with its class,
// name, parent, position, size, tag and caption, further design properties and the
// handlers it binds by name. The table stands where form resources would: while it is
// applied nothing fires, and every component gets Loaded() once all rows are in place.
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"

namespace vcl {

struct FormRow {
  std::string class_name;
  std::string name;    // empty: an unnamed component
  std::string parent;  // empty: the form itself
  int left = 0, top = 0, width = 0, height = 0;
  std::int32_t tag = 0;
  std::string caption;  // also the text of an edit field; empty leaves the default
  std::function<void(TComponent&)> props = {};
  // Handlers bound by name: "OnClick=chkLinkClick OnChange=SliderChange".
  std::string events = {};
};

struct FormDescription {
  std::string caption;
  int left = 0, top = 0, width = 0, height = 0;  // outer size
  std::function<void(TCustomForm&)> props = {};
  std::vector<FormRow> rows;
};

// A class of another layer whose "OnChange" a description can bind.
class TChangeNotifier {
 public:
  virtual ~TChangeNotifier() = default;
  virtual void SetOnChange(TNotifyEvent handler) = 0;
};

// Raises EComponentError for an unknown class, parent, event or handler name.
void load_form_description(TCustomForm& form, const FormDescription& description);

// Binds a notify event of a control by its name; false when the control has none.
bool bind_notify_event(TComponent& component, const std::string& event, TNotifyEvent handler);

// A row's props for one class: props_of<TSlider>([](TSlider& s) { s.SetMax(511); }).
template <class T>
std::function<void(TComponent&)> props_of(std::function<void(T&)> set) {
  return [set](TComponent& c) { set(dynamic_cast<T&>(c)); };
}

}  // namespace vcl
