/*
 * Finds faces with dlib's HOG detector and fits landmark points inside a given rectangle, both on
 * the image last handed to SetImage. Construction takes the model from a process-wide map of weak
 * pointers and loads it only when no live detector holds it. Both detection and fitting reach the
 * pixels through Impl::WithImage, which calls nothing until an image with pixels is set, so their
 * results then stay empty. A failed load leaves the model null and Dispose leaves impl_ null;
 * IsReady covers both cases.
 */
#include "bridge/landmark_detector.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/revision.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "bridge/compact_shape_predictor.h"
#include "bridge/dlib_buffer_image.h"
#include "engine/core/errors.h"
#include "engine/core/log.h"

namespace facereel {
namespace {

using detail::GreyImage;
using detail::RgbImage;

using ShapePredictor = CompactShapePredictor;
using FaceDetector = dlib::frontal_face_detector;

std::atomic<int> g_loadCount{0};

// The model is immutable once loaded and large: detectors made from one file share it while any of
// them holds it, and the last one to go frees it.
struct ModelCache {
  // Held for the whole of a load: of two detectors made at once from one path, the second waits
  // and then shares the first one's model instead of loading it again.
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<const ShapePredictor>> models;
};

ModelCache& modelCache() {
  static ModelCache instance;
  return instance;
}

// Brings different spellings of one path, such as "m/../m/a.dat" and "m/a.dat", to the same key so
// that they share a model. If the path cannot be resolved, the text as given is the key.
std::string CacheKey(const std::string& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

std::shared_ptr<const ShapePredictor> LoadShapePredictor(const std::string& path) {
  auto& cache = modelCache();
  std::lock_guard lock(cache.mutex);
  const std::string key = CacheKey(path);
  if (auto it = cache.models.find(key); it != cache.models.end()) {
    if (auto shared = it->second.lock()) return shared;
    // The entry outlived its model. It must go, because emplace below leaves an existing key
    // untouched: the dead pointer would stay and each later detector would load the file again.
    cache.models.erase(it);
  }

  if (!std::ifstream(path, std::ios::binary)) {
    engine::Log::Error("Cannot open the shape predictor file \"" + path + "\".");
    return nullptr;
  }
  std::shared_ptr<const ShapePredictor> model;
  try {
    // Counted before the load, so an attempt that throws counts too; a shared model or a file that
    // does not open adds nothing.
    g_loadCount.fetch_add(1);
    model = ShapePredictor::Load(path, ShapePredictor::DefaultCacheDir());
  } catch (const std::exception& e) {
    engine::Log::Error("Cannot read the shape predictor file \"" + path + "\": " + e.what());
    return nullptr;
  }
  if (model->num_parts() == 0) {
    engine::Log::Error("The shape predictor file \"" + path + "\" holds no parts.");
    return nullptr;
  }
  // Reached only by a usable model: failures are not remembered, so the next detector made from
  // that path tries again.
  cache.models.emplace(key, model);
  return model;
}

// Building the HOG detector decodes its embedded model; do it once and copy the result, since
// detection itself changes the detector's scanner state.
const FaceDetector& DetectorPrototype() {
  static const FaceDetector prototype = dlib::get_frontal_face_detector();
  return prototype;
}

constexpr int kDefaultNumParts = 68;

}  // namespace

struct LandmarkDetector::Impl {
  std::shared_ptr<const ShapePredictor> model;
  // Made on first use: decoding the detector's model costs a few tenths of a second, and sessions on
  // the Haar cascade never need it.
  std::optional<FaceDetector> detector;
  // Holds only a pointer and a size. For RGBA input it points into rgbCopy, and since Impl stays
  // in place on the heap when a detector is moved, that pointer survives the move.
  std::variant<std::monostate, GreyImage, RgbImage> image;
  dlib::array2d<dlib::rgb_pixel> rgbCopy;  // reused for RGBA input

