/*
 * Builds the coverage texture from two distance maps, one measured inwards from the outline and
 * one measured away from the holes. Each distance is divided by its band width and eased, and the
 * two results are multiplied into one grey value per pixel. Rows count downwards while texture
 * coordinates run upwards, so points are flipped before they are drawn or compared with a row.
 */
#include "mask/feathered_alpha_mask.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "bridge/mat_texture.h"

namespace facereel {
namespace {

constexpr int kShift = 4;  // polygons filled with 1/16-pixel vertices

// Vertices are fixed-point, 16 units to a pixel, to match the shift given to fillConvexPoly. At
// 100 x 100, (0.5, 0.25) becomes (800, 1200), which is column 50, row 75.
std::vector<cv::Point> ToPixels(const std::vector<engine::Vector2>& polygon, float width, float height) {
  std::vector<cv::Point> pixels;
  pixels.reserve(polygon.size());
  for (const auto& p : polygon)
    pixels.emplace_back(static_cast<int>(p.x * width * (1 << kShift)),
                        static_cast<int>((height - p.y * height) * (1 << kShift)));
  return pixels;
}

// Distance in pixels from each pixel inside the polygons to the nearest pixel outside them.
cv::Mat DistanceInside(const std::vector<std::vector<engine::Vector2>>& polygons, cv::Size size, float width,
                       float height) {
  cv::Mat inside(size, CV_8UC1, cv::Scalar(0));
  for (const auto& polygon : polygons)
    if (!polygon.empty())
      cv::fillConvexPoly(inside, ToPixels(polygon, width, height), 255, cv::LINE_8, kShift);
  cv::Mat distance;
  cv::distanceTransform(inside, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
  return distance;
}

float Smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

}  // namespace

std::shared_ptr<engine::Texture> CreateFeatheredAlphaMask(
    float width, float height, const std::vector<engine::Vector2>& baseArea,
    const std::vector<std::vector<engine::Vector2>>& holes, const FeatherWidths& widths) {
  const cv::Size size(std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height)));
  const cv::Mat outline = DistanceInside({baseArea}, size, width, height);
  // Holes are drawn as zeros because distanceTransform measures to the nearest zero pixel, so
  // inside a hole the distance, and with it the coverage, is 0.
  cv::Mat holeMask(size, CV_8UC1, cv::Scalar(255));
  for (const auto& hole : holes)
    if (!hole.empty()) cv::fillConvexPoly(holeMask, ToPixels(hole, width, height), 0, cv::LINE_8, kShift);
  cv::Mat awayFromHoles;
  cv::distanceTransform(holeMask, awayFromHoles, cv::DIST_L2, cv::DIST_MASK_PRECISE);

  float top = static_cast<float>(size.height), bottom = 0;
  for (const auto& p : baseArea) {
    const float row = height - p.y * height;
    top = std::min(top, row);
    bottom = std::max(bottom, row);
  }
  const float middle = (top + bottom) / 2;
  // Both bands are at least one pixel wide, which keeps the divisions in the loop away from zero.
  const float outlineBand = std::max(1.0f, widths.outline * width);
  const float holeBand = std::max(1.0f, widths.holes * width);

  cv::Mat coverage(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    // An empty or flat outline has no rows between top and middle, so the test keeps t at 0
    // instead of dividing.
    const float t =
        middle > top ? std::clamp((middle - static_cast<float>(y)) / (middle - top), 0.0f, 1.0f) : 0;
    // With a width of 500 and the default widths the band is 30 pixels from the middle row down
    // and reaches 75 at the top row.
    const float band = outlineBand * (1 + (widths.forehead - 1) * t);
    const float* d = outline.ptr<float>(y);
    const float* h = awayFromHoles.ptr<float>(y);
    auto* out = coverage.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x) {
      const float c = Smoothstep(d[x] / band) * Smoothstep(h[x] / holeBand);
      const auto v = static_cast<uint8_t>(std::lround(255 * c));
      out[x] = {v, v, v};
    }
  }
  auto texture =
      std::make_shared<engine::Texture>(size.width, size.height, engine::TextureFormat::RGB24, false);
  MatToTexture(coverage, *texture);
  return texture;
}

}  // namespace facereel
