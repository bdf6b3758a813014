#pragma once
// TObject and TComponent: classes by name, ownership in creation order, names, tags,
// the loading phase and references that notice when their component is freed.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/types.h"

namespace vcl {

class TObject {
 public:
  virtual ~TObject() = default;
  virtual const char* ClassName() const { return "TObject"; }
  // "is": the class or a descendant.
  template <class T>
  bool is() const { return dynamic_cast<const T*>(this) != nullptr; }
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  const char* ClassName() const override { return "TComponent"; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
  const std::vector<TComponent*>& component_list() const { return components_; }
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* component);  // takes ownership, appended
  void RemoveComponent(TComponent* component);  // gives it up, not freed

  const std::string& Name() const { return name_; }
  // A duplicate name within one owner is refused, as is a name that is no identifier.
  void SetName(const std::string& name);
  std::int32_t Tag() const { return tag_; }
  void SetTag(std::int32_t tag) { tag_ = tag; }

  // Loading from a form description: setters fire no events while it is set.
  bool loading() const { return loading_; }
  void set_loading(bool loading) { loading_ = loading; }
  // Called once for every component of a form description after all are set up.
  virtual void Loaded() { loading_ = false; }
  bool destroying() const { return destroying_; }

  // Frees the component (and everything it owns). Forms defer this while one of their
  // handlers runs (TForm overrides it).
  virtual void Free();
  // Runs while the whole object still stands, before any destructor: forms run their
  // OnDestroy here. Every path that frees a component goes through Destroy().
  virtual void BeforeDestruction() { destroying_ = true; }
  static void Destroy(TComponent* component);

  // A reference that reads null once its component is freed.
  std::weak_ptr<int> life_token() const { return life_; }

 protected:
  // Frees every owned component, last created first.
  void DestroyComponents();

 private:
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::string name_;
  std::int32_t tag_ = 0;
  bool loading_ = false;
  bool destroying_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

template <class T>
class TRef {
 public:
  TRef() = default;
  TRef(T* p) : p_(p), life_(p ? p->life_token() : std::weak_ptr<int>{}) {}  // NOLINT: implicit on purpose
  T* get() const { return life_.expired() ? nullptr : p_; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  T* p_ = nullptr;
  std::weak_ptr<int> life_;
};

// Checked casts in the manner of "as".
template <class T>
T* as(TObject* o) { return dynamic_cast<T*>(o); }

}  // namespace vcl
