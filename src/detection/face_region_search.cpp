#include "detection/face_region_search.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "detection/face_detection.h"

namespace facereel {
namespace {

// The square searched round a face, as a multiple of its side: room for the largest face looked for
// and for a face moving a good part of its width between frames.
constexpr double kRegionSide = 2.2;
// Faces looked for round a followed one: from its side divided by this to its side times this.
constexpr double kSideRange = 1.4;

// The box the cascade itself gave (before ShiftHaarFaceRect), in the pixels of the searched image.
cv::Rect2d CascadeBox(const cv::Rect& shifted, double scale) {
  const int shift = ShiftHaarFaceRect(cv::Rect(0, 0, shifted.width, shifted.height)).y;
  return {shifted.x / scale, (shifted.y - shift) / scale, shifted.width / scale, shifted.height / scale};
}

// A face found twice (from two followed faces close together) overlaps its first finding mostly.
bool AlreadyFound(const cv::Rect& face, const std::vector<cv::Rect>& found) {
  for (const cv::Rect& f : found)
    if ((f & face).area() * 2 > std::min(f.area(), face.area())) return true;
  return false;
}

// The faces of sides round `box` in the square round it, in the pixels of `equalized`.
void SearchRound(const cv::Mat& equalized, const cv::Rect2d& box, cv::CascadeClassifier& cascade,
                 std::vector<cv::Rect>& found, std::vector<cv::Rect>& scratch) {
  const double side = std::max(box.width, box.height);
  const double half = side * kRegionSide / 2;
  const cv::Point2d centre(box.x + box.width / 2, box.y + box.height / 2);
  const cv::Rect region = cv::Rect(cv::Point(static_cast<int>(std::floor(centre.x - half)),
                                             static_cast<int>(std::floor(centre.y - half))),
                                   cv::Point(static_cast<int>(std::ceil(centre.x + half)),
                                             static_cast<int>(std::ceil(centre.y + half)))) &
                          cv::Rect(0, 0, equalized.cols, equalized.rows);
  const int smallest = std::max(HaarMinFaceSide(equalized.cols), static_cast<int>(side / kSideRange));
  const int largest = std::min({region.width, region.height, static_cast<int>(std::ceil(side * kSideRange))});
  if (largest < smallest) return;
  scratch.clear();
  RunHaarCascade(equalized(region), cv::Size(smallest, smallest), cv::Size(largest, largest), cascade,
                 scratch);
  for (cv::Rect face : scratch) {
    face += region.tl();
    if (!AlreadyFound(face, found)) found.push_back(face);
  }
}

}  // namespace

bool IsWholeSearchFrame(long long index, int interval) {
  return interval <= 1 || index % interval == 0;
}

std::vector<cv::Rect> DetectHaarFacesAround(const cv::Mat& frame, const std::vector<cv::Rect>& around,
                                            cv::CascadeClassifier& cascade, cv::Mat& grayMat) {
  std::vector<cv::Rect> found;
  if (cascade.empty() || frame.empty() || around.empty()) return found;
  // Kept between frames so that the per-frame path allocates no image of its own.
  thread_local cv::Mat scaled, equalized;
  thread_local std::vector<cv::Rect> scratch;
  double scale = 1.0;
  cv::equalizeHist(HaarSearchGray(frame, grayMat, scaled, scale), equalized);
  for (const cv::Rect& box : around) SearchRound(equalized, CascadeBox(box, scale), cascade, found, scratch);
  for (cv::Rect& face : found) face = ScaledBack(ShiftHaarFaceRect(face), scale);
  SortHaarFaces(found);
  return found;
}

}  // namespace facereel
