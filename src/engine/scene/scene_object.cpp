/*
 * Binds an object to its components and reports changes of activity to the world, which runs the
 * behaviours' callbacks. Activity follows the parent links of the transforms. An object without a
 * world reports nothing, so it can be assembled quietly.
 */
#include "engine/scene/scene_object.h"

#include <algorithm>

#include "engine/scene/world.h"

namespace facereel::engine {

Transform& Component::transform() const {
  return owner_->transform();
}

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {
  auto t = std::make_shared<Transform>();
  transform_ = t.get();
  t->owner_ = this;
  components_.push_back(std::move(t));
}

SceneObject::~SceneObject() {
  // Children hold raw parent links; the world destroys children first, so only detach here.
  transform_->DetachFromParent();
}

bool SceneObject::activeInHierarchy() const {
  if (!activeSelf_) return false;
  const Transform* parent = transform_->parent();
  return !parent || parent->sceneObject().activeInHierarchy();
}

void SceneObject::SetActive(bool active) {
  if (active == activeSelf_) return;
  const bool wasActive = activeInHierarchy();
  activeSelf_ = active;
  const bool nowActive = activeInHierarchy();
  // Under a hidden parent the flag changes but the activity in the hierarchy does not, so no
  // callbacks run until the parent is shown.
  if (wasActive != nowActive) PropagateActivation(nowActive);
}

void SceneObject::PropagateActivation(bool nowActive) {
  if (!world_) return;
  if (nowActive)
    world_->Activate(*this);
  else
    world_->Deactivate(*this);
  // A child hidden by its own flag is inactive before and after, so its whole branch is skipped.
  for (auto* child : transform_->children())
    if (child->sceneObject().activeSelf()) child->sceneObject().PropagateActivation(nowActive);
}

void SceneObject::Attach(std::shared_ptr<Component> component) {
  // The owner must be set before the world hears of the component, as that can wake it at once.
  component->owner_ = this;
  Component& ref = *component;
  components_.push_back(std::move(component));
  if (world_) world_->ComponentAdded(*this, ref);
}

void SceneObject::Detach(Component* component) {
  std::erase_if(components_, [component](const auto& c) { return c.get() == component; });
}

}  // namespace facereel::engine
