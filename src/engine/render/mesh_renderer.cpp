/*
 * Copies a shared mesh or material on first request; a missing mesh becomes an empty one.
 */
#include "engine/render/mesh_renderer.h"

namespace facereel::engine {

MeshPtr MeshFilter::mesh() {
  if (!ownsMesh_) {
    sharedMesh = sharedMesh ? std::make_shared<Mesh>(*sharedMesh) : std::make_shared<Mesh>();
    ownsMesh_ = true;
  }
  return sharedMesh;
}

MaterialPtr MeshRenderer::material() {
  // While no material is set, ownership stays unclaimed, so one assigned later is still copied.
  if (!ownsMaterial_ && sharedMaterial) {
    sharedMaterial = std::make_shared<Material>(*sharedMaterial);
    ownsMaterial_ = true;
  }
  return sharedMaterial;
}

}  // namespace facereel::engine
