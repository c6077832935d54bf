#pragma once
// Recycles copies of one template object. Hidden (inactive) copies are free and are handed out again
// before a new copy is made; shown copies are in use and are never touched by the pool. A routine
// trims free copies every `interval` seconds of game time so that an idle pool shrinks back to
// `prepareCount` objects.
#include <vector>

#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"

namespace facereel {

class ObjectPool final : public engine::Cloneable<ObjectPool, engine::Behaviour> {
 public:
  ObjectPool() = default;
  // Copies the settings, never the objects made or the running routine.
  ObjectPool(const ObjectPool& other);

  // The template that new objects are copied from.
  engine::SceneObjectHandle prefab;
  // Most objects the pool makes.
  int maxCount = 100;
  // Objects kept when trimming.
  int prepareCount = 0;

  // Seconds between trims; 0 or less means no trimming. Writing a different value restarts the
  // trimming routine (or only stops it for a value <= 0); writing the current value does nothing.
  int Interval() const { return interval; }
  void set_Interval(int value);

  // GetInstance with this pool's own transform as parent.
  engine::SceneObjectPtr GetInstance();
  // Requires nothing. Ensures: the first free object, shown (its parent left as it is); else, below
  // maxCount, a new shown copy of prefab under `parent` (local values kept); else nullptr. Logs the
  // warning "prefab object is not set." and gives nullptr without a prefab.
  engine::SceneObjectPtr GetInstance(engine::Transform* parent);
  // Destroys free objects, oldest first, until at most `max` remain or no free object is left.
  void RemoveObject(int max);
  // Destroys every object the pool made, shown or hidden, and forgets them.
  void DestroyAllObjects();

  // Every object made and not yet destroyed, in the order made.
  const std::vector<engine::SceneObjectHandle>& pooledObjects() const { return pooledObjectList; }
  // The trimming routine while it runs, else 0.
  engine::RoutineId trimmingRoutine() const { return removeObjectCheckCoroutine; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  // Trims at once, then once per interval, until stopped.
  engine::Routine RemoveObjectCheck();
  void StopTrimming();
  void ForgetDestroyed();

  int interval = 1;
  std::vector<engine::SceneObjectHandle> pooledObjectList;
  engine::RoutineId removeObjectCheckCoroutine = 0;
};

}  // namespace facereel
