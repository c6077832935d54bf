/*
 * Weeds out face boxes with a cheap test first and a costly one second. ConfirmNewFaces erases a
 * candidate only when FollowedFaceExplains and then HogFindsFace both say no, so the HOG detector
 * runs only for boxes that overlap no followed face. Each such run overwrites scratch.
 */
#include "compositor/face_plausibility.h"

#include <opencv2/imgproc.hpp>

namespace facereel {
namespace {

constexpr double kConfirmWidth = 100;  // the HOG detector's window is 80 pixels

bool Overlaps(const cv::Rect& a, const cv::Rect& b) {
  return (a & b).area() > 0;
}

bool FollowedFaceExplains(const cv::Rect& candidate, const std::vector<TrackedRect>& followed) {
  for (const TrackedRect& face : followed)
    if (face.state != TrackedState::DELETED &&
        Overlaps(candidate, cv::Rect(face.x, face.y, face.width, face.height)))
      return true;
  return false;
}

bool HogFindsFace(const cv::Mat& frame, const cv::Rect& box, LandmarkDetector& detector, cv::Mat& scratch) {
  // A box 50 wide at x 200 is padded to 100 wide from x 175; scale 2 makes the copy 200 wide, with
  // the box at 50 to 150.
  const cv::Rect padded(box.x - box.width / 2, box.y - box.height / 2, box.width * 2, box.height * 2);
  const double scale = kConfirmWidth / std::max(1, box.width);
  const cv::Matx23d toScratch(scale, 0, -padded.x * scale, 0, scale, -padded.y * scale);
  const cv::Size size(static_cast<int>(padded.width * scale), static_cast<int>(padded.height * scale));
  // The padding may reach past the frame, where the edge pixels are repeated.
  cv::warpAffine(frame, scratch, toScratch, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  detector.SetImage(scratch.data, scratch.cols, scratch.rows, 3);
  const cv::Rect2d inScratch((box.x - padded.x) * scale, (box.y - padded.y) * scale, box.width * scale,
                             box.height * scale);
  // A face centred in the padding belongs to something beside the box and does not confirm it.
  for (const engine::Rect& r : detector.Detect())
    if (inScratch.contains(cv::Point2d(r.x + r.width / 2, r.y + r.height / 2))) return true;
  return false;
}

}  // namespace

void ConfirmNewFaces(const cv::Mat& frame, std::vector<cv::Rect>& candidates,
                     const std::vector<TrackedRect>& followed, LandmarkDetector& detector, cv::Mat& scratch) {
  std::erase_if(candidates, [&](const cv::Rect& c) {
    return !FollowedFaceExplains(c, followed) && !HogFindsFace(frame, c, detector, scratch);
  });
}

}  // namespace facereel
