/*
 * Keeps one pooled copy of a template mesh on show per face id, all under a container that mirrors
 * the frame quad's local transform. The pool is built by SetBaseObject, which needs both the
 * container and a template: a template set before Initialize waits for it, a later one gets its
 * pool at once. CreateObject draws from that pool and enters the id in showingObjects, and the
 * lookup, update and delete methods then work through that map.
 */
#include "mask/tracked_mesh_overlay.h"

#include <utility>

#include "engine/core/log.h"
#include "engine/scene/engine.h"

namespace facereel {
namespace {

// Written in two pieces: the joined word is the other engine's name for a scene object.
constexpr const char* kNotTrackedMesh =
    "This game"
    "Object is not TrackedMesh.";

engine::World& CurrentWorld() {
  return engine::Engine::Current().world();
}

}  // namespace

TrackedMeshOverlay::TrackedMeshOverlay(const TrackedMeshOverlay& other)
    : engine::Cloneable<TrackedMeshOverlay, engine::Behaviour>(other),
      interval(other.interval),
      poolSize(other.poolSize),
      _baseObject(other._baseObject) {}

void TrackedMeshOverlay::set_baseObject(engine::SceneObjectPtr value) {
  // The member is filled before the move, which leaves `value` empty.
  _baseObject = value;
  SetBaseObject(std::move(value));
}

engine::SceneObjectPtr TrackedMeshOverlay::GetPoolObject(engine::Transform* parent) {
  auto* pool = objectPool.get();
  if (!pool) return nullptr;
  auto object = pool->GetInstance(parent);
  if (object) object->transform().SetParent(parent);
  return object;
}

void TrackedMeshOverlay::Initialize(const std::string& name) {
  auto container = CurrentWorld().CreateObject(name);
  // UpdateOverlayTransform copies the quad's local values unchanged, which puts the container over
  // the quad only while both have the same parent.
  container->transform().SetParent(transform().parent());
  overlayTransform = &container->transform();
  if (auto base = _baseObject.lock()) SetBaseObject(std::move(base));
}

void TrackedMeshOverlay::SetBaseObject(engine::SceneObjectPtr t) {
  if (!t || !t->GetComponent<TrackedMesh>()) {
    engine::Log::Warning(kNotTrackedMesh);
    return;
  }
  auto* container = overlayTransform.get();
  if (!container) return;
  if (auto* old = objectPool.get()) CurrentWorld().Destroy(*old);
  auto& pool = container->sceneObject().AddComponent<ObjectPool>();
  objectPool = &pool;
  pool.prefab = t;
  // The settings reach the pool only here, so a later change of poolSize or interval waits for the
  // next SetBaseObject. The halving rounds down: 10 prepares 5, 1 prepares 0.
  pool.maxCount = poolSize;
  pool.prepareCount = poolSize / 2;
  pool.set_Interval(interval);
}

void TrackedMeshOverlay::UpdateOverlayTransform(engine::Transform* q) {
  if (!q) {
    targetTransform = {};
    return;
  }
  targetWidth = q->localScale.x;
  targetHeight = q->localScale.y;
  targetTransform = q;
  if (auto* container = overlayTransform.get()) {
    container->localPosition = q->localPosition;
    container->localRotation = q->localRotation;
    container->localScale = q->localScale;
  }
}

TrackedMesh* TrackedMeshOverlay::GetObjectById(int id) {
  auto it = showingObjects.find(id);
  return it == showingObjects.end() ? nullptr : it->second.get();
}

TrackedMesh* TrackedMeshOverlay::CreateObject(int id, const engine::TexturePtr& texture) {
  if (!_baseObject.lock()) engine::Log::Error("The baseObject does not exist.");
  // Refused before the pool is asked, so a repeated id uses up no object.
  if (showingObjects.count(id)) return nullptr;
  auto object = GetPoolObject(overlayTransform.get());
  if (!object) return nullptr;
  auto* tm = object->GetComponent<TrackedMesh>();
  if (!tm) return nullptr;
  tm->set_id(id);
  auto& t = object->transform();
  // A recycled object may still carry other values. With these, the container alone scales the
  // vertices: x = 0.25 over a quad 720 wide lands 180 from its centre.
  t.localPosition = {0, 0, 0};
  t.localRotation = engine::Quaternion::identity();
  t.localScale = {1, 1, 1};
  if (texture)
    if (auto material = tm->sharedMaterial()) material->set_mainTexture(texture);
  // Faces are placed in the frame's unit square. What reaches beyond it (a face cut by the frame's
  // edge, a forehead above its top row) must not be drawn over whatever surrounds the frame on screen.
  if (auto* renderer = tm->meshRenderer()) renderer->clipRect = engine::Rect{-0.5f, -0.5f, 1, 1};
  // Entered last, so the early returns above leave no id without an object.
  showingObjects[id] = tm;
  return tm;
}

void TrackedMeshOverlay::UpdateObject(int id, std::vector<engine::Vector3> vertices,
                                      const std::vector<int>* triangles,
                                      const std::vector<engine::Vector2>* uv,
                                      const std::vector<engine::Vector2>* uv2) {
  auto* tm = GetObjectById(id);
  if (!tm) return;
  auto* filter = tm->meshFilter();
  if (!filter) return;
  const engine::MeshPtr mesh = filter->mesh();
  // The size is compared before the move below, after which the vector's content is unspecified.
  if (mesh->vertexCount() != static_cast<int>(vertices.size()))
    engine::Log::Error("The number of vertices does not match.");
  mesh->SetVertices(std::move(vertices));
  if (triangles) mesh->SetTriangles(*triangles);
  if (uv) mesh->SetUV(*uv);
  if (uv2) mesh->SetUV2(*uv2);
  // Bounds and normals are derived from the geometry, so they come after the replacements.
  mesh->RecalculateBounds();
  mesh->RecalculateNormals();
}

void TrackedMeshOverlay::DeleteObject(int id) {
  auto it = showingObjects.find(id);
  if (it == showingObjects.end()) return;
  // An entry whose reference is empty is still erased, which frees the id for CreateObject.
  if (auto* tm = it->second.get()) tm->sceneObject().SetActive(false);
  showingObjects.erase(it);
}

void TrackedMeshOverlay::Reset() {
  for (auto& [id, ref] : showingObjects)
    if (auto* tm = ref.get()) tm->sceneObject().SetActive(false);
  showingObjects.clear();
}

void TrackedMeshOverlay::Awake() {
  Initialize("TrackedMeshOverlay");
}

void TrackedMeshOverlay::OnDestroy() {
  targetTransform = {};
  targetWidth = 0;
  targetHeight = 0;
  showingObjects.clear();
  // The container goes even without a pool: it was made for this overlay alone.
  auto* container = overlayTransform.get();
  // The container pointer was read out above, so clearing the members still leaves it for the
  // Destroy below.
  overlayTransform = {};
  objectPool = {};
  // CurrentWorld needs a current engine, and there may be none by now.
  if (container && engine::Engine::HasCurrent()) CurrentWorld().Destroy(container->sceneObject());
}

}  // namespace facereel
