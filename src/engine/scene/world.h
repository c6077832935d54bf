#pragma once
// The world holds every scene object of the running scene and delivers the behaviour callbacks in a
// fixed order, so a frame is deterministic.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"

namespace facereel::engine {

class World {
 public:
  World() = default;
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Makes a new, active root object. While a scene is being built its behaviours wake only once the
  // whole scene exists.
  SceneObjectPtr CreateObject(const std::string& name);
  // Copies an object with its components and children; the copy is a root and keeps the original's
  // active flag and name.
  SceneObjectPtr Instantiate(const SceneObject& original);
  // Deferred: the object (with its children) is disabled and destroyed at the end of the frame.
  void Destroy(SceneObject& object);
  // Deferred removal of one component.
  void Destroy(Component& component);
  // At once, for tests and teardown.
  void DestroyImmediate(SceneObject& object);

  // First active object with that name, or nullptr.
  SceneObject* Find(const std::string& name) const;
  SceneObject* FindWithTag(const std::string& tag) const;
  const std::vector<SceneObjectPtr>& objects() const { return objects_; }

  void BeginBuild() { building_ = true; }
  void EndBuild();

  // Frame passes.
  void StartPending();
  void Update();
  void ResumeRoutines(double now, long long frame);
  void OnGUI();
  void ProcessDestroyQueue();
  // Destroys everything (scene change or shutdown).
  void Clear();

  // Called by SceneObject when its activation or components change.
  void Activate(SceneObject& object);
  void Deactivate(SceneObject& object);
  void ComponentAdded(SceneObject& object, Component& component);

 private:
  std::vector<Behaviour*> SortedBehaviours() const;
  void DestroyNow(SceneObject& object);
  void DestroyComponentNow(Component& component);
  void Wake(Behaviour& b);
  void Enable(Behaviour& b);
  void Disable(Behaviour& b);

  std::vector<SceneObjectPtr> objects_;
  std::vector<std::weak_ptr<SceneObject>> pendingDestroy_;
  std::vector<std::weak_ptr<Component>> pendingComponentDestroy_;
  bool building_ = false;
};

}  // namespace facereel::engine
