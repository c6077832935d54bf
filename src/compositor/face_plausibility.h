#pragma once
// A second opinion on new faces: the Haar cascade also fires on wallpaper, fruit and folds of cloth,
// and each such box would become a mask. A box that no followed face explains is kept only when dlib's
// HOG detector, a detector of a different kind, also finds a face in it.
#include <opencv2/core.hpp>
#include <vector>

#include "bridge/landmark_detector.h"
#include "tracking/tracked_rect.h"

namespace facereel {

// Requires: frame is a continuous 8-bit RGB matrix; scratch is any matrix (reused between calls).
// Ensures: removes from candidates (order kept) each box that overlaps no followed face (state not
//   DELETED) and in which, padded by half its size each way and scaled to 100 pixels wide, the HOG
//   detector finds no face centred inside the box. Leaves the padded copy handed to `detector` when it
//   looked at one.
void ConfirmNewFaces(const cv::Mat& frame, std::vector<cv::Rect>& candidates,
                     const std::vector<TrackedRect>& followed, LandmarkDetector& detector, cv::Mat& scratch);

}  // namespace facereel
