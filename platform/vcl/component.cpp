/*
 * Implements ownership between components and the naming rules within one owner. An owner lists
 * its components in insertion order and frees those left when it dies; a component that dies
 * earlier takes itself off that list. Deletion goes through Destroy(), so that BeforeDestruction
 * runs while the object still has its full type.
 */
#include "platform/vcl/component.h"

#include <algorithm>
#include <cctype>

#include "platform/vcl/exceptions.h"

namespace vcl {

namespace {

bool is_identifier(const std::string& s) {
  if (s.empty()) return true;  // empty is allowed: the component is then unnamed
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Case is ignored, so Button1 and BUTTON1 clash. The casts keep negative char values away from
// tolower, where they would be undefined.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  // The name is still empty here, so the duplicate check in InsertComponent cannot throw.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  // The list is read afresh on each pass, because a destructor shrinks it and may free siblings
  // too.
  while (!components_.empty()) {
    Destroy(components_.back());  // its destructor removes it from components_
  }
}

void TComponent::Free() { Destroy(this); }

void TComponent::Destroy(TComponent* component) {
  if (component == nullptr) return;
  component->BeforeDestruction();
  delete component;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  if (!component->name_.empty() && FindComponent(component->name_) != nullptr) {
    throw EComponentError("Eine Komponente mit der Bezeichnung " + component->name_ + " existiert bereits");
  }
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  const auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end()) return;
  components_.erase(it);
  component->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (same_name(c->name_, name)) return c;
  }
  return nullptr;
}

void TComponent::SetName(const std::string& name) {
  // A change of letter case alone skips the checks, as the owner's search would only find this
  // component itself.
  if (same_name(name, name_) && name.size() == name_.size()) {
    name_ = name;
    return;
  }
  if (!is_identifier(name)) throw EComponentError("\"" + name + "\" ist kein gültiger Komponentenname");
  if (owner_ != nullptr && !name.empty()) {
    if (TComponent* other = owner_->FindComponent(name); other != nullptr && other != this) {
      throw EComponentError("Eine Komponente mit der Bezeichnung " + name + " existiert bereits");
    }
  }
  name_ = name;
}

}  // namespace vcl
