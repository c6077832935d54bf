/*
 * Tests boxes against each other by centre point, and pairs the tracker's predictions with its
 * face list by index to drop DELETED faces.
 */
#include "detection/face_boxes.h"

#include <algorithm>

namespace facereel {

cv::Point BoxCentre(const cv::Rect& box) {
  // Halves truncate: x 10 with width 5 gives 12.
  return {box.x + box.width / 2, box.y + box.height / 2};
}

bool CentreInAny(const cv::Rect& box, std::span<const cv::Rect> areas) {
  const cv::Point centre = BoxCentre(box);
  return std::any_of(areas.begin(), areas.end(), [&](const cv::Rect& a) { return a.contains(centre); });
}

bool AnyCentredIn(const cv::Rect& area, std::span<const cv::Rect> boxes) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const cv::Rect& b) { return area.contains(BoxCentre(b)); });
}

void PredictFollowedFaces(const RectangleTracker& tracker, std::vector<cv::Rect>& boxes) {
  boxes = tracker.CreateCorrectionBySpeedOfRects();
  const std::vector<TrackedObject>& faces = tracker.trackedObjects();
  // The loop indexes both lists, so the shorter one bounds it.
  boxes.resize(std::min(boxes.size(), faces.size()));
  size_t kept = 0;
  // Compacts in place: kept never passes i, so no box is overwritten before it is read.
  for (size_t i = 0; i < boxes.size(); ++i)
    if (faces[i].state != TrackedState::DELETED) boxes[kept++] = boxes[i];
  boxes.resize(kept);
}

}  // namespace facereel
