#pragma once
// Boxes for followed faces on the frames BlazeFace does not search whole (blazeFaceSearchInterval).
// A face's landmark fit follows it from frame to frame; BlazeFace's box sits on the face in a way of
// its own (higher and wider than the 68 points, and differently for a face turned aside). Each face
// keeps how its last BlazeFace box lay on its fit in that frame; on a frame between whole searches its
// box is that same placing on its fit of the frame before. Moving the box on by the fit's last step
// as well was measured no better on the quality clips (and worse at the frame's edge).
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "engine/core/math.h"

namespace facereel {

// A followed face whose box comes this close to the frame's edge (a share of the box's width) may be
// leaving, or be partly out in the next frame: its frame is searched whole.
inline constexpr double kFollowedEdgeMargin = 0.25;

// The box of the 68 face points (the forehead arc left out); empty for no points.
cv::Rect2f LandmarkBox(const std::vector<engine::Vector2>& points);

// What one followed face keeps of its boxes.
class FollowedFaceBox {
 public:
  // The face was fitted in this frame, its points spanning `fit` (LandmarkBox; empty: no fit);
  // `detectedBox`, when given, is the box a BlazeFace search found it in, in the same frame.
  void Fitted(const cv::Rect2f& fit, const std::optional<cv::Rect>& detectedBox);
  // The box BlazeFace's search would give the face in the next frame, as far as its last fit tells,
  // in whole pixels; none until the face has had a BlazeFace box and a fit in one frame, and none
  // when its last frame had no fit.
  std::optional<cv::Rect> NextBox() const;

 private:
  cv::Rect2f fit_;                         // the last fit's box (width 0: none)
  bool placed_ = false;                    // the placing below is known
  float dx_ = 0, dy_ = 0, w_ = 0, h_ = 0;  // the BlazeFace box's centre offset and size, in fit widths
};

}  // namespace facereel
