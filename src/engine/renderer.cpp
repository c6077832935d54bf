/*
 * Turns a world and a camera into a picture. Render fills the image with the background, gathers
 * the drawable meshes into a sorted list, builds one world-to-pixel matrix from the camera, and
 * hands each mesh with its combined matrix to DrawMesh. The list holds borrowed pointers into the
 * world's objects, so the world must not change while a frame is drawn. An empty scene or an
 * unusable camera size leaves just the background.
 */
#include "engine/renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/camera.h"
#include "engine/errors.h"
#include "engine/mesh_renderer.h"
#include "engine/rasterizer.h"
#include "engine/world.h"

namespace facereel::engine {
namespace {

struct DrawItem {
  int sortingOrder;
  int sequence;  // creation order, breaks ties
  const Mesh* mesh;
  const Material* material;
  const Transform* transform;
};

uint8_t ColourByte(float channel) {
  return static_cast<uint8_t>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

// World (x right, y up) to pixels (x right, y down) for an orthographic camera centred on `centre`.
Matrix4x4 WorldToPixels(Vector3 centre, float orthographicSize, int width, int height) {
  const float ppu = static_cast<float>(height) / (2.0f * orthographicSize);
  Matrix4x4 m;
  m.m[0] = {ppu, 0, 0, 0.5f * static_cast<float>(width) - centre.x * ppu};
  m.m[1] = {0, -ppu, 0, 0.5f * static_cast<float>(height) + centre.y * ppu};
  return m;
}

const MeshFilter* FindFilter(const SceneObject& object) {
  for (const auto& c : object.components())
    if (auto* f = dynamic_cast<const MeshFilter*>(c.get())) return f;
  return nullptr;
}

void CollectDrawItems(const World& world, std::vector<DrawItem>& items) {
  // Drops the last frame's pointers, which may be dangling by now, but keeps the capacity.
  items.clear();
  int sequence = 0;
  for (const auto& object : world.objects()) {
    if (!object || !object->activeInHierarchy()) continue;
    const MeshFilter* filter = nullptr;
    bool filterLooked = false;
    for (const auto& c : object->components()) {
      auto* r = dynamic_cast<const MeshRenderer*>(c.get());
      if (!r || !r->enabled || !r->sharedMaterial || !r->sharedMaterial->shader()) continue;
      // A failed lookup is remembered too, so an object with several renderers is scanned for its
      // filter once.
      if (!filterLooked) {
        filter = FindFilter(*object);
        filterLooked = true;
      }
      if (!filter || !filter->sharedMesh) continue;
      items.push_back({r->sortingOrder, sequence++, filter->sharedMesh.get(), r->sharedMaterial.get(),
                       &object->transform()});
    }
  }
  // std::stable_sort may allocate; the explicit tie-break gives the same order without it.
  std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
    // Sorting orders 1, 0, 0 with sequences 0, 1, 2 are drawn as 1, 2, 0.
    return a.sortingOrder != b.sortingOrder ? a.sortingOrder < b.sortingOrder : a.sequence < b.sequence;
  });
}

}  // namespace

void Renderer::Render(const World& world, const Camera& camera, int width, int height, cv::Mat& image) {
  if (width < 1 || height < 1) throw ArgumentException("The picture size must be positive.", "width");
  image.create(height, width, CV_8UC3);
  const Color& bg = camera.backgroundColor;
  image.setTo(cv::Scalar(ColourByte(bg.r), ColourByte(bg.g), ColourByte(bg.b)));
  // Written as a negation so that NaN is turned away along with zero and negative sizes.
  if (!(camera.orthographicSize > 0)) return;

  // Kept between frames: drawing a frame allocates nothing once the scene's size was seen.
  thread_local std::vector<DrawItem> items;
  CollectDrawItems(world, items);
  if (items.empty()) return;

  const Matrix4x4 cameraToWorld = camera.transform().localToWorldMatrix();
  // Just the translation column is read, so turning or scaling the camera does not alter the
  // picture.
  const Vector3 centre{cameraToWorld.m[0][3], cameraToWorld.m[1][3], cameraToWorld.m[2][3]};
  const Matrix4x4 worldToPixels = WorldToPixels(centre, camera.orthographicSize, width, height);
  for (const DrawItem& item : items)
    DrawMesh(*item.mesh, worldToPixels * item.transform->localToWorldMatrix(), *item.material, image);
}

}  // namespace facereel::engine
