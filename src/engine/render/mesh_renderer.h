#pragma once
// Components that put a mesh on screen. Asking a filter for mesh() or a renderer for material()
// gives the object its own copy the first time (later calls return that copy); the shared forms
// read what is drawn without copying.
#include <optional>

#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/component.h"

namespace facereel::engine {

class MeshFilter final : public Cloneable<MeshFilter> {
 public:
  MeshFilter() = default;
  // A copied filter shares the original's mesh until it asks for its own.
  MeshFilter(const MeshFilter& other) : Cloneable<MeshFilter>(other), sharedMesh(other.sharedMesh) {}

  MeshPtr sharedMesh;
  // The object's own mesh, copied from sharedMesh on first use.
  MeshPtr mesh();
  bool ownsMesh() const { return ownsMesh_; }

 private:
  bool ownsMesh_ = false;
};

class MeshRenderer final : public Cloneable<MeshRenderer> {
 public:
  MeshRenderer() = default;
  // A copied renderer shares the original's material until it asks for its own.
  MeshRenderer(const MeshRenderer& other)
      : Cloneable<MeshRenderer>(other),
        sharedMaterial(other.sharedMaterial),
        sortingOrder(other.sortingOrder),
        enabled(other.enabled),
        clipRect(other.clipRect) {}

  MaterialPtr sharedMaterial;
  int sortingOrder = 0;
  bool enabled = true;
  // A rectangle in the object's own space (x, y its lower left corner): when set, only the pixels of
  // its box on the picture are drawn.
  std::optional<Rect> clipRect;
  // The object's own material, copied from sharedMaterial on first use.
  MaterialPtr material();
  bool ownsMaterial() const { return ownsMaterial_; }

 private:
  bool ownsMaterial_ = false;
};

// Kept so mesh objects carry what callers expect; nothing collides in a headless render.
class MeshCollider final : public Cloneable<MeshCollider> {
 public:
  MeshPtr sharedMesh;
};

}  // namespace facereel::engine
