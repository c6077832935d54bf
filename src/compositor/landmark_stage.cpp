#include "compositor/landmark_stage.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "bridge/mat_texture.h"
#include "compositor/followed_face_boxes.h"
#include "detection/edge_faces.h"
#include "detection/fit_box.h"
#include "engine/core/worker_pool.h"
#include "mask/forehead.h"
#include "tracking/image_bridge_utils.h"

namespace facereel {

namespace {

using PointList = LandmarkStage::PointList;

bool IsFollowed(TrackedState s) {
  return s >= TrackedState::PENDING && s <= TrackedState::HIDED;
}

// A fit made without a detection is believed when it keeps the size and place of the last detected one.
bool FitAgrees(const PointList& fit, const PointList& held) {
  const cv::Rect2f a = LandmarkBox(fit), b = LandmarkBox(held);
  if (b.width <= 0 || a.width < 0.8f * b.width || a.width > 1.25f * b.width) return false;
  const float dx = (a.x + a.width / 2) - (b.x + b.width / 2),
              dy = (a.y + a.height / 2) - (b.y + b.height / 2);
  return std::hypot(dx, dy) < 0.2f * b.width;
}

// Sets the flag and wakes its waiters when it goes.
struct SetOnExit {
  std::atomic<bool>& flag;
  ~SetOnExit() {
    flag = true;
    flag.notify_all();
  }
};

}  // namespace

void LandmarkStage::Run(const Settings& settings, const Frame& in, LandmarkDetector& detector,
                        FollowedFaces& followed) {
  cv::Mat& frame = in.rgb;
  const std::vector<TrackedRect>& faces = in.faces;
  faceBoxes_.clear();
  for (const TrackedRect& face : faces) faceBoxes_.emplace_back(face.x, face.y, face.width, face.height);
  cv::Point offset(0, 0);
  const bool padded =
      settings.followFacesAtTheEdge && PadFrameForBoxes(frame, faceBoxes_, paddedFrame_, offset);
  ImageBridgeUtils::SetImage(detector, padded ? paddedFrame_ : frame);
  const int count = static_cast<int>(faces.size());
  landmarkLists_.resize(faces.size());
  // A followed face's optical flow into this frame needs only the frame's flow pyramid and the points
  // of the frame before, so the flows run beside the fits rather than after them. Jobs 0 to count - 1
  // fit, the longest jobs, so they start first; job `count` takes the frame's pyramid (built ahead,
  // else here); the flows come next and wait for the pyramid, whose job is taken before any of them,
  // whatever the number of threads; the frame's upload to its texture, which nothing in the batch reads, is
  // the last. Each job reads the shared frame and model and writes only its own face's list or filter, so the
  // results are those of one face after another. A fit reads a few megabytes of the model at random
  // and waits on memory more than it computes.
  ChooseFlowingFilters(settings, followed, faces);
  std::shared_ptr<const FlowPyramid> flowFrame;
  std::atomic<bool> pyramidBuilt{false};
  engine::WorkerPool::Shared().Run(1 + 2 * count + (in.upload ? 1 : 0), [&](int job) {
    if (job < count)
      return FitFace(detector, faces[job], offset, settings.refitLandmarks ? frame.size() : cv::Size(),
                     landmarkLists_[job]);
    if (job == count) {
      // Set however the job ends, so that no flow waits for good.
      const SetOnExit built{pyramidBuilt};
      flowFrame = FlowFrameFor(settings, in, followed);
      return;
    }
    if (job <= 2 * count) {
      OFPointsFilter* filter = flowing_[job - count - 1];
      if (!filter) return;
      pyramidBuilt.wait(false);
      if (flowFrame) filter->Flow(flowFrame);
      return;
    }
    MatToTexture(frame, *in.upload);
  });
  for (int i = 0; i < count; ++i)
    FilterLandmarks(settings, followed, frame, flowFrame, faces[i], landmarkLists_[i],
                    flowing_[i] != nullptr);
  if (settings.holdLostFaces) HoldLostLandmarks(faces, followed);
}

void LandmarkStage::ChooseFlowingFilters(const Settings& settings, FollowedFaces& followed,
                                         const std::vector<TrackedRect>& faces) {
  flowing_.assign(faces.size(), nullptr);
  for (size_t i = 0; i < faces.size(); ++i)
    if (OFPointsFilter* filter = FlowFilterOf(settings, followed, faces[i]);
        filter && filter->FlowsBeforeFit())
      flowing_[i] = filter;
}

void LandmarkStage::FitFace(LandmarkDetector& detector, const TrackedRect& face, cv::Point offset,
                            cv::Size refitInside, PointList& points) {
  points =
      detector.DetectLandmark({static_cast<float>(face.x + offset.x), static_cast<float>(face.y + offset.y),
                               static_cast<float>(face.width), static_cast<float>(face.height)});
  if (!refitInside.empty() && points.size() >= 68) {
    // A face over the frame's edge keeps the fit of its box: the edge's steps place that box, and the
    // padding beyond the edge is no face to fit in.
    const engine::Rect box = FitBoxOf(points);
    const cv::Rect2f inside(static_cast<float>(offset.x), static_cast<float>(offset.y),
                            static_cast<float>(refitInside.width), static_cast<float>(refitInside.height));
    if ((cv::Rect2f(box.x, box.y, box.width, box.height) & inside).area() >= box.width * box.height)
      points = detector.DetectLandmark(box);
  }
  for (engine::Vector2& p : points) p.x -= static_cast<float>(offset.x), p.y -= static_cast<float>(offset.y);
}

void LandmarkStage::HoldLostLandmarks(const std::vector<TrackedRect>& faces, FollowedFaces& followed) {
  for (size_t i = 0; i < faces.size(); ++i) {
    const TrackedRect& face = faces[i];
    PointList& points = landmarkLists_[i];
    FollowedFace* record = followed.Find(face.id);
    if (!record) continue;  // DELETED
    PointList& held = record->heldLandmarks;
    if (points.empty())
      held.clear();
    else if (face.numFramesNotDetected == 0 || held.empty())
      held = points;
    else if (held.size() == points.size() && !FitAgrees(points, held))
      points = held;
  }
}

OFPointsFilter* LandmarkStage::FlowFilterOf(const Settings& settings, FollowedFaces& followed,
                                            const TrackedRect& face) {
  if (!settings.enableNoiseFilter || !IsFollowed(face.state)) return nullptr;
  FollowedFace* record = followed.Find(face.id);
  return record ? &record->opticalFlow : nullptr;
}

std::shared_ptr<const FlowPyramid> LandmarkStage::FlowFrameFor(const Settings& settings, const Frame& in,
                                                               FollowedFaces& followed) {
  const bool needed = std::any_of(in.faces.begin(), in.faces.end(), [&](const TrackedRect& face) {
    return FlowFilterOf(settings, followed, face);
  });
  if (!needed) return nullptr;
  return in.pyramid ? in.pyramid : flowPyramids_.Build(in.rgb);
}

void LandmarkStage::FilterLandmarks(const Settings& settings, FollowedFaces& followed, cv::Mat& frame,
                                    const std::shared_ptr<const FlowPyramid>& flowFrame,
                                    const TrackedRect& face, PointList& points, bool flowed) {
  if (OFPointsFilter* filter = FlowFilterOf(settings, followed, face))
    flowed ? filter->Settle(frame, &points, &points) : filter->Process(flowFrame, &points, &points);
  if (settings.enableNoiseFilter && IsFollowed(face.state))
    if (FollowedFace* record = followed.Find(face.id)) record->lowPass.Process(frame, &points, &points);
  if (settings.extendForehead && points.size() == 68) AddForeheadPoints(points);
}

}  // namespace facereel
