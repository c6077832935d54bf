/*
 * Draws the outline and the holes on two separate canvases, because each is softened with a box of
 * its own size, then combines them by XOR. Polygon points pass from texture coordinates to pixels
 * before filling, and the blur scales with the texture. Nothing is kept between calls.
 */
#include "mask/alpha_mask_texture_creater.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bridge/mat_texture.h"

namespace facereel {
namespace {

const cv::Scalar kBlack(0, 0, 0, 255);
const cv::Scalar kWhite(255, 255, 255, 255);

// Side of a box kernel: a fraction of the texture side, fraction dropped. Small textures would give
// zero, which cv::blur rejects; one pixel means no softening in that direction.
int KernelSide(float side, double fraction) {
  // A side of 512 with fraction 0.03 gives 15.36, so 15; a side of 20 gives 0.6, which truncates
  // to 0 and is raised to 1.
  return std::max(1, static_cast<int>(side * fraction));
}

std::vector<cv::Point> ToPixels(const std::vector<engine::Vector2>& polygon, float width, float height) {
  std::vector<cv::Point> pixels;
  pixels.reserve(polygon.size());
  for (const auto& p : polygon) {
    const float column = p.x * width;
    // Rows count downward while v counts upward: at height 512, v = 0.75 lands on row 128.
    const float row = height - p.y * height;
    pixels.emplace_back(static_cast<int>(column), static_cast<int>(row));
  }
  return pixels;
}

void FillPolygon(cv::Mat& canvas, const std::vector<engine::Vector2>& polygon, float width, float height) {
  const std::vector<cv::Point> pixels = ToPixels(polygon, width, height);
  if (pixels.empty()) return;
  cv::fillConvexPoly(canvas, pixels, kWhite, cv::LINE_AA, 0);
}

}  // namespace

std::shared_ptr<engine::Texture> AlphaMaskTextureCreater::CreateAlphaMaskTexture(
    float width, float height, const std::vector<engine::Vector2>& baseArea,
    const std::vector<std::vector<engine::Vector2>>& exclusionAreas) {
  const int columns = static_cast<int>(width);
  const int rows = static_cast<int>(height);

  cv::Mat outline(rows, columns, CV_8UC4, kBlack);
  FillPolygon(outline, baseArea, width, height);
  cv::blur(outline, outline, cv::Size(KernelSide(width, 0.03), KernelSide(height, 0.03)));

  cv::Mat holes(rows, columns, CV_8UC4, kBlack);
  // All holes share one canvas before the XOR, so where two overlap they stay white instead of
  // cancelling out.
  for (const auto& area : exclusionAreas) FillPolygon(holes, area, width, height);
  cv::blur(holes, holes, cv::Size(KernelSide(width, 0.01), KernelSide(height, 0.01)), cv::Point(-1, -1),
           cv::BORDER_CONSTANT);

  cv::Mat result;
  // Inside the outline 255 ^ 0 stays 255; inside a hole 255 ^ 255 gives 0.
  cv::bitwise_xor(outline, holes, result);

  auto texture = std::make_shared<engine::Texture>(columns, rows, engine::TextureFormat::RGB24, false);
  MatToTexture(result, *texture);
  return texture;
}

}  // namespace facereel
