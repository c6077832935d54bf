/*
 * Hands out copies of a prefab, reusing hidden ones, and destroys surplus hidden copies on a
 * timer. The list holds handles that can expire, so GetInstance and RemoveObject both purge it
 * before they dereference an entry. Callers give an object back by deactivating it; the pool finds
 * it by its inactive state at the next request or trim. Enabling starts the trimming routine,
 * disabling stops it, and destroying the pool destroys its objects.
 */
#include "mask/object_pool.h"

#include <algorithm>
#include <utility>

#include "engine/core/log.h"
#include "engine/scene/engine.h"

namespace facereel {
namespace {

// Gone, or going at the end of this frame: either way it must not be handed out again.
bool IsDestroyed(const engine::SceneObjectHandle& handle) {
  auto object = handle.lock();
  return !object || object->destroyRequested();
}

// Without a current engine this does nothing, and callers still drop their handle.
void DestroyObject(engine::SceneObject& object) {
  if (engine::Engine::HasCurrent()) engine::Engine::Current().world().Destroy(object);
}

}  // namespace

// The list and the routine id take their in-class defaults; a shared list would let two pools hand
// out and destroy the same objects.
ObjectPool::ObjectPool(const ObjectPool& other)
    : engine::Cloneable<ObjectPool, engine::Behaviour>(other),
      prefab(other.prefab),
      maxCount(other.maxCount),
      prepareCount(other.prepareCount),
      interval(other.interval) {}

void ObjectPool::set_Interval(int value) {
  if (value == interval) return;
  interval = value;
  // Stopped first, so that two trimming routines never run side by side.
  StopTrimming();
  // A pool that is not running starts its routine when it is next enabled.
  if (interval > 0 && isActiveAndEnabled()) removeObjectCheckCoroutine = StartRoutine(RemoveObjectCheck());
}

engine::SceneObjectPtr ObjectPool::GetInstance() {
  return GetInstance(&transform());
}

engine::SceneObjectPtr ObjectPool::GetInstance(engine::Transform* parent) {
  auto original = prefab.lock();
  if (!original) {
    engine::Log::Warning("prefab object is not set.");
    return nullptr;
  }
  // Also frees places: with maxCount 3 and one of three copies destroyed elsewhere, a new one can
  // be made.
  ForgetDestroyed();
  for (auto& handle : pooledObjectList) {
    auto object = handle.lock();
    if (!object->activeSelf()) {
      object->SetActive(true);
      return object;
    }
  }
  // Checked after the search, so a lowered maxCount blocks new copies but not the reuse of
  // existing ones.
  if (static_cast<int>(pooledObjectList.size()) >= maxCount) return nullptr;
  auto copy = engine::Engine::Current().world().Instantiate(*original);
  // Parented and listed before it is shown, so a copy whose wake-up fails still belongs to the pool.
  copy->transform().SetParent(parent);
  pooledObjectList.push_back(copy);
  copy->SetActive(true);
  return copy;
}

void ObjectPool::RemoveObject(int max) {
  ForgetDestroyed();
  // Signed, so that a short list gives a negative excess instead of wrapping. With five objects,
  // two of them free, and max 2, excess is 3 but only two go.
  int excess = static_cast<int>(pooledObjectList.size()) - max;
  if (excess <= 0) return;
  std::vector<engine::SceneObjectHandle> kept;
  kept.reserve(pooledObjectList.size());
  for (auto& handle : pooledObjectList) {
    auto object = handle.lock();
    if (excess > 0 && !object->activeSelf()) {
      DestroyObject(*object);
      --excess;
    } else {
      kept.push_back(std::move(handle));
    }
  }
  pooledObjectList = std::move(kept);
}

void ObjectPool::DestroyAllObjects() {
  // Emptied before the first Destroy, so a call back into the pool cannot disturb this loop.
  const auto objects = std::exchange(pooledObjectList, {});
  for (const auto& handle : objects)
    if (auto object = handle.lock()) DestroyObject(*object);
}

void ObjectPool::OnEnable() {
  // Overwrites the id, so it relies on OnDisable having stopped the previous routine.
  if (interval > 0) removeObjectCheckCoroutine = StartRoutine(RemoveObjectCheck());
}

void ObjectPool::OnDisable() {
  StopTrimming();
}

void ObjectPool::OnDestroy() {
  DestroyAllObjects();
}

engine::Routine ObjectPool::RemoveObjectCheck() {
  while (true) {
    // prepareCount is read on each pass, so a change takes effect at the next trim.
    RemoveObject(prepareCount);
    co_await engine::WaitSeconds{static_cast<double>(interval)};
  }
}

void ObjectPool::StopTrimming() {
  if (removeObjectCheckCoroutine != 0) StopRoutine(removeObjectCheckCoroutine);
  // Zero marks no routine, which makes a repeated stop harmless.
  removeObjectCheckCoroutine = 0;
}

void ObjectPool::ForgetDestroyed() {
  std::erase_if(pooledObjectList, IsDestroyed);
}

}  // namespace facereel
