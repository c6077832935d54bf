// The detection schedule: scene cuts, whole searches and searches round the faces followed, faces
// followed without a search, faces at the edge and small faces; then the tracker, and the records of
// the faces it follows made and dropped.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "compositor/video_capture_vizorel.h"
#include "detection/edge_faces.h"
#include "detection/face_detection.h"
#include "detection/face_plausibility.h"
#include "detection/face_region_search.h"
#include "detection/small_faces.h"
#include "engine/core/log.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"

namespace facereel {

using engine::Log;

namespace {

const char* StateName(TrackedState s) {
  return s == TrackedState::NEW ? "NEW" : "DELETED";
}

}  // namespace

void VideoCaptureVizorel::DetectionStage(FramePacket& packet) {
  cv::Mat& frame = *rgbMat;
  std::vector<cv::Rect>& detected = packet.faces;
  // The frame's thumbnail is the look-ahead's when it made one; its buffer goes back with the packet.
  packet.cut =
      sceneCutThreshold > 0 &&
      sceneCuts_.IsCut(frame, packet.ThumbnailAhead() ? &packet.ahead.thumbnail : nullptr, sceneCutThreshold);
  if (packet.cut) EndAllTracks();
  packet.composed = framesSinceCut_++;
  // The frames ahead count on from here: a cut or a frame left out moves their schedules.
  if (framePrefetch) framePrefetch->Recount(packet.index + 1, framesSinceCut_);
  if (!packet.cut && FollowsWithoutSearch(packet.composed)) {
    FollowedBoxes(detected);
    packet.how = FacesFound::Followed;
  } else if (!packet.FacesAhead(useDlibFaceDetecter) || (packet.cut && !packet.ahead.searchedWhole)) {
    // After a cut the faces searched round are gone: the whole frame is searched instead.
    detected = SearchFaces(frame, packet.index, packet.cut);
    packet.how = FacesFound::Searched;
  } else {
    packet.how = FacesFound::Ahead;
  }
  // BlazeFace's own faces need no second opinion from it.
  if (checkFacePlausibility && BlazeFaceReady() && !useBlazeFaceDetector)
    ConfirmNewFaces(frame, detected, trackedFaces_, *blazeFace);
  if (followFacesAtTheEdge && BlazeFaceReady()) {
    KeepFacesAtTheEdge(frame, *rectangleTracker, detected, *blazeFace);
    faceExits_.FindReturningFaces(frame, *rectangleTracker, detected, *blazeFace);
  }
  if (smallFaceSearchInterval > 0 && BlazeFaceReady()) FindSmallFaces(frame, packet);
  rectangleTracker->UpdateTrackedObjects(detected);
  SearchNextFrameAhead(packet.index + 1);
  rectangleTracker->GetObjects(trackedFaces_, true);
  UpdateFollowedFaces(trackedFaces_);
}

void VideoCaptureVizorel::FindSmallFaces(const cv::Mat& frame, FramePacket& packet) {
  FollowSmallFaces(frame, *rectangleTracker, packet.faces, *blazeFace);
  packet.corners = SmallFaceSquares(packet.composed, smallFaceSearchInterval);
  for (int tile = packet.corners.first; tile < packet.corners.first + packet.corners.count; ++tile)
    AddCornerFaces(frame, tile, *rectangleTracker, packet.faces, *blazeFace, *faceLandmarkDetector,
                   packet.CornerAhead(tile) ? &packet.ahead.cornerFaces[static_cast<size_t>(tile)] : nullptr);
}

bool VideoCaptureVizorel::FollowsWithoutSearch(long long composed) const {
  if (blazeFaceSearchInterval <= 1 || !useBlazeFaceDetector || !BlazeFaceReady() ||
      IsWholeSearchFrame(composed, blazeFaceSearchInterval))
    return false;
  // The frame is searched whole as it would be without the interval while any face is not yet shown
  // (a finding is confirmed by the searches of its first frames, so that a false one never gets a
  // mask by being followed), went unfound in the last frame (it is dropped after the same frames, and
  // one BlazeFace misses now and then is looked for again at once), or comes near the frame's edge
  // (where it may be leaving, and the edge steps want BlazeFace's own boxes).
  const cv::Rect inside(0, 0, rgbMat->cols, rgbMat->rows);
  return std::all_of(trackedFaces_.begin(), trackedFaces_.end(), [&](const TrackedRect& face) {
    if (face.state == TrackedState::DELETED) return true;
    if (face.state != TrackedState::DISPLAYED || face.numFramesNotDetected > 0) return false;
    const FollowedFace* followed = followedFaces_.Find(face.id);
    const std::optional<cv::Rect> box = followed ? followed->box.NextBox() : std::nullopt;
    if (!box) return false;
    const int margin = static_cast<int>(kFollowedEdgeMargin * box->width);
    const cv::Rect around(box->x - margin, box->y - margin, box->width + 2 * margin,
                          box->height + 2 * margin);
    return (around & inside) == around;
  });
}

void VideoCaptureVizorel::SearchWholeAheadIfWanted(long long index) {
  if (!framePrefetch || !useBlazeFaceDetector || !BlazeFaceReady()) return;
  // The next frame composed is the framesSinceCut_-th; a cut there has it searched whole anyway.
  if (!FollowsWithoutSearch(framesSinceCut_)) framePrefetch->SearchWhole(index);
}

void VideoCaptureVizorel::FollowedBoxes(std::vector<cv::Rect>& detected) {
  detected.clear();
  for (const TrackedRect& face : trackedFaces_)
    if (face.state != TrackedState::DELETED)
      if (const FollowedFace* followed = followedFaces_.Find(face.id))
        if (const std::optional<cv::Rect> box = followed->box.NextBox()) detected.push_back(*box);
}

void VideoCaptureVizorel::RememberFits(const std::vector<TrackedRect>& faces, bool searchedWhole) {
  rectangleTracker->GetObjects(newestBoxes_, false);
  const cv::Rect inside(0, 0, rgbMat->cols, rgbMat->rows);
  for (size_t i = 0; i < faces.size(); ++i) {
    const TrackedRect& face = faces[i];
    FollowedFace* followed = followedFaces_.Find(face.id);
    if (!followed) continue;  // DELETED
    const TrackedRect& newest = newestBoxes_[i];
    const cv::Rect box(newest.x, newest.y, newest.width, newest.height);
    // Boxes over the edge are predictions kept there (KeepFacesAtTheEdge), not BlazeFace's own.
    const bool found = searchedWhole && face.numFramesNotDetected == 0 && (box & inside) == box;
    followed->box.Fitted(LandmarkBox(landmarkStage_.landmarks()[i]),
                         found ? std::optional<cv::Rect>(box) : std::nullopt);
  }
}

engine::Rect VideoCaptureVizorel::DetectFace(const cv::Mat& imgMat) {
  return facereel::DetectFace(imgMat, useDlibFaceDetecter, *cascade, *faceLandmarkDetector);
}

PointList VideoCaptureVizorel::DetectFaceLandmarkPoints(const cv::Mat& imgMat, const engine::Rect& rect) {
  return facereel::DetectFaceLandmarkPoints(imgMat, rect, *faceLandmarkDetector);
}

std::vector<cv::Rect> VideoCaptureVizorel::SearchFaces(const cv::Mat& frame, long long index,
                                                       bool wholeSearch) {
  if (wholeSearch || !CascadeSearchesRoundFaces() || IsWholeSearchFrame(index, faceSearchInterval))
    return DetectFaceRects(frame);
  // Where the tracker expects its faces in this frame; new faces wait for the next whole search.
  searchAround_ = rectangleTracker->CreateCorrectionBySpeedOfRects();
  return DetectHaarFacesAround(frame, searchAround_, *cascade, *grayMat);
}

void VideoCaptureVizorel::SearchNextFrameAhead(long long index) {
  if (!framePrefetch || !CascadeSearchesRoundFaces() || IsWholeSearchFrame(index, faceSearchInterval)) return;
  // What SearchFaces would search round in that frame, unless a cut comes first.
  searchAround_ = rectangleTracker->CreateCorrectionBySpeedOfRects();
  framePrefetch->SearchAround(index, searchAround_);
}

std::vector<cv::Rect> VideoCaptureVizorel::DetectFaceRects(const cv::Mat& frame) {
  if (useBlazeFaceDetector && BlazeFaceReady()) return facereel::DetectBlazeFaceRects(frame, *blazeFace);
  return facereel::DetectFrameFaces(frame, useDlibFaceDetecter, *cascade, *faceLandmarkDetector, *grayMat);
}

void VideoCaptureVizorel::UpdateFollowedFaces(const std::vector<TrackedRect>& faces) {
  const int parts = faceLandmarkDetector->GetShapePredictorNumParts();
  auto* overlay = meshOverlay.get();
  for (const auto& face : faces) {
    if (face.state == TrackedState::NEW) {
      Log::Info(std::string("State") + StateName(face.state));
      // A face found as the template begins (or a frame later) is masked at once; one coming later
      // fades in, also after a cut: a fast pan may pass for one, and its faces would pop in.
      followedFaces_.Make(face.id, parts, frameWidth).fadesIn = framesSinceCut_ > 2 || tracksEnded_;
      maskStage_->colorCorrector().CreateLUTTex(face.id);
      // Its mesh is made by the mask stage, once the face is chosen (--faces, a click) and fitted.
    } else if (face.state == TrackedState::DELETED) {
      Log::Info(std::string("State") + StateName(face.state));
      followedFaces_.Drop(face.id);
      maskStage_->colorCorrector().DeleteLUTTex(face.id);
      if (overlay) overlay->DeleteObject(face.id);
    }
  }
}

void VideoCaptureVizorel::DropFollowedFaces() {
  if (maskStage_)
    followedFaces_.ForEach([&](int id, FollowedFace&) { maskStage_->colorCorrector().DeleteLUTTex(id); });
  followedFaces_.Clear();
}

void VideoCaptureVizorel::EndAllTracks() {
  rectangleTracker->GetObjects(trackedFaces_, false);
  for (TrackedRect& face : trackedFaces_) face.state = TrackedState::DELETED;
  UpdateFollowedFaces(trackedFaces_);
  DropFollowedFaces();
  trackedFaces_.clear();
  faceExits_.Clear();
  rectangleTracker->Reset();
  framesSinceCut_ = 0;
  tracksEnded_ = true;
}

}  // namespace facereel
