#include "mask/tracked_mesh.h"

#include <stdexcept>

namespace facereel {
namespace {

template <class T>
T* Find(engine::Ref<T>& cached, const engine::SceneObject& object) {
  if (!cached) cached = object.GetComponent<T>();
  return cached.get();
}

}  // namespace

engine::MeshFilter* TrackedMesh::meshFilter() {
  return Find(_meshFilter, sceneObject());
}
engine::MeshRenderer* TrackedMesh::meshRenderer() {
  return Find(_meshRenderer, sceneObject());
}
engine::MeshCollider* TrackedMesh::meshCollider() {
  return Find(_meshCollider, sceneObject());
}

engine::MaterialPtr TrackedMesh::material() {
  auto* renderer = meshRenderer();
  return renderer ? renderer->material() : nullptr;
}

engine::MaterialPtr TrackedMesh::sharedMaterial() {
  auto* renderer = meshRenderer();
  return renderer ? renderer->sharedMaterial : nullptr;
}

void TrackedMesh::Awake() {
  _meshFilter = sceneObject().GetComponent<engine::MeshFilter>();
  _meshRenderer = sceneObject().GetComponent<engine::MeshRenderer>();
  _meshCollider = sceneObject().GetComponent<engine::MeshCollider>();
  if (!material()) throw std::runtime_error("material does not exist.");
  _meshRenderer->sortingOrder = kSortingOrder;
}

void TrackedMesh::OnDestroy() {
  // Only the copies this object made are released; a mesh or material still shared with the
  // template belongs to the template.
  if (auto* filter = _meshFilter.get(); filter && filter->ownsMesh()) filter->sharedMesh.reset();
  if (auto* renderer = _meshRenderer.get(); renderer && renderer->ownsMaterial())
    renderer->sharedMaterial.reset();
}

engine::SceneObjectPtr MakeFaceMaskTemplateObject(engine::World& world, std::shared_ptr<engine::Mesh> mesh,
                                                  std::shared_ptr<engine::Material> material) {
  auto object = world.CreateObject("FaceMaskTrackedMesh");
  // Hidden before the behaviour is added: adding it to a shown object would wake it at once.
  object->SetActive(false);
  object->AddComponent<engine::MeshFilter>().sharedMesh = mesh;
  object->AddComponent<engine::MeshRenderer>().sharedMaterial = std::move(material);
  object->AddComponent<engine::MeshCollider>().sharedMesh = std::move(mesh);
  object->AddComponent<TrackedMesh>();
  return object;
}

}  // namespace facereel
