/*
 * Owns the scene's objects and drives their behaviours through waking, starting, updating and
 * destruction. Activate wakes and enables, StartPending must run before a behaviour gets its first
 * Update, and Destroy only queues work that ProcessDestroyQueue carries out. Callbacks may create
 * or destroy objects, so the passes run over a held snapshot and check each behaviour's state
 * again just before calling it. An object's world_ pointer also marks membership: it becomes null
 * once the object is destroyed.
 */
#include "engine/scene/world.h"

#include <algorithm>

#include "engine/core/log.h"

namespace facereel::engine {
namespace {

void CollectSubtree(SceneObject& object, std::vector<SceneObject*>& out) {
  out.push_back(&object);
  for (auto* child : object.transform().children()) CollectSubtree(child->sceneObject(), out);
}

std::vector<Behaviour*> BehavioursOf(const SceneObject& object) {
  return object.GetComponents<Behaviour>();
}

}  // namespace

World::~World() {
  // The objects' OnDestroy runs the scripts' own code; what one throws on the way out is logged, as a
  // throw from a destructor would end the program.
  try {
    Clear();
  } catch (const std::exception& e) {
    Log::Error(std::string("a scene object failed as the world closed: ") + e.what());
  }
}

SceneObjectPtr World::CreateObject(const std::string& name) {
  auto object = std::make_shared<SceneObject>(name);
  object->world_ = this;
  objects_.push_back(object);
  return object;
}

SceneObjectPtr World::Instantiate(const SceneObject& original) {
  std::vector<SceneObject*> made;
  // The copies have no world while the tree is put together, so Attach wakes nothing and no
  // callback meets a half-copied tree. The top copy becomes a root even if the original had a
  // parent.
  std::function<SceneObjectPtr(const SceneObject&, Transform*)> cloneTree = [&](const SceneObject& src,
                                                                                Transform* parent) {
    auto copy = std::make_shared<SceneObject>(src.name());
    copy->tag = src.tag;
    copy->activeSelf_ = src.activeSelf();
    copy->transform().localPosition = src.transform().localPosition;
    copy->transform().localRotation = src.transform().localRotation;
    copy->transform().localScale = src.transform().localScale;
    for (auto& component : src.components())
      if (!dynamic_cast<const Transform*>(component.get())) copy->Attach(component->Clone());
    copy->transform().SetParent(parent);
    objects_.push_back(copy);
    made.push_back(copy.get());
    for (auto* child : src.transform().children()) cloneTree(child->sceneObject(), &copy->transform());
    return copy;
  };
  SceneObjectPtr root = cloneTree(original, nullptr);
  // All copies join the world before the first one wakes, so its Awake already finds the complete
  // tree. During a build the waking is left to EndBuild.
  for (auto* object : made) object->world_ = this;
  if (!building_)
    for (auto* object : made)
      if (object->activeInHierarchy()) Activate(*object);
  return root;
}

void World::Destroy(SceneObject& object) {
  std::vector<SceneObject*> subtree;
  CollectSubtree(object, subtree);
  // The whole subtree is marked at once, which hides it from Find and FindWithTag until the queue
  // runs. Queueing the top object is enough, as its destruction takes the children along.
  for (auto* o : subtree) o->destroyRequested_ = true;
  pendingDestroy_.push_back(object.weak_from_this());
}

void World::Destroy(Component& component) {
  pendingComponentDestroy_.push_back(component.weak_from_this());
}

void World::DestroyImmediate(SceneObject& object) {
  DestroyNow(object);
}

SceneObject* World::Find(const std::string& name) const {
  for (auto& o : objects_)
    if (o->name() == name && !o->destroyRequested() && o->activeInHierarchy()) return o.get();
  return nullptr;
}

SceneObject* World::FindWithTag(const std::string& tag) const {
  for (auto& o : objects_)
    if (o->tag == tag && !o->destroyRequested() && o->activeInHierarchy()) return o.get();
  return nullptr;
}

void World::EndBuild() {
  // Must come first, because Activate does nothing while a build is on.
  building_ = false;
  // Snapshot: waking behaviours may create more objects, which wake on their own.
  std::vector<SceneObjectPtr> built = objects_;
  for (auto& o : built)
    if (o->world_ == this && o->activeInHierarchy()) Activate(*o);
}

std::vector<Behaviour*> World::SortedBehaviours() const {
  std::vector<Behaviour*> all;
  for (auto& o : objects_)
    for (auto* b : BehavioursOf(*o)) all.push_back(b);
  // The stable sort keeps equal orders in object order, then component order: orders 0, -1, 0 run
  // as second, first, third.
  std::stable_sort(all.begin(), all.end(), [](const Behaviour* a, const Behaviour* b) {
    return a->executionOrder() < b->executionOrder();
  });
  return all;
}

namespace {
// Keeps every behaviour of a pass alive while the pass runs, whatever the callbacks destroy.
std::vector<std::shared_ptr<Behaviour>> Hold(const std::vector<Behaviour*>& behaviours) {
  std::vector<std::shared_ptr<Behaviour>> held;
  held.reserve(behaviours.size());
  for (auto* b : behaviours) held.push_back(std::static_pointer_cast<Behaviour>(b->shared_from_this()));
  return held;
}
}  // namespace

void World::StartPending() {
  for (auto& b : Hold(SortedBehaviours())) {
    if (b->awoken_ && !b->started_ && b->isActiveAndEnabled()) {
      // Set before the call, so a Start that throws is not run again. A behaviour that is not
      // active and enabled stays unstarted and is tried again in a later pass.
      b->started_ = true;
      b->Start();
    }
  }
}

void World::Update() {
  for (auto& b : Hold(SortedBehaviours()))
    if (b->started_ && b->isActiveAndEnabled()) b->Update();
}

void World::ResumeRoutines(double now, long long frame) {
  // Unlike Update this does not ask for started_, so a routine begun in Awake can go on before
  // Start has run.
  for (auto& b : Hold(SortedBehaviours()))
    if (b->awoken_ && !b->destroyed_ && b->sceneObject().activeInHierarchy()) b->ResumeRoutines(now, frame);
}

void World::OnGUI() {
  for (auto& b : Hold(SortedBehaviours()))
    if (b->started_ && b->isActiveAndEnabled()) b->OnGUI();
}

void World::ProcessDestroyQueue() {
  // OnDestroy may ask for further destruction, so this repeats until both queues are empty. Each
  // queue is emptied into a local list first, so new requests do not disturb the loop over it. An
  // object queued twice is skipped the second time, as its handle has expired or its world_ is
  // null.
  while (!pendingDestroy_.empty() || !pendingComponentDestroy_.empty()) {
    auto components = std::exchange(pendingComponentDestroy_, {});
    for (auto& weak : components)
      if (auto c = weak.lock()) DestroyComponentNow(*c);
    auto objects = std::exchange(pendingDestroy_, {});
    for (auto& weak : objects)
      if (auto o = weak.lock(); o && o->world_ == this) DestroyNow(*o);
  }
}

void World::Clear() {
  std::vector<SceneObjectPtr> all = objects_;
  // Only roots are destroyed directly, as their subtrees go with them; the world_ check passes
  // over objects that an earlier callback already removed.
  for (auto& o : all)
    if (o->world_ == this && !o->transform().parent()) DestroyNow(*o);
  objects_.clear();
  pendingDestroy_.clear();
  pendingComponentDestroy_.clear();
}

void World::Wake(Behaviour& b) {
  if (b.awoken_) return;
  b.awoken_ = true;
  b.Awake();
}

void World::Enable(Behaviour& b) {
  if (b.enabledCalled_ || !b.enabled_ || b.destroyed_) return;
  // Pairs each OnEnable with one OnDisable; set before the callback, so a nested activation does
  // not call it twice.
  b.enabledCalled_ = true;
  b.OnEnable();
}

void World::Disable(Behaviour& b) {
  if (b.enabledCalled_) {
    b.enabledCalled_ = false;
    b.OnDisable();
  }
  // Runs even without a preceding OnEnable, because a routine may have been started in Awake.
  b.StopAllRoutines();
}

void World::Activate(SceneObject& object) {
  if (building_ || object.world_ != this) return;
  auto hold = Hold(BehavioursOf(object));
  for (auto& b : hold) {
    if (b->destroyed_) continue;
    Wake(*b);
    // Asked again after Awake, which may have hidden its own object; such a behaviour is awake but
    // not enabled.
    if (object.activeInHierarchy()) Enable(*b);
  }
}

void World::Deactivate(SceneObject& object) {
  if (object.world_ != this) return;
  for (auto& b : Hold(BehavioursOf(object))) Disable(*b);
}

void World::ComponentAdded(SceneObject& object, Component& component) {
  auto* b = dynamic_cast<Behaviour*>(&component);
  // A component added during a build waits for EndBuild, and one on a hidden object waits until
  // the object is shown.
  if (!b || building_ || object.world_ != this || !object.activeInHierarchy()) return;
  Wake(*b);
  Enable(*b);
}

void World::DestroyComponentNow(Component& component) {
  // The object keeps a raw pointer to its transform, so that component stays for the object's
  // whole life.
  if (dynamic_cast<Transform*>(&component)) return;
  // Keeps the component alive through its own callbacks and past Detach, which may drop the last
  // other owner.
  auto hold = component.shared_from_this();
  if (auto* b = dynamic_cast<Behaviour*>(&component); b && !b->destroyed_) {
    if (b->enabledCalled_) Disable(*b);
    b->StopAllRoutines();
    if (b->awoken_) b->OnDestroy();
    b->destroyed_ = true;
  }
  component.sceneObject().Detach(&component);
}

void World::DestroyNow(SceneObject& root) {
  auto hold = root.shared_from_this();
  std::vector<SceneObject*> subtree;
  CollectSubtree(root, subtree);
  // Holds the whole subtree until the end, whatever the callbacks release.
  std::vector<SceneObjectPtr> held;
  for (auto* o : subtree) held.push_back(o->shared_from_this());
  // Two passes: the entire subtree is disabled and its routines stopped before the first
  // OnDestroy, so none of those callbacks finds a sibling or child still running.
  for (auto* o : subtree) {
    o->destroyRequested_ = true;
    for (auto& b : Hold(BehavioursOf(*o))) {
      if (b->destroyed_) continue;
      if (b->enabledCalled_) Disable(*b);
      b->StopAllRoutines();
    }
  }
  for (auto* o : subtree)
    for (auto& b : Hold(BehavioursOf(*o))) {
      if (b->destroyed_) continue;
      // Set before the callback, so a nested destroy of the same object does not call OnDestroy
      // again. A behaviour that never woke gets no OnDestroy.
      b->destroyed_ = true;
      if (b->awoken_) b->OnDestroy();
    }
  // Unlinks the top from a parent that lives on; links inside the subtree remain.
  root.transform().SetParent(nullptr);
  // The null pointer is what the erase below looks for, so the whole subtree leaves the list in
  // one sweep.
  for (auto* o : subtree) o->world_ = nullptr;
  std::erase_if(objects_, [](const SceneObjectPtr& o) { return o->world_ == nullptr; });
}

}  // namespace facereel::engine