  // Calls fn with the current image, if there is one with pixels.
  template <typename Fn>
  void WithImage(Fn&& fn) const {
    if (const auto* grey = std::get_if<GreyImage>(&image); grey && grey->rows > 0 && grey->cols > 0)
      fn(*grey);
    if (const auto* rgb = std::get_if<RgbImage>(&image); rgb && rgb->rows > 0 && rgb->cols > 0) fn(*rgb);
  }
};

LandmarkDetector::LandmarkDetector(const std::string& shapePredictorPath) : impl_(std::make_unique<Impl>()) {
  impl_->model = LoadShapePredictor(shapePredictorPath);
}

// Defaulted here rather than in the header, since unique_ptr needs the complete Impl to delete it.
LandmarkDetector::~LandmarkDetector() = default;
LandmarkDetector::LandmarkDetector(LandmarkDetector&&) noexcept = default;
LandmarkDetector& LandmarkDetector::operator=(LandmarkDetector&&) noexcept = default;

void LandmarkDetector::SetImage(const unsigned char* pixels, int width, int height, int bytesPerPixel) {
  // The arguments are checked before anything is stored, and also on a disposed detector, which
  // then ignores a valid image.
  if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4)
    throw engine::ArgumentException("bytesPerPixel must be 1, 3 or 4.", "bytesPerPixel");
  if (width < 0 || height < 0)
    throw engine::ArgumentException("width and height must not be negative.", "width");
  if (!pixels && width * height != 0) throw engine::ArgumentNullException("pixels");
  if (!impl_) return;

  if (bytesPerPixel == 1) {
    impl_->image = GreyImage{pixels, height, width};
  } else if (bytesPerPixel == 3) {
    impl_->image = RgbImage{pixels, height, width};
  } else {
    auto& copy = impl_->rgbCopy;
    copy.set_size(height, width);
    for (long r = 0; r < height; ++r) {
      const unsigned char* src = pixels + r * width * 4;
      for (long c = 0; c < width; ++c, src += 4) copy[r][c] = dlib::rgb_pixel(src[0], src[1], src[2]);
    }
    // The copy's rows are packed, width * 3 bytes each, which is the row step BufferImage reports
    // to dlib. The view is taken after set_size, which may move the pixels.
    impl_->image = RgbImage{reinterpret_cast<const unsigned char*>(dlib::image_data(copy)), height, width};
  }
}

std::vector<RectDetection> LandmarkDetector::DetectRectDetection(double adjustThreshold) {
  std::vector<RectDetection> result;
  if (!IsReady()) return result;
  std::vector<dlib::rect_detection> found;
  // Each detector works on its own copy of the prototype, because a detection run changes the
  // scanner inside it.
  if (!impl_->detector) impl_->detector = DetectorPrototype();
  impl_->WithImage([&](const auto& img) { (*impl_->detector)(img, found, adjustThreshold); });
  result.reserve(found.size());
  for (const auto& d : found) {
    const dlib::rectangle& r = d.rect;
    // dlib's right and bottom edges are inclusive: left 10 and right 89 give a width of 80.
    result.push_back({{static_cast<float>(r.left()), static_cast<float>(r.top()),
                       static_cast<float>(r.width()), static_cast<float>(r.height())},
                      d.detection_confidence,
                      d.weight_index});
  }
  return result;
}

std::vector<engine::Rect> LandmarkDetector::Detect(double adjustThreshold) {
  std::vector<engine::Rect> rects;
  for (const RectDetection& d : DetectRectDetection(adjustThreshold)) rects.push_back(d.rect);
  return rects;
}

std::vector<engine::Vector2> LandmarkDetector::DetectLandmark(const engine::Rect& rect) {
  std::vector<engine::Vector2> points;
  if (!IsReady()) return points;
  // The inverse of Detect's conversion: a rectangle Detect returned maps back onto the same pixels.
  const long left = std::lround(rect.x);
  const long top = std::lround(rect.y);
  // Both edges are rounded, not the width, and 1 is taken off for dlib's inclusive edge: x 10 and
  // width 80 give right 89, while x 10.4 and width 20.3 give left 10 and right 30.
  const dlib::rectangle box(left, top, std::lround(rect.x + rect.width) - 1,
                            std::lround(rect.y + rect.height) - 1);
  // One buffer per thread, so that fits running at once on this detector do not share it and later
  // calls can reuse its memory.
  thread_local std::vector<dlib::point> parts;
  impl_->WithImage([&](const auto& img) {
    impl_->model->Fit(img, box, parts);
    points.reserve(parts.size());
    for (const dlib::point& p : parts)
      points.push_back({static_cast<float>(p.x()), static_cast<float>(p.y())});
  });
  return points;
}

int LandmarkDetector::GetShapePredictorNumParts() const {
  if (impl_ && impl_->model) return static_cast<int>(impl_->model->num_parts());
  return kDefaultNumParts;
}

bool LandmarkDetector::IsReady() const {
  return impl_ && impl_->model;
}

void LandmarkDetector::Dispose() {
  impl_.reset();
}

int LandmarkDetector::ShapePredictorLoadCount() {
  return g_loadCount.load();
}

}  // namespace facereel

namespace facereel {

std::string DlibVersion() {
  return std::to_string(DLIB_MAJOR_VERSION) + "." + std::to_string(DLIB_MINOR_VERSION);
}

}  // namespace facereel
