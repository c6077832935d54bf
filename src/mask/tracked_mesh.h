#pragma once
// One face's mask mesh object: gives access to the object's mesh filter, renderer and collider and
// remembers which face id it shows. On waking it takes its own copy of the template's material (so
// per-face shader settings never leak into other faces) and draws over everything in its sorting layer.
#include <memory>

#include "engine/render/mesh_renderer.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/world.h"

namespace facereel {

class TrackedMesh final : public engine::Cloneable<TrackedMesh, engine::Behaviour> {
 public:
  // Largest signed 16-bit value: the mask is drawn after everything else in its layer.
  static constexpr int kSortingOrder = 32767;

  TrackedMesh() = default;
  // A copy finds its own object's components when it wakes; only the face id is copied.
  TrackedMesh(const TrackedMesh& other)
      : engine::Cloneable<TrackedMesh, engine::Behaviour>(other), _id(other._id) {}

  // The components of this object, or nullptr. Looked up on first use when the object has not woken
  // yet (a template copy that is still hidden), so they can be read before it is shown.
  engine::MeshFilter* meshFilter();
  engine::MeshRenderer* meshRenderer();
  engine::MeshCollider* meshCollider();

  int id() const { return _id; }
  void set_id(int value) { _id = value; }

  // The renderer's own material (copied from the shared one on first use), or nullptr.
  engine::MaterialPtr material();
  // The material the renderer draws with: after waking, the object's own copy.
  engine::MaterialPtr sharedMaterial();

  // Throws std::runtime_error("material does not exist.") when the renderer has no material.
  void Awake() override;
  // Releases the mesh and material copies this object owns.
  void OnDestroy() override;

 private:
  engine::Ref<engine::MeshFilter> _meshFilter;
  engine::Ref<engine::MeshRenderer> _meshRenderer;
  engine::Ref<engine::MeshCollider> _meshCollider;
  int _id = 0;
};

// The mask mesh template: a hidden object named "FaceMaskTrackedMesh" with a mesh filter and a mesh
// collider on `mesh`, a mesh renderer drawing `material`, and a TrackedMesh. Hidden, so the template
// itself is neither drawn nor woken; the pool shows copies of it.
engine::SceneObjectPtr MakeFaceMaskTemplateObject(engine::World& world, std::shared_ptr<engine::Mesh> mesh,
                                                  std::shared_ptr<engine::Material> material);

}  // namespace facereel
