#pragma once
// Draws one mask mesh object per face over the video frame. The overlay owns a container object laid
// exactly over the frame quad (its sibling), an ObjectPool on that container that recycles copies of
// the mask mesh template, and the map from face id to the mesh object currently shown for it.
//
// Expected call order: wake-up (makes the container) -> baseObject set to the template ->
// UpdateOverlayTransform with the frame quad -> per face: CreateObject when it appears, GetObjectById
// and UpdateObject while it lives, DeleteObject when it is gone -> Reset when the mask changes.
#include <map>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"
#include "mask/object_pool.h"
#include "mask/tracked_mesh.h"

namespace facereel {

class TrackedMeshOverlay : public engine::Cloneable<TrackedMeshOverlay, engine::Behaviour> {
 public:
  TrackedMeshOverlay() = default;
  // Copies the settings and the template, never the container, pool or shown objects.
  TrackedMeshOverlay(const TrackedMeshOverlay& other);

  // Seconds between two trims of the pool.
  int interval = 1;
  // Most mesh objects that may exist; trimming keeps poolSize / 2.
  int poolSize = 10;

  engine::SceneObjectPtr baseObject() const { return _baseObject.lock(); }
  // Stores the template and calls SetBaseObject with it (before wake-up only stores it: the wake-up
  // builds the pool).
  void set_baseObject(engine::SceneObjectPtr value);

  // The frame quad's size in pixels (its local scale), as of the last quad given.
  float width() const { return targetWidth; }
  float height() const { return targetHeight; }

  // Gives the object of the container's pool to use next, put under `parent` (local values kept), or
  // nullptr when there is no pool or the pool is full.
  virtual engine::SceneObjectPtr GetPoolObject(engine::Transform* parent);
  // Makes the container object `name` as a sibling of this overlay's object, then sets up the pool
  // when a template is already set. Runs on wake-up with "TrackedMeshOverlay".
  virtual void Initialize(const std::string& name);
  // Replaces the pool (destroying every object of the old one) with a pool of copies of `t`. A `t`
  // without TrackedMesh logs a warning and changes nothing.
  virtual void SetBaseObject(engine::SceneObjectPtr t);

  // Lays the container over the quad `q` (position, rotation, scale) and takes its scale as width and
  // height. nullptr forgets the quad but keeps width and height.
  virtual void UpdateOverlayTransform(engine::Transform* q);
  // The mesh object shown for `id`, or nullptr.
  virtual TrackedMesh* GetObjectById(int id);
  // Shows a mesh object for the new face `id`, its transform reset and `texture` (when given) set as
  // its "_MainTex". nullptr when `id` is already shown, or no object is available.
  virtual TrackedMesh* CreateObject(int id, const engine::TexturePtr& texture);
  // Replaces the vertices of the mesh shown for `id` (and, where given, its triangles and UV sets),
  // then recomputes bounds and normals. Unknown ids are ignored. A vertex count that differs from the
  // mesh's logs an error; the vertices are applied anyway.
  virtual void UpdateObject(int id, std::vector<engine::Vector3> vertices, const std::vector<int>* triangles,
                            const std::vector<engine::Vector2>* uv, const std::vector<engine::Vector2>* uv2);
  // Hides the mesh object of `id` (it goes back to the pool) and forgets the id.
  virtual void DeleteObject(int id);
  // Hides every shown mesh object and forgets all ids.
  virtual void Reset();

  void Awake() override;
  // Destroys the container with the pool and every mesh object.
  void OnDestroy() override;

 protected:
  engine::SceneObjectHandle _baseObject;
  engine::Ref<engine::Transform> targetTransform;
  float targetWidth = 0;
  float targetHeight = 0;
  engine::Ref<engine::Transform> overlayTransform;
  engine::Ref<ObjectPool> objectPool;
  std::map<int, engine::Ref<TrackedMesh>> showingObjects;
};

}  // namespace facereel
