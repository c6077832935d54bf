/*
 * Turns a face into three short arrays and measures how far apart two such sets lie. DescribeFace
 * derives one similarity from the two eye centres and uses it twice, to warp the pixels into the
 * crop and to carry the landmarks into the same frame. It sets valid last, and Merge and
 * LookDistance test that flag before reading the arrays.
 */
#include "compositor/face_look.h"

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace facereel {

namespace {

constexpr int kLeftEye = 36, kRightEye = 42, kEyePoints = 6;
// Where the eyes' centres go in the crop, and how far apart: the crop spans brows to chin.
constexpr float kEyeRow = 0.32f, kEyeSpan = 0.5f;
// Weights of the chroma's and the shape's distances beside the crop's (1 - correlation, 0 to 2).
constexpr float kChromaWeight = 6.0f, kShapeWeight = 1.5f;

cv::Point2f EyeCentre(const std::vector<engine::Vector2>& points, int first) {
  cv::Point2f sum(0, 0);
  for (int k = first; k < first + kEyePoints; ++k) sum += cv::Point2f(points[k].x, points[k].y);
  return sum / static_cast<float>(kEyePoints);
}

}  // namespace

// With samples at 3, the old values keep a weight of 0.75 and the new look adds 0.25. An invalid
// other changes nothing; an invalid receiver, or samples below 1, takes other whole.
void FaceLook::Merge(const FaceLook& other, int samples) {
  if (!other.valid) return;
  if (!valid || samples <= 0) {
    *this = other;
    return;
  }
  const float keep = static_cast<float>(samples) / static_cast<float>(samples + 1);
  const auto mix = [keep](auto& into, const auto& from) {
    for (size_t k = 0; k < into.size(); ++k) into[k] = keep * into[k] + (1 - keep) * from[k];
  };
  mix(crop, other.crop);
  mix(chroma, other.chroma);
  mix(shape, other.shape);
}

FaceLook DescribeFace(const cv::Mat& rgb, const std::vector<engine::Vector2>& landmarks) {
  FaceLookScratch scratch;
  return DescribeFace(rgb, landmarks, scratch);
}

FaceLook DescribeFace(const cv::Mat& rgb, const std::vector<engine::Vector2>& landmarks,
                      FaceLookScratch& scratch) {
  FaceLook look;
  if (landmarks.size() < FaceLook::kShapePoints || rgb.empty()) return look;
  const cv::Point2f left = EyeCentre(landmarks, kLeftEye), right = EyeCentre(landmarks, kRightEye);
  const cv::Point2f across = right - left;
  const float eyes = std::hypot(across.x, across.y);
  // Eyes under two pixels apart give no usable direction, and zero would be divided by below.
  if (eyes < 2) return look;
  // A similarity taking the eyes to their places in the crop.
  const float scale = kEyeSpan * FaceLook::kCropWidth / eyes;
  // The cosine and sine of the eye line's tilt, already multiplied by scale: eyes 48 pixels apart
  // must land 12 apart, so scale is 0.25.
  const float c = across.x / eyes * scale, s = across.y / eyes * scale;
  const cv::Point2f middle = (left + right) * 0.5f;
  const cv::Point2f target(FaceLook::kCropWidth * 0.5f, FaceLook::kCropHeight * kEyeRow);
  const cv::Matx23f toCrop(c, s, target.x - (c * middle.x + s * middle.y), -s, c,
                           target.y - (-s * middle.x + c * middle.y));
  cv::Mat& crop = scratch.crop;
  cv::warpAffine(rgb, crop, cv::Mat(toCrop), cv::Size(FaceLook::kCropWidth, FaceLook::kCropHeight),
                 cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const cv::Scalar mean = cv::mean(crop);
  const double sum = mean[0] + mean[1] + mean[2];
  // An all-black crop would give 0 / 0, so each share becomes a third.
  for (int k = 0; k < 3; ++k) look.chroma[k] = sum > 0 ? static_cast<float>(mean[k] / sum) : 1.0f / 3;
  cv::Mat& grey = scratch.grey;
  cv::cvtColor(crop, grey, crop.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
  cv::Scalar greyMean, spread;
  cv::meanStdDev(grey, greyMean, spread);
  // The floor keeps a flat crop from being divided by a spread of zero.
  const float sd = std::max(1.0f, static_cast<float>(spread[0]));
  for (int y = 0, k = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x, ++k)
      look.crop[k] = (static_cast<float>(grey.at<uint8_t>(y, x)) - static_cast<float>(greyMean[0])) / sd;
  for (int k = 0; k < FaceLook::kShapePoints; ++k) {
    const float dx = landmarks[k].x - middle.x, dy = landmarks[k].y - middle.y;
    // Dividing by scale * eyes cancels the scale held in c and s, which leaves units of eye
    // distance with the eye centres at -0.5 and 0.5.
    look.shape[2 * k] = (c * dx + s * dy) / (scale * eyes);
    look.shape[2 * k + 1] = (-s * dx + c * dy) / (scale * eyes);
  }
  look.valid = true;
  return look;
}

float LookDistance(const FaceLook& a, const FaceLook& b) {
  if (!a.valid || !b.valid) return std::numeric_limits<float>::infinity();
  // Both crops are already normalised, so the mean of their products serves as the correlation.
  float correlation = 0;
  for (size_t k = 0; k < a.crop.size(); ++k) correlation += a.crop[k] * b.crop[k];
  correlation /= static_cast<float>(a.crop.size());
  float chroma = 0;
  for (size_t k = 0; k < a.chroma.size(); ++k) chroma += std::abs(a.chroma[k] - b.chroma[k]);
  float shape = 0;
  for (size_t k = 0; k < a.shape.size(); k += 2)
    shape += std::hypot(a.shape[k] - b.shape[k], a.shape[k + 1] - b.shape[k + 1]);
  shape /= static_cast<float>(FaceLook::kShapePoints);
  // A correlation of 0.8, a chroma distance of 0.02 and a shape distance of 0.1 give 0.2 + 0.12 +
  // 0.15 = 0.47, under kSamePersonDistance.
  return (1 - correlation) + kChromaWeight * chroma + kShapeWeight * shape;
}

}  // namespace facereel
