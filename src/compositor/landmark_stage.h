#pragma once
// The landmark stage, the second of the compositor's three per-frame stages: fits each followed face's
// landmarks in the frame (on a padded copy for boxes over its edge), runs its optical flow beside the
// fits, its filters after them, and holds the landmarks of a face whose fit without a detection strays.
//   Reads:  the frame, the faces followed (the tracker's boxes, in order), their records' filters and
//           held landmarks, the landmark detector, the frame's flow pyramid when the look-ahead built
//           it, the settings of the moment (Settings).
//   Writes: one landmark list per face (landmarks(), in the faces' order, the forehead arc added), the
//           records' filters and held landmarks, the frame's texture when given one (uploaded beside
//           the fits).
// Kept by the compositor for as long as it lives; main thread (the fits and flows run on the shared
// worker pool inside Run).
//
//   LandmarkStage stage;
//   stage.Run(settings, {rgb, faces, index, &texture, pyramidAhead}, detector, followed);
//   const auto& points = stage.landmarks();
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "bridge/landmark_detector.h"
#include "compositor/followed_face.h"
#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "tracking/flow_pyramid.h"
#include "tracking/tracked_rect.h"

namespace facereel {

class LandmarkStage {
 public:
  using PointList = std::vector<engine::Vector2>;

  // The compositor's settings the stage reads, as they are for the frame.
  struct Settings {
    bool followFacesAtTheEdge = false;
    bool enableNoiseFilter = true;
    bool extendForehead = true;
    bool holdLostFaces = false;
    bool refitLandmarks = false;
  };
  // One frame: its pixels, its template index, the faces followed, the texture to upload it to beside
  // the fits (null: none), and its flow pyramid as the look-ahead built it from rgb (null: none).
  struct Frame {
    cv::Mat& rgb;
    const std::vector<TrackedRect>& faces;
    long long index = -1;
    engine::Texture* upload = nullptr;
    std::shared_ptr<const FlowPyramid> pyramid;
  };

  LandmarkStage() = default;
  LandmarkStage(const LandmarkStage&) = delete;
  LandmarkStage& operator=(const LandmarkStage&) = delete;

  void Run(const Settings& settings, const Frame& frame, LandmarkDetector& detector, FollowedFaces& followed);
  // The last frame's landmark lists, one per face in the order of its faces.
  const std::vector<PointList>& landmarks() const { return landmarkLists_; }
  // Lets go of the padded copy of the frame (a new set-up).
  void ReleaseBuffers() { paddedFrame_.release(); }

 private:
  // flowing_: per face, its filter when it flows beside the fit (else nullptr).
  void ChooseFlowingFilters(const Settings& settings, FollowedFaces& followed,
                            const std::vector<TrackedRect>& faces);
  // The face's optical-flow filter when it is to run over the face's points, else nullptr.
  static OFPointsFilter* FlowFilterOf(const Settings& settings, FollowedFaces& followed,
                                      const TrackedRect& face);
  // The frame's flow pyramid when a face's optical-flow filter will read it, else null: the look-ahead's
  // or built here, once for all faces, and kept by their filters as the next frame's previous one.
  std::shared_ptr<const FlowPyramid> FlowFrameFor(const Settings& settings, const Frame& frame,
                                                  FollowedFaces& followed);
  // Fits one face's landmarks in the frame set on the detector, whose origin lies at -offset; then,
  // when `refitInside` (the frame's size) is not empty, a second time in the box of the first fit
  // (FitBoxOf) if that lies inside the frame.
  static void FitFace(LandmarkDetector& detector, const TrackedRect& face, cv::Point offset,
                      cv::Size refitInside, PointList& points);
  // Runs one face's filters over its fitted points and adds the forehead arc; `flowed`: the face's
  // optical flow into this frame (flowFrame) has run already (OFPointsFilter::Flow).
  static void FilterLandmarks(const Settings& settings, FollowedFaces& followed, cv::Mat& frame,
                              const std::shared_ptr<const FlowPyramid>& flowFrame, const TrackedRect& face,
                              PointList& points, bool flowed);
  // Puts back the last detected landmarks of each face whose fit without a detection strays from them.
  void HoldLostLandmarks(const std::vector<TrackedRect>& faces, FollowedFaces& followed);

  // Per-frame buffers kept between frames so the frame loop does not allocate.
  std::vector<PointList> landmarkLists_;
  std::vector<OFPointsFilter*> flowing_;  // per face: its filter, flowing beside the fit (or nullptr)
  std::vector<cv::Rect> faceBoxes_;
  cv::Mat paddedFrame_;
  FlowPyramidPool flowPyramids_;
};

}  // namespace facereel
