#pragma once
// A component is a piece of data or behaviour attached to one scene object. Copying a scene object
// copies its components through Clone().
#include <memory>

namespace facereel::engine {

class SceneObject;
class Transform;

class Component : public std::enable_shared_from_this<Component> {
 public:
  Component() = default;
  virtual ~Component() = default;

  // The object this component is attached to. Valid while the component is alive.
  SceneObject& sceneObject() const { return *owner_; }
  Transform& transform() const;
  // A fresh component with the same settings, not yet attached.
  virtual std::shared_ptr<Component> Clone() const = 0;

 protected:
  // Copies settings only; the copy is attached by whoever asked for it.
  Component(const Component&) : std::enable_shared_from_this<Component>() {}
  Component& operator=(const Component&) = delete;

 private:
  friend class SceneObject;
  SceneObject* owner_ = nullptr;
};

// Gives a component class its Clone() from its copy constructor.
template <class Derived, class Base = Component>
class Cloneable : public Base {
 public:
  using Base::Base;
  std::shared_ptr<Component> Clone() const override {
    return std::make_shared<Derived>(static_cast<const Derived&>(*this));
  }
};

// A weak reference to a component: answers whether the component still exists.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* component) {  // NOLINT(google-explicit-constructor): references are made from pointers freely
    if (component) ptr_ = std::static_pointer_cast<T>(component->shared_from_this());
  }
  T* get() const {
    auto p = ptr_.lock();
    return p.get();
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& other) const { return get() == other.get(); }

 private:
  std::weak_ptr<T> ptr_;
};

}  // namespace facereel::engine
