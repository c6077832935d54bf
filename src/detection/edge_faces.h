#pragma once
// Faces leaving the frame. A detector stops seeing a face once a fifth or so of it is cut off by the
// frame's edge, and the face would fade out and be dropped while most of it is still in view. A
// followed face whose predicted box reaches over the edge is kept instead, as long as BlazeFace,
// seeing the frame's border pixels repeated beyond the edge, still scores a face there.
// A face that went out further ends its track; coming back, it would stay unmasked until the detector
// sees it again, with a fifth or less of it cut off. Where such a track ended is remembered for a
// while, and a face coming back there is looked for the same way.
#include <opencv2/core.hpp>
#include <vector>

#include "detection/blaze_face_detector.h"
#include "tracking/rectangle_tracker.h"

namespace facereel {

// Requires: frame is a continuous 8-bit RGB matrix; tracker has not yet been updated with `detected`.
// Ensures: appends to `detected` the predicted box (RectangleTracker::CreateCorrectionBySpeedOfRects)
//   of each followed face (not DELETED) that lies partly outside the frame, at most half, in which no
//   detected box is centred, and whose BlazeFace score there is at least kPlausibleFaceScore.
void KeepFacesAtTheEdge(const cv::Mat& frame, const RectangleTracker& tracker,
                        std::vector<cv::Rect>& detected, BlazeFaceDetector& detector);

// Where faces left the frame, and the faces coming back there. One per compositor; not thread-safe.
class FaceExits {
 public:
  // Frames an exit is remembered for: a face stepping out and back within some one and a half seconds.
  static constexpr int kMemory = 45;

  // Requires: frame is a continuous 8-bit RGB matrix; tracker has not yet been updated with
  //   `detected` (the faces it ended in its last update are still listed, DELETED).
  // Ensures: remembers the last box of each face the tracker ended while that box reached over the
  //   frame's edge; forgets exits remembered kMemory frames ago and those in which a box of `detected`
  //   or a followed face's predicted box is centred; then, for each exit left (remembered before this
  //   frame, or in it when the tracker's deletedObjectsTakeDetections is off), looks for the face
  //   BlazeFace finds on the crop round it, border pixels repeated beyond the edge
  //   (BlazeFaceDetector::FindFace). When that scores at least kPlausibleFaceScore, a box of the exit's
  //   size placed round its eyes, nose and mouth is appended to `detected` if at most half of it lies
  //   outside the frame, and the exit is forgotten.
  void FindReturningFaces(const cv::Mat& frame, const RectangleTracker& tracker,
                          std::vector<cv::Rect>& detected, BlazeFaceDetector& detector);

  // Forgets every exit: after a cut the faces that left belong to another scene.
  void Clear() { exits_.clear(); }

  // The exits remembered now.
  size_t size() const { return exits_.size(); }

 private:
  struct Exit {
    cv::Rect box;  // the face's last box, reaching over the frame's edge
    int age = 0;   // frames since it was remembered
  };
  std::vector<Exit> exits_;
};

// The landmark fit of a box that reaches outside the frame: dlib's shape predictor reads black beyond
// the image, which pulls the jaw and brows in. `padded` receives the frame with its border pixels
// repeated far enough for every box of `boxes`; `offset` is where the frame's origin lies in it.
// Returns false (and leaves padded alone) when every box lies inside the frame.
bool PadFrameForBoxes(const cv::Mat& frame, const std::vector<cv::Rect>& boxes, cv::Mat& padded,
                      cv::Point& offset);

}  // namespace facereel
