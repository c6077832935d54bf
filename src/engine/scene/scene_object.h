#pragma once
// A scene object: a name, an active flag, a transform and the components attached to it. Objects are
// owned by the engine's world; other code holds std::weak_ptr (or Ref<> for components) and asks
// whether the object still exists. Inactive objects get no callbacks and are not drawn.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/transform.h"

namespace facereel::engine {

class Behaviour;
class World;

class SceneObject : public std::enable_shared_from_this<SceneObject> {
 public:
  explicit SceneObject(std::string name);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  std::string tag;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  // Showing an object wakes and enables its behaviours (and its children's); hiding disables them
  // and stops their routines.
  void SetActive(bool active);

  // True once Destroy() was asked for it (it disappears at the end of the frame).
  bool destroyRequested() const { return destroyRequested_; }

  Transform& transform() { return *transform_; }
  const Transform& transform() const { return *transform_; }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto component = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }

  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

 private:
  friend class World;
  void Attach(std::shared_ptr<Component> component);
  void Detach(Component* component);
  void PropagateActivation(bool nowActive);

  World* world_ = nullptr;
  std::string name_;
  bool activeSelf_ = true;
  bool destroyRequested_ = false;
  Transform* transform_;
  std::vector<std::shared_ptr<Component>> components_;
};

using SceneObjectPtr = std::shared_ptr<SceneObject>;
using SceneObjectHandle = std::weak_ptr<SceneObject>;

}  // namespace facereel::engine
