#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/worker_pool.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/rasterizer.h"
#include "engine/scene/world.h"

namespace facereel::engine {
namespace {

struct DrawItem {
  int sortingOrder;
  int sequence;  // creation order, breaks ties
  const Mesh* mesh;
  const Material* material;
  const Transform* transform;
  std::optional<Rect> clipRect;
  size_t firstVertex;  // into the frame's placed vertices
  std::optional<PixelArea> clip;
  const std::vector<OutlineEdge>* outline;  // where its coverage edges are (or null)
};

// Rows per band at least: below this the per-band walk over every triangle would outweigh the drawing.
constexpr int kMinBandRows = 16;
// Bands per worker: more than one lets idle workers take over the bands that hold the masks.
constexpr int kBandsPerWorker = 8;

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
  items.clear();
  int sequence = 0;
  for (const auto& object : world.objects()) {
    if (!object || !object->activeInHierarchy()) continue;
    const MeshFilter* filter = nullptr;
    bool filterLooked = false;
    for (const auto& c : object->components()) {
      auto* r = dynamic_cast<const MeshRenderer*>(c.get());
      if (!r || !r->enabled || !r->sharedMaterial || !r->sharedMaterial->shader()) continue;
      if (!filterLooked) {
        filter = FindFilter(*object);
        filterLooked = true;
      }
      if (!filter || !filter->sharedMesh) continue;
      items.push_back({r->sortingOrder, sequence++, filter->sharedMesh.get(), r->sharedMaterial.get(),
                       &object->transform(), r->clipRect, 0, std::nullopt, nullptr});
    }
  }
  // std::stable_sort may allocate; the explicit tie-break gives the same order without it.
  std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
    return a.sortingOrder != b.sortingOrder ? a.sortingOrder < b.sortingOrder : a.sequence < b.sequence;
  });
}

// The first pixel whose centre lies at or beyond `edge`; far values (and not-a-number) are held beyond
// any picture's size so that the cast stays in range.
int FirstPixelFrom(float edge) {
  constexpr float kFar = 1 << 24;
  if (!(edge > -kFar)) return -static_cast<int>(kFar);
  return static_cast<int>(std::ceil(std::min(edge, kFar) - 0.5f));
}

// The pixels whose centres lie in the box of `rect` (object space) on the picture.
PixelArea ClipArea(const Rect& rect, const Matrix4x4& objectToPixels) {
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const float x : {rect.x, rect.x + rect.width})
    for (const float y : {rect.y, rect.y + rect.height}) {
      const Vector3 p = objectToPixels.MultiplyPoint({x, y, 0});
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
  return {FirstPixelFrom(minY), FirstPixelFrom(maxY), FirstPixelFrom(minX), FirstPixelFrom(maxX)};
}

// Rows [rowBegin, rowEnd) of every pixel set to one RGB colour.
void Fill(cv::Mat& image, const uint8_t (&rgb)[3], int rowBegin, int rowEnd) {
  for (int r = rowBegin; r < rowEnd; ++r) {
    uint8_t* row = image.ptr<uint8_t>(r);
    if (r == rowBegin) {
      for (int x = 0; x < image.cols; ++x) std::memcpy(row + 3 * x, rgb, 3);
    } else {
      std::memcpy(row, image.ptr<uint8_t>(rowBegin), 3 * static_cast<size_t>(image.cols));
    }
  }
}

// Clears and draws whole bands of the picture. The workers reach the caller's frame state through
// these references (its buffers are the caller's thread's own).
class BandDrawer {
 public:
  BandDrawer(const std::vector<DrawItem>& items, const std::vector<PlacedVertex>& vertices,
             const uint8_t (&background)[3], cv::Mat& image, cv::Mat* copy, int bands)
      : items_(items),
        vertices_(vertices),
        background_(background),
        image_(image),
        copy_(copy),
        bands_(bands) {}

  void operator()(int band) const {
    const int64_t height = image_.rows;
    const int rowBegin = static_cast<int>(height * band / bands_);
    const int rowEnd = static_cast<int>(height * (band + 1) / bands_);
    Fill(image_, background_, rowBegin, rowEnd);
    for (const DrawItem& item : items_)
      DrawMeshRows(*item.mesh, std::span(vertices_).subspan(item.firstVertex, item.mesh->vertices().size()),
                   *item.material, image_, rowBegin, rowEnd, item.clip, item.outline);
    if (copy_) image_.rowRange(rowBegin, rowEnd).copyTo(copy_->rowRange(rowBegin, rowEnd));
  }

 private:
  const std::vector<DrawItem>& items_;
  const std::vector<PlacedVertex>& vertices_;
  const uint8_t (&background_)[3];
  cv::Mat& image_;
  cv::Mat* copy_;
  int bands_;
};

}  // namespace

void Renderer::Render(const World& world, const Camera& camera, int width, int height, cv::Mat& image,
                      cv::Mat* copy) {
  if (width < 1 || height < 1) throw ArgumentException("The picture size must be positive.", "width");
  image.create(height, width, CV_8UC3);
  if (copy) copy->create(height, width, CV_8UC3);
  const Color& bg = camera.backgroundColor;
  const uint8_t background[3] = {ColourByte(bg.r), ColourByte(bg.g), ColourByte(bg.b)};

  // Kept between frames: drawing a frame allocates nothing once the scene's size was seen.
  thread_local std::vector<DrawItem> items;
  thread_local std::vector<PlacedVertex> vertices;
  // Grown, never shrunk: the outlines' buffers are kept from frame to frame.
  thread_local std::vector<std::vector<OutlineEdge>> outlines;
  items.clear();
  if (camera.orthographicSize > 0) CollectDrawItems(world, items);

  if (!items.empty()) {
    const Matrix4x4 cameraToWorld = camera.transform().localToWorldMatrix();
    const Vector3 centre{cameraToWorld.m[0][3], cameraToWorld.m[1][3], cameraToWorld.m[2][3]};
    const Matrix4x4 worldToPixels = WorldToPixels(centre, camera.orthographicSize, width, height);
    size_t total = 0;
    for (DrawItem& item : items) {
      item.firstVertex = total;
      total += item.mesh->vertices().size();
    }
    vertices.resize(total);
    for (DrawItem& item : items) {
      const Matrix4x4 objectToPixels = worldToPixels * item.transform->localToWorldMatrix();
      PlaceMesh(*item.mesh, objectToPixels,
                std::span(vertices).subspan(item.firstVertex, item.mesh->vertices().size()));
      if (item.clipRect) item.clip = ClipArea(*item.clipRect, objectToPixels);
    }
    if (outlines.size() < items.size()) outlines.resize(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
      DrawItem& item = items[k];
      if (!item.material->coverageEdges) continue;
      FindOutline(*item.mesh, std::span(vertices).subspan(item.firstVertex, item.mesh->vertices().size()),
                  outlines[k]);
      item.outline = &outlines[k];
    }
  }

  int bands = std::max(1, height / kMinBandRows);
  if (maxBands > 0) bands = std::min(bands, maxBands);
  // Our own pool: OpenCV's has one thread (ThreadBudget::libraryThreads), so a cv::parallel_for_ here
  // would draw every band on this thread.
  WorkerPool& pool = WorkerPool::Shared();
  bands = std::min(bands, kBandsPerWorker * (pool.threads() + 1));
  const BandDrawer drawer(items, vertices, background, image, copy, bands);
  if (bands == 1)
    drawer(0);
  else
    pool.Run(bands, drawer);
}

}  // namespace facereel::engine
