#pragma once
// Boxes of faces as the face searches compare them: a box stands for the face whose centre it holds
// (overlap alone would let a box beside a face pass for it), and a followed face is where the tracker
// expects it in this frame.
#include <opencv2/core.hpp>
#include <span>
#include <vector>

#include "tracking/rectangle_tracker.h"

namespace facereel {

// (x + width / 2, y + height / 2) in whole pixels.
cv::Point BoxCentre(const cv::Rect& box);

// Whether the centre of `box` lies in one of `areas`.
bool CentreInAny(const cv::Rect& box, std::span<const cv::Rect> areas);

// Whether one of `boxes` has its centre in `area`.
bool AnyCentredIn(const cv::Rect& area, std::span<const cv::Rect> boxes);

// Replaces `boxes` with the predicted boxes (RectangleTracker::CreateCorrectionBySpeedOfRects) of the
// tracker's faces that are not DELETED, in the tracker's order.
void PredictFollowedFaces(const RectangleTracker& tracker, std::vector<cv::Rect>& boxes);

}  // namespace facereel
