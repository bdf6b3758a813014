#include "platform/vcl/form_description.h"

#include <sstream>

#include "platform/vcl/class_registry.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {


bool bind_notify_event(TComponent& component, const std::string& event, TNotifyEvent handler) {
  if (auto* c = dynamic_cast<TControl*>(&component)) {
    if (event == "OnClick") return c->OnClick = handler, true;
    if (event == "OnDblClick") return c->OnDblClick = handler, true;
    if (event == "OnResize") return c->OnResize = handler, true;
    if (event == "OnEnter") return c->OnEnter = handler, true;
    if (event == "OnExit") return c->OnExit = handler, true;
  }
  if (event == "OnChange") {
    if (auto* e = dynamic_cast<TCustomEdit*>(&component)) return e->OnChange = handler, true;
    if (auto* b = dynamic_cast<TComboBox*>(&component)) return b->OnChange = handler, true;
    if (auto* t = dynamic_cast<TTrackBar*>(&component)) return t->OnChange = handler, true;
  }
  if (auto* changer = dynamic_cast<TChangeNotifier*>(&component); changer != nullptr && event == "OnChange") {
    changer->SetOnChange(handler);
    return true;
  }
  return false;
}

void load_form_description(TCustomForm& form, const FormDescription& d) {
  form.set_loading(true);
  form.SetBounds(d.left, d.top, d.width, d.height);
  if (!d.caption.empty()) form.SetCaption(d.caption);
  if (d.props) d.props(form);

  std::vector<TComponent*> created;
  for (const FormRow& row : d.rows) {
    TComponent* c = create_component(row.class_name, &form);
    c->set_loading(true);
    created.push_back(c);
    c->SetName(row.name);
    c->SetTag(row.tag);
    if (auto* control = dynamic_cast<TControl*>(c)) {
      TWinControl* parent = &form;
      if (!row.parent.empty()) {
        parent = dynamic_cast<TWinControl*>(form.FindComponent(row.parent));
        if (parent == nullptr) throw EComponentError("Übergeordnetes Fenster " + row.parent + " fehlt für " + row.name);
      }
      control->SetBounds(row.left, row.top, row.width, row.height);
      if (!row.caption.empty()) control->SetCaption(row.caption);
      control->SetParent(parent);
    }
    if (row.props) row.props(*c);
    std::istringstream events(row.events);
    for (std::string binding; events >> binding;) {
      const auto eq = binding.find('=');
      const std::string event = binding.substr(0, eq);
      const std::string method = eq == std::string::npos ? std::string() : binding.substr(eq + 1);
      TNotifyEvent handler = form.find_method(method);
      if (!handler) throw EComponentError("Methode " + method + " fehlt für " + row.name);
      if (!bind_notify_event(*c, event, handler)) throw EComponentError(row.name + " hat kein Ereignis " + event);
    }
  }
  form.Loaded();
  for (TComponent* c : created) c->Loaded();
}

}  // namespace vcl
