#pragma once
// Classes by name: form descriptions create their components through it, and a
// component can be created as a fresh instance of another's class.
#include <string>

#include "platform/vcl/component.h"

namespace vcl {

using ComponentFactory = TComponent* (*)(TComponent* owner);

void RegisterClass(const std::string& class_name, ComponentFactory factory);
template <class T>
void RegisterClass(const std::string& class_name) {
  RegisterClass(class_name, [](TComponent* owner) -> TComponent* { return new T(owner); });
}
bool is_class_registered(const std::string& class_name);
// Raises EComponentError for a class that is not registered.
TComponent* create_component(const std::string& class_name, TComponent* owner);

}  // namespace vcl
