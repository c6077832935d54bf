#pragma once
// Everything the compositor keeps for one face it follows, in one record keyed by the face's track id:
// made when the tracker reports the face NEW and dropped when it reports it DELETED (or when every track
// ends at once: a cut, a mask change, a new set-up). The face's colour lookup table and its mask mesh
// live in FaceMaskColorCorrector and TrackedMeshOverlay under the same id; the compositor makes and
// drops them together with the record (VideoCaptureVizorel::UpdateFollowedFaces), so that nothing of a
// face outlives it and nothing of a new face is left over from an old one.
//
//   FollowedFaces faces;
//   FollowedFace& face = faces.Make(id, 68, 320);   // on NEW
//   face.lowPass.Process(frame, &points, &points);  // while it is followed
//   faces.Drop(id);                                 // on DELETED
#include <map>
#include <vector>

#include "color/face_color_transfer.h"
#include "compositor/followed_face_boxes.h"
#include "engine/core/math.h"
#include "tracking/low_pass_points_filter.h"
#include "tracking/of_points_filter.h"

namespace facereel {

struct FollowedFace {
  // Filters for `points` landmarks; the low-pass filter's pixel threshold, set for 320-pixel-wide
  // frames, keeps its share of a frame `frameWidth` pixels wide.
  FollowedFace(int points, double frameWidth);
  FollowedFace(const FollowedFace&) = delete;
  FollowedFace& operator=(const FollowedFace&) = delete;

  LowPassPointsFilter lowPass;
  OFPointsFilter opticalFlow;
  // The landmarks of the last frame the face was detected in (holdLostFaces); empty: none.
  std::vector<engine::Vector2> heldLandmarks;
  // How its last BlazeFace box lay on its fit (blazeFaceSearchInterval).
  FollowedFaceBox box;
  // Its colour transfer (colorTransfer) and the offsets at its outline (boundaryBlend).
  FaceColorTransfer::Face color;
  std::vector<engine::Vector3> boundaryOffsets;
  // The grain of the picture on it, in grey levels (matchGrain).
  float grain = 0;
  // Whether its mask fades in (fadeInFrames): not for a face there from a shot's first frames, which
  // has no picture of it unmasked before, until its mask is first shown; and how opaque the mask was
  // in the last frame.
  bool fadesIn = true;
  float opacity = 0;
};

// The records of the faces followed now. One per compositor; main thread.
class FollowedFaces {
 public:
  // Ensures: face `id` has a record (a new one made as FollowedFace(points, frameWidth) when it had
  //   none); returns it.
  FollowedFace& Make(int id, int points, double frameWidth);
  // Ensures: face `id` has no record (its filters disposed first).
  void Drop(int id);
  // Drop for every face.
  void Clear();
  // The record of face `id`, or nullptr.
  FollowedFace* Find(int id);
  const FollowedFace* Find(int id) const;
  size_t size() const { return faces_.size(); }

  // Calls f(id, face) for every record, by id.
  template <class F>
  void ForEach(F&& f) {
    for (auto& [id, face] : faces_) f(id, face);
  }

 private:
  std::map<int, FollowedFace> faces_;
};

}  // namespace facereel
