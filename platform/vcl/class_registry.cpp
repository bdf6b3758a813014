/*
 * Maps class names to functions that construct the component, starting with a built-in set that
 * RegisterClass can extend or override. Lookups, additions and creation go through the one map
 * returned by registry().
 */
#include "platform/vcl/class_registry.h"

#include <map>

#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

namespace {

std::map<std::string, ComponentFactory>& registry() {
  // Built on the first call, so a class can be registered even from another file's static
  // initialiser, whatever order those run in.
  static std::map<std::string, ComponentFactory> classes = [] {
    std::map<std::string, ComponentFactory> m;
    // The null pointer argument is never used; it only lets the compiler deduce T. The inner
    // lambda captures nothing and therefore converts to a plain ComponentFactory.
    auto add = [&m]<class T>(const char* name, T*) { m[name] = [](TComponent* o) -> TComponent* { return new T(o); }; };
    add("TLabel", static_cast<TLabel*>(nullptr));
    add("TButton", static_cast<TButton*>(nullptr));
    add("TCheckBox", static_cast<TCheckBox*>(nullptr));
    add("TRadioButton", static_cast<TRadioButton*>(nullptr));
    add("TGroupBox", static_cast<TGroupBox*>(nullptr));
    add("TEdit", static_cast<TEdit*>(nullptr));
    add("TListBox", static_cast<TListBox*>(nullptr));
    add("TComboBox", static_cast<TComboBox*>(nullptr));
    add("TPanel", static_cast<TPanel*>(nullptr));
    add("TBevel", static_cast<TBevel*>(nullptr));
    add("TShape", static_cast<TShape*>(nullptr));
    add("TImage", static_cast<TImage*>(nullptr));
    add("TScrollBox", static_cast<TScrollBox*>(nullptr));
    add("TSpeedButton", static_cast<TSpeedButton*>(nullptr));
    add("TTrackBar", static_cast<TTrackBar*>(nullptr));
    add("TPageControl", static_cast<TPageControl*>(nullptr));
    return m;
  }();
  return classes;
}

}  // namespace

// Registering a name again replaces its factory, built-in classes included.
void RegisterClass(const std::string& class_name, ComponentFactory factory) { registry()[class_name] = factory; }

bool is_class_registered(const std::string& class_name) { return registry().count(class_name) != 0; }

TComponent* create_component(const std::string& class_name, TComponent* owner) {
  const auto it = registry().find(class_name);
  // Names must match exactly, including case.
  if (it == registry().end()) throw EComponentError("Klasse " + class_name + " nicht gefunden");
  return it->second(owner);
}

}  // namespace vcl
