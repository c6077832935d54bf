#pragma once
// Small faces. BlazeFace sees the whole frame squeezed into 128 pixels, where a face a tenth of the
// frame wide is some 13 pixels: found in one frame, missed in the next, and a face missed for a few
// frames fades out. Two cheap steps keep such faces:
// - new faces are looked for in BlazeFace's corner squares (where faces appear two thirds larger): in
//   all four in the first frame after a start or a cut, then in one every few frames, the squares in
//   turn; a box found there becomes a face only when BlazeFace also scores it high on its own crop;
// - a small followed face the whole search misses is looked for on its own crop (where it fills a good
//   part of the model's input), so that once found it is followed rather than dropped.
// Large faces cost nothing beyond the corner squares: the whole search sees them.
#include <opencv2/core.hpp>
#include <vector>

#include "bridge/landmark_detector.h"
#include "detection/blaze_face_detector.h"
#include "tracking/rectangle_tracker.h"

namespace facereel {

// The corner squares searched in one frame: `count` of them from number `first` on.
struct CornerSquares {
  int first = 0, count = 0;
};

// The squares searched in the frame `composed` frames after the last start or cut (0: that frame
// itself): all of them in that first frame, then one corner square every `interval` frames, in turn.
// The finer squares are searched in the first frame only: the faces there from the start are found at
// once, and a face coming later is found by the corner squares and the whole search once it has grown
// to their size, without five more BlazeFace runs in every rotation. interval <= 0: none.
CornerSquares SmallFaceSquares(long long composed, int interval);

// Requires: frame is a continuous 8-bit RGB matrix; 0 <= tile < BlazeFaceDetector::kTiles.
// Ensures: appends to `detected` the boxes (as DetectBlazeFaceRects gives them) of the faces found in
//   the corner square `tile` with a score of at least 0.7 that are centred in no box of `detected` and
//   no followed face's predicted box, and that BlazeFace scores at least 0.7 on their own crop too
//   (BlazeFaceDetector::FindFace), where the eyes of the landmark fit in the box lie within a tenth
//   of the face's width of BlazeFace's eye key points on average. Leaves `landmarks` on frame when it
//   fitted any.
// `inSquare`, when given, is what detector.DetectTile(frame, tile, 0.7) gives (found ahead).
void AddCornerFaces(const cv::Mat& frame, int tile, const RectangleTracker& tracker,
                    std::vector<cv::Rect>& detected, BlazeFaceDetector& detector, LandmarkDetector& landmarks,
                    const std::vector<BlazeFaceDetection>* inSquare = nullptr);

// A corner square shows a quarter of the frame at two thirds more pixels, and BlazeFace takes more
// there for a face: a hand, a round clock. A box becomes a face only when it scores this both in the
// square and on a crop of its own, and the landmark fit agrees with it (EyesAgree). Searches of the
// squares made ahead use it too.
inline constexpr float kCornerFaceScore = 0.7f;

// Requires: frame as above; tracker not yet updated with `detected`.
// Ensures: removes from `detected` each box wider than 1.25 times two small followed faces (not
//   DELETED, predicted box narrower than kSmallFaceShare of the frame's long side) and covering a third
//   of each; then, for each small followed face whose predicted box lies inside the frame and has no
//   box of `detected` centred in it, appends the face BlazeFace finds on the box's crop
//   (BlazeFaceDetector::FindFace) when it scores at least kPlausibleFaceScore.
void FollowSmallFaces(const cv::Mat& frame, const RectangleTracker& tracker, std::vector<cv::Rect>& detected,
                      BlazeFaceDetector& detector);

// Faces narrower than this share of the frame's long side are the ones the whole search misses now and
// then; larger ones it finds in every frame where they show.
inline constexpr double kSmallFaceShare = 0.2;

}  // namespace facereel
