// The per-frame step: one template frame in, faces found and tracked, a mask mesh laid over each.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "bridge/mat_texture.h"
#include "compositor/area_shrink.h"
#include "compositor/edge_faces.h"
#include "compositor/face_detection.h"
#include "compositor/face_plausibility.h"
#include "compositor/face_region_search.h"
#include "compositor/small_faces.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/session_events.h"
#include "engine/thread_budget.h"
#include "engine/worker_pool.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"
#include "recording/replay_cam.h"
#include "tracking/image_bridge_utils.h"

namespace facereel {

using engine::Log;

namespace {
bool IsFollowed(TrackedState s) {
  return s >= TrackedState::PENDING && s <= TrackedState::HIDED;
}
const char* StateName(TrackedState s) {
  return s == TrackedState::NEW ? "NEW" : "DELETED";
}
}  // namespace

void VideoCaptureVizorel::Update() {
  auto& engine = engine::Engine::Current();
  if (engine.input().GetKeyDown(engine::KeyCode::Escape)) OnBackButtonClick();
  // Before this frame is drawn: the session may have been set up before the screen took its size.
  FitFrameToScreenIfResized();
  if (webCamSource) return UpdateWebCam();
  if (!capture) return;
  const int due = TemplateFramesDue();
  for (int skipped = 1; skipped < due; ++skipped) SkipFrame();
  if (due > 0) ComposeNextFrame();
}

void VideoCaptureVizorel::Rewind() {
  if (!capture) return;
  capture->set(cv::CAP_PROP_POS_FRAMES, 0);
  videoEndHandled_ = false;
  // This engine frame's step has run already; composing the first frame now puts it on the screen
  // that is recorded next, together with the first sound.
  ComposeNextFrame();
  pacedSteps_ = pacedFrames_ = 1;
}

int VideoCaptureVizorel::TemplateFramesDue() {
  const double ratio = templateFps_ > 0 ? templateFps_ / engine::Engine::Current().clock().fps() : 1.0;
  if (std::abs(ratio - 1.0) < 1e-6) return 1;
  // Engine step k (from 1) shows template frame floor((k - 1) * ratio): at another engine rate the
  // template keeps its own speed, frames being held or skipped.
  ++pacedSteps_;
  const long long wanted = static_cast<long long>(std::floor((pacedSteps_ - 1) * ratio + 1e-9)) + 1;
  const int due = static_cast<int>(wanted - pacedFrames_);
  pacedFrames_ = wanted;
  return due;
}

void VideoCaptureVizorel::SkipFrame() {
  const double position = capture->get(cv::CAP_PROP_POS_FRAMES);
  if (!capture->grab()) return OnVideoEnded();
  NextFrame(static_cast<long long>(position));
}

void VideoCaptureVizorel::ComposeNextFrame() {
  const double position = capture->get(cv::CAP_PROP_POS_FRAMES);
  if (position >= capture->get(cv::CAP_PROP_FRAME_COUNT)) Show(play, true);
  if (!capture->grab()) return OnVideoEnded();
  // A container that states its frame count and stops short of it was cut; where it only estimates
  // the count (Matroska, WebM), the template ends where its frames do, not with a frame held past them.
  if (!NextFrame(static_cast<long long>(position)))
    return capture->frameCountStated() ? OnTemplateCutShort(static_cast<long long>(position))
                                       : OnVideoEnded();
  const bool first = !composedAny_;
  composedAny_ = true;
  ProcessFrame(packet_);
  if (first) engine::ReportSessionEvent(engine::SessionEventKind::FirstFrameComposed);
}

void VideoCaptureVizorel::ProcessFrame(FramePacket& packet) {
  try {
    DetectionStage(packet);
    // The frame goes to its texture beside the fits unless debug marks are to be drawn on it first.
    const bool uploadBeside = !displayFaceRects && !displayDebugFacePoints;
    FitLandmarks(trackedFaces_, packet.index, uploadBeside);
    if (blazeFaceSearchInterval > 1) {
      RememberFits(trackedFaces_, packet.how != FacesFound::Followed);
      SearchWholeAheadIfWanted(packet.index + 1);
    }
    people_.Update(packet.index, *rgbMat, trackedFaces_, landmarkLists_);
    MaskStage(packet, uploadBeside);
  } catch (const std::exception& e) {
    // A failing step costs one frame; the next starts afresh.
    Log::Error(e.what());
    engine::ReportSessionEvent(engine::SessionEventKind::FrameFailed, e.what());
  }
}

void VideoCaptureVizorel::DetectionStage(FramePacket& packet) {
  cv::Mat& frame = *rgbMat;
  std::vector<cv::Rect>& detected = packet.faces;
  packet.cut = sceneCutThreshold > 0 && IsSceneCut(frame, packet);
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

void VideoCaptureVizorel::MaskStage(const FramePacket& packet, bool uploaded) {
  if (!landmarkLists_.empty()) UpdateMasks(trackedFaces_);
  DrawDebugMarks(packet.faces, trackedFaces_);
  if (!uploaded) MatToTexture(*rgbMat, *texture);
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
    followed->box.Fitted(LandmarkBox(landmarkLists_[i]), found ? std::optional<cv::Rect>(box) : std::nullopt);
  }
}

void VideoCaptureVizorel::OnVideoEnded() {
  if (videolenth != kAutoLength || videoEndHandled_) return;
  // A session as long as its template ends with the template's last frame.
  ReplayCam* cam = ReplayCam::_instace;
  if (cam && cam->startply && cam->videoRecordernew) {
    videoEndHandled_ = true;
    Log::Info("The template's last frame is recorded.");
    WarnIfNoFaceReplaced();
    cam->StopRecording();
  } else if (!(cam && cam->startrec)) {
    videoEndHandled_ = true;
    Log::Info("pause");
    Show(play, true);
    if (auto* s = source.get()) s->Stop();
  }
}

const char* VideoCaptureVizorel::FrameDetectorName() const {
  if (useBlazeFaceDetector && BlazeFaceReady()) return "BlazeFace";
  return useDlibFaceDetecter ? "dlib's HOG detector" : "the Haar cascade";
}

void VideoCaptureVizorel::OnTemplateCutShort(long long position) {
  if (!rgbMat) return;
  if (!cutShortReported_) {
    cutShortReported_ = true;
    const std::string message =
        "the template video cannot be decoded past frame " + std::to_string(position) + " of " +
        std::to_string(static_cast<long long>(capture->get(cv::CAP_PROP_FRAME_COUNT))) +
        (videolenth == kAutoLength ? "; the session ends there" : "; its last decoded frame is held");
    Log::Warning(message);
    engine::ReportSessionEvent(engine::SessionEventKind::TemplateCutShort, message);
  }
  OnVideoEnded();
}

void VideoCaptureVizorel::WarnIfNoFaceReplaced() {
  if (!composedAny_ || faceReplaced_) return;
  const std::string message = std::string(kNoFaceReplacedMessage) + FrameDetectorName();
  Log::Warning(message);
  engine::ReportSessionEvent(engine::SessionEventKind::NoFaceReplaced, message);
}

bool VideoCaptureVizorel::NextFrame(long long index) {
  if (!rgbMat) return false;
  packet_.Begin(index);
  // A frame built ahead but not taken next may have its buffer written to from here on.
  if (flowAhead_) flowAhead_->DropUnless(index);
  if (!framePrefetch || !framePrefetch->Take(index, useDlibFaceDetecter, packet_.ahead))
    return RetrieveFrame();
  packet_.fromAhead = true;
  WarnFrameSize(packet_.ahead.decodedSize);
  // The frame's pixels change hands rather than being copied: rgbMat's last buffer goes back to the
  // look-ahead with the packet at the next Take, to be decoded into again.
  std::swap(*rgbMat, packet_.ahead.rgb);
  // A detector switched while the frame waited makes this frame's faces stale.
  if (packet_.FacesAhead(useDlibFaceDetecter)) packet_.faces.swap(packet_.ahead.faces);
  return true;
}

bool VideoCaptureVizorel::RetrieveFrame() {
  if (!rgbMat) return false;
  if (!capture->retrieve(decodedFrame_, 0) || decodedFrame_.empty()) return false;
  // The decoder gives B, G, R; the pipeline, the detectors and the frame texture work in R, G, B.
  WarnFrameSize({static_cast<int>(capture->get(cv::CAP_PROP_FRAME_WIDTH)),
                 static_cast<int>(capture->get(cv::CAP_PROP_FRAME_HEIGHT))});
  ToPipelineFrame(decodedFrame_, FrameSize(), *rgbMat);
  return true;
}

void VideoCaptureVizorel::WarnFrameSize(cv::Size decoded) {
  if (warnedFrameSize_ || decoded == FrameSize()) return;
  Log::Warning("The template video's frames are " + std::to_string(decoded.width) + " x " +
               std::to_string(decoded.height) + "; they are scaled to " + std::to_string(FrameSize().width) +
               " x " + std::to_string(FrameSize().height) + ".");
  warnedFrameSize_ = true;
}

void VideoCaptureVizorel::StartFramePrefetch() {
  framePrefetch.reset();
  // The workers' decoder reads from the first frame: a still, or a session seeked into, goes without.
  if (!prefetchFrames || !capture->isOpened() || capture->still() || startFrame > 0) return;
  // Each worker gets detectors of its own (the landmark model itself is shared): the compositor's are
  // busy with the frames before. The frames decoded beyond those the workers hold are what the decoder
  // may run ahead; each costs a frame's memory (2.7 MB at 1280 x 720).
  const engine::ThreadBudget& budget = engine::ThreadBudget::Current();
  const int workers = budget.detectionWorkers;
  constexpr int kPrefetchSlack = 3;
  // On many cores the frame loop's thread is what a session waits for, and a search it asks for only
  // once the frame before is fitted (SearchWholeAheadIfWanted) would hold it up: there the workers
  // search every frame whole, as without blazeFaceSearchInterval, and the compositor still decides
  // whose boxes it takes, so the output is the same. The interval saves CPU where CPU is short.
  constexpr int kCoresToSearchEveryFrame = 8;
  const int wholeSearchInterval = budget.cores >= kCoresToSearchEveryFrame ? 1 : blazeFaceSearchInterval;
  // BlazeFace searches the whole frames ahead, or the corner squares due for small faces, or both,
  // with one network per worker.
  const bool wholeByBlazeFace = useBlazeFaceDetector && BlazeFaceReady();
  const bool corners = smallFaceSearchInterval > 0 && BlazeFaceReady();
  const std::string blazeFacePath =
      wholeByBlazeFace || corners ? blazeface_short_range_128_onnx_filepath : std::string();
  framePrefetch = std::make_unique<FramePrefetch>(
      couple_avi_filepath, FrameSize(),
      [cascadePath = haarcascade_frontalface_alt_xml_filepath, modelPath = sp_human_face_68_dat_filepath,
       blazeFacePath, wholeByBlazeFace, corners] {
        auto blazeFace = blazeFacePath.empty() ? nullptr : std::make_shared<BlazeFaceDetector>(blazeFacePath);
        // The cascade and dlib's detector are made when first needed: with BlazeFace finding the faces
        // they may never be, and making them would hold up the first frames.
        std::shared_ptr<cv::CascadeClassifier> cascade;
        std::shared_ptr<LandmarkDetector> detector;
        FramePrefetch::Detect detect = [=](const cv::Mat& rgb, bool useDlib,
                                           const std::vector<cv::Rect>* around, cv::Mat& gray) mutable {
          if (!around && wholeByBlazeFace) return facereel::DetectBlazeFaceRects(rgb, *blazeFace);
          if (!cascade) cascade = std::make_shared<cv::CascadeClassifier>(LoadCascade(cascadePath));
          if (around) return DetectHaarFacesAround(rgb, *around, *cascade, gray);
          if (!detector) detector = std::make_shared<LandmarkDetector>(modelPath);
          return facereel::DetectFrameFaces(rgb, useDlib, *cascade, *detector, gray);
        };
        FramePrefetch::SearchCorner searchCorner;
        if (corners)
          searchCorner = [blazeFace](const cv::Mat& rgb, int tile) {
            return blazeFace->DetectTile(rgb, tile, kCornerFaceScore);
          };
        return FramePrefetch::Searches(std::move(detect), std::move(searchCorner));
      },
      useDlibFaceDetecter, CascadeSearchesRoundFaces() ? faceSearchInterval : 1, workers,
      workers + kPrefetchSlack,
      sceneCutThreshold > 0 ? cv::Size(kCutThumbnailWidth, kCutThumbnailHeight) : cv::Size(),
      wholeByBlazeFace ? wholeSearchInterval : 1);
  if (corners) framePrefetch->ScheduleCorners(smallFaceSearchInterval);
  framePrefetch->Recount(TemplatePosition(), framesSinceCut_);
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
      followedFaces_.Make(face.id, parts, frameWidth);
      faceMaskColorCorrector->CreateLUTTex(face.id);
      // Its mesh is made by the mask stage, once the face is chosen (--faces, a click) and fitted.
    } else if (face.state == TrackedState::DELETED) {
      Log::Info(std::string("State") + StateName(face.state));
      followedFaces_.Drop(face.id);
      faceMaskColorCorrector->DeleteLUTTex(face.id);
      if (overlay) overlay->DeleteObject(face.id);
    }
  }
}

void VideoCaptureVizorel::DropFollowedFaces() {
  if (faceMaskColorCorrector)
    followedFaces_.ForEach([&](int id, FollowedFace&) { faceMaskColorCorrector->DeleteLUTTex(id); });
  followedFaces_.Clear();
}

void VideoCaptureVizorel::FitLandmarks(const std::vector<TrackedRect>& faces, long long index, bool upload) {
  cv::Mat& frame = *rgbMat;
  faceBoxes_.clear();
  for (const TrackedRect& face : faces) faceBoxes_.emplace_back(face.x, face.y, face.width, face.height);
  cv::Point offset(0, 0);
  const bool padded = followFacesAtTheEdge && PadFrameForBoxes(frame, faceBoxes_, paddedFrame_, offset);
  ImageBridgeUtils::SetImage(*faceLandmarkDetector, padded ? paddedFrame_ : frame);
  const int count = static_cast<int>(faces.size());
  landmarkLists_.resize(faces.size());
  // A followed face's optical flow into this frame needs only the frame's flow pyramid and the points
  // of the frame before, so the flows run beside the fits rather than after them. Jobs 0 to count - 1
  // fit, the longest jobs, so they start first; job `count` takes the frame's pyramid (built ahead,
  // else here) and starts the next frame's, which so has a whole step to be built in; the flows come
  // next and wait for the pyramid, whose job is taken before any of them, whatever the number of
  // threads; the frame's upload to its texture, which nothing in the batch reads, is the last. Each
  // job reads the shared frame and model and writes only its own face's list or filter, so the
  // results are those of one face after another. A fit reads a few megabytes of the model at random
  // and waits on memory more than it computes.
  flowing_.assign(faces.size(), nullptr);
  for (int i = 0; i < count; ++i)
    if (OFPointsFilter* filter = FlowFilterOf(faces[i]); filter && filter->FlowsBeforeFit())
      flowing_[i] = filter;
  AheadFlowFrame next = NextFlowFrame(index + 1);
  std::shared_ptr<const FlowPyramid> flowFrame;
  std::atomic<bool> pyramidBuilt{false};
  const auto takePyramid = [&] {
    flowFrame = FlowFrameFor(frame, faces, index);
    if (flowFrame && next.into) flowAhead_->Start(next.index, std::move(next.img), std::move(next.into));
  };
  engine::WorkerPool::Shared().Run(1 + 2 * count + (upload ? 1 : 0), [&](int job) {
    if (job < count) return FitFace(faces[job], offset, landmarkLists_[job]);
    if (job == count) {
      try {
        takePyramid();
      } catch (...) {
        pyramidBuilt = true;
        pyramidBuilt.notify_all();
        throw;
      }
      pyramidBuilt = true;
      pyramidBuilt.notify_all();
      return;
    }
    if (job <= 2 * count) {
      OFPointsFilter* filter = flowing_[job - count - 1];
      if (!filter) return;
      pyramidBuilt.wait(false);
      if (flowFrame) filter->Flow(flowFrame);
      return;
    }
    MatToTexture(frame, *texture);
  });
  for (int i = 0; i < count; ++i)
    FilterLandmarks(frame, flowFrame, faces[i], landmarkLists_[i], flowing_[i] != nullptr);
  if (holdLostFaces) HoldLostLandmarks(faces);
}

void VideoCaptureVizorel::FitFace(const TrackedRect& face, cv::Point offset, PointList& points) {
  points = faceLandmarkDetector->DetectLandmark(
      {static_cast<float>(face.x + offset.x), static_cast<float>(face.y + offset.y),
       static_cast<float>(face.width), static_cast<float>(face.height)});
  for (engine::Vector2& p : points) p.x -= static_cast<float>(offset.x), p.y -= static_cast<float>(offset.y);
}

namespace {

// A fit made without a detection is believed when it keeps the size and place of the last detected one.
bool FitAgrees(const PointList& fit, const PointList& held) {
  const cv::Rect2f a = LandmarkBox(fit), b = LandmarkBox(held);
  if (b.width <= 0 || a.width < 0.8f * b.width || a.width > 1.25f * b.width) return false;
  const float dx = (a.x + a.width / 2) - (b.x + b.width / 2),
              dy = (a.y + a.height / 2) - (b.y + b.height / 2);
  return std::hypot(dx, dy) < 0.2f * b.width;
}

}  // namespace

void VideoCaptureVizorel::HoldLostLandmarks(const std::vector<TrackedRect>& faces) {
  for (size_t i = 0; i < faces.size(); ++i) {
    const TrackedRect& face = faces[i];
    PointList& points = landmarkLists_[i];
    FollowedFace* followed = followedFaces_.Find(face.id);
    if (!followed) continue;  // DELETED
    PointList& held = followed->heldLandmarks;
    if (points.empty())
      held.clear();
    else if (face.numFramesNotDetected == 0 || held.empty())
      held = points;
    else if (held.size() == points.size() && !FitAgrees(points, held))
      points = held;
  }
}

bool VideoCaptureVizorel::IsSceneCut(const cv::Mat& frame, FramePacket& packet) {
  // A thumbnail's mean change: a pan or a zoom moves it a little, a cut replaces it.
  if (packet.ThumbnailAhead())
    std::swap(thumbnail_, packet.ahead.thumbnail);  // its buffer goes back with the packet
  else
    ShrinkArea(frame, thumbnail_, cv::Size(kCutThumbnailWidth, kCutThumbnailHeight));
  const bool cut = !lastThumbnail_.empty() && cv::norm(thumbnail_, lastThumbnail_, cv::NORM_L1) /
                                                      (static_cast<double>(thumbnail_.total()) * 3 * 255) >
                                                  sceneCutThreshold;
  std::swap(thumbnail_, lastThumbnail_);
  return cut;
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
}

OFPointsFilter* VideoCaptureVizorel::FlowFilterOf(const TrackedRect& face) {
  if (!enableNoiseFilter || !IsFollowed(face.state)) return nullptr;
  FollowedFace* followed = followedFaces_.Find(face.id);
  return followed ? &followed->opticalFlow : nullptr;
}

std::shared_ptr<const FlowPyramid> VideoCaptureVizorel::FlowFrameFor(const cv::Mat& frame,
                                                                     const std::vector<TrackedRect>& faces,
                                                                     long long index) {
  std::shared_ptr<const FlowPyramid> ahead = flowAhead_ ? flowAhead_->Take(index, frame) : nullptr;
  const bool needed =
      std::any_of(faces.begin(), faces.end(), [&](const TrackedRect& face) { return FlowFilterOf(face); });
  if (!needed) return nullptr;
  return ahead ? ahead : flowPyramids_.Build(frame);
}

VideoCaptureVizorel::AheadFlowFrame VideoCaptureVizorel::NextFlowFrame(long long index) {
  if (!framePrefetch) return {};
  // The frame's pixels stay as they are until its own step takes the pyramid, before anything draws on
  // the frame: NextFrame drops a build of any other frame before buffers go back to the decoder.
  cv::Mat img = framePrefetch->Peek(index);
  if (img.empty()) return {};
  if (!flowAhead_) flowAhead_ = std::make_unique<FlowPyramidAhead>();
  return {index, std::move(img), flowPyramids_.Free()};
}

void VideoCaptureVizorel::FilterLandmarks(cv::Mat& frame, const std::shared_ptr<const FlowPyramid>& flowFrame,
                                          const TrackedRect& face, PointList& points, bool flowed) {
  if (OFPointsFilter* filter = FlowFilterOf(face))
    flowed ? filter->Settle(frame, &points, &points) : filter->Process(flowFrame, &points, &points);
  if (enableNoiseFilter && IsFollowed(face.state))
    if (FollowedFace* followed = followedFaces_.Find(face.id))
      followed->lowPass.Process(frame, &points, &points);
  if (extendForehead && points.size() == 68) AddForeheadPoints(points);
}

void VideoCaptureVizorel::UpdateMasks(const std::vector<TrackedRect>& faces) {
  auto* overlay = meshOverlay.get();
  if (!overlay) return;
  const bool maskMode = static_cast<bool>(faceMaskTexture);
  const MaskSource session{maskMode ? faceMaskTexture : texture, maskMode ? &*faceMaskMat : &*rgbMat,
                           maskMode ? faceLandmarkPointsInMask.get() : &landmarkLists_[0]};
  for (size_t i = 0; i < faces.size(); ++i) {
    const auto& face = faces[i];
    FollowedFace* followed = followedFaces_.Find(face.id);
    const std::optional<MaskSource> mask = followed ? MaskSourceOf(face, session) : std::nullopt;
    if (!mask) {
      // A face not chosen is drawn untouched: no mesh, no colour change.
      overlay->DeleteObject(face.id);
      continue;
    }
    // A new face, or one chosen while already shown (the studio's click), gets its mesh now.
    if (!overlay->GetObjectById(face.id)) overlay->CreateObject(face.id, mask->texture);
    const PointList& maskPoints = *mask->points;
    const cv::Mat& colorSource = *mask->image;
    const float w = static_cast<float>(mask->texture->width()),
                h = static_cast<float>(mask->texture->height());
    MaskFace(*overlay, face, landmarkLists_[i], maskPoints, w, h);
    if (maskMode && matchMaskSharpness && landmarkLists_[i].size() >= 68)
      if (TrackedMesh* mesh = overlay->GetObjectById(face.id))
        mesh->sharedMaterial()->SetTexture(
            shader_MainTexID, MaskImageFor(std::hypot(landmarkLists_[i][16].x - landmarkLists_[i][0].x,
                                                      landmarkLists_[i][16].y - landmarkLists_[i][0].y),
                                           *mask));
    if (enableColorCorrection)
      CorrectFaceMaskColor(face.id, colorSource, *rgbMat, maskPoints, landmarkLists_[i]);
    if (colorTransfer) TransferFaceColor(face.id, *followed, colorSource, maskPoints, landmarkLists_[i]);
    BlendFaceBoundary(face.id, *followed, colorSource, maskPoints, landmarkLists_[i]);
  }
}

void VideoCaptureVizorel::MaskFace(TrackedMeshOverlay& overlay, const TrackedRect& tr,
                                   const PointList& landmarkPoints,
                                   const PointList& landmarkPointsInMaskImage, float maskImageWidth,
                                   float maskImageHeight) {
  const float tw = overlay.width(), th = overlay.height();
  if (maskImageWidth == 0) maskImageWidth = tw;
  if (maskImageHeight == 0) maskImageHeight = th;
  TrackedMesh* mesh = overlay.GetObjectById(tr.id);
  if (!mesh) return;
  auto sharedMesh = mesh->meshFilter()->mesh();
  std::vector<engine::Vector3> vertices = sharedMesh->vertices();
  if (!landmarkPoints.empty() && landmarkPoints.size() == vertices.size())
    for (size_t k = 0; k < vertices.size(); ++k)
      vertices[k] = {landmarkPoints[k].x / tw - 0.5f, 0.5f - landmarkPoints[k].y / th, vertices[k].z};
  std::vector<engine::Vector2> uv = sharedMesh->uv();
  if (!landmarkPointsInMaskImage.empty() && landmarkPointsInMaskImage.size() == uv.size())
    for (size_t k = 0; k < uv.size(); ++k)
      uv[k] = {landmarkPointsInMaskImage[k].x / maskImageWidth,
               (maskImageHeight - landmarkPointsInMaskImage[k].y) / maskImageHeight};
  overlay.UpdateObject(tr.id, vertices, nullptr, &uv, nullptr);

  auto material = mesh->sharedMaterial();
  const int n = tr.numFramesNotDetected;
  float fade = (n >= 1 && n <= 3) ? static_cast<float>(n) * 0.175f + 0.3f : 0.0f;
  // A held face keeps fading until it is gone instead of coming back at full strength.
  if (holdLostFaces && n >= 1) fade = std::min(1.0f, static_cast<float>(n) * 0.175f + 0.3f);
  if (maxMaskGrowth > 0 && landmarkPoints.size() >= 68) {
    const cv::Rect2f box = LandmarkBox(landmarkPoints);
    if (box.width > maxMaskGrowth * static_cast<float>(tr.width) ||
        box.height > maxMaskGrowth * static_cast<float>(tr.height))
      fade = 1.0f;
  }
  material->SetFloat(shader_FadeID, fade);
  material->SetFloat(shader_ColorCorrectionID, enableColorCorrection ? 1.0f : 0.0f);
  material->SetFloat(shader_ColorTransferID, colorTransfer ? 1.0f : 0.0f);
  const bool hidden = filterNonFrontalFaces &&
                      frontalFaceChecker->GetFrontalFaceRate(landmarkPoints) < frontalFaceRateLowerLimit;
  if (hidden) material->SetFloat(shader_FadeID, 1.0f);
  faceReplaced_ = faceReplaced_ || (!hidden && fade < 1.0f);
}

void VideoCaptureVizorel::CorrectFaceMaskColor(int id, const cv::Mat& src, const cv::Mat& dst,
                                               const PointList& src_landmarkPoints,
                                               const PointList& dst_landmarkPoints) {
  faceMaskColorCorrector->SetSkinMatching(skinColorMatching);
  auto table = faceMaskColorCorrector->UpdateLUTTex(id, src, dst, src_landmarkPoints, dst_landmarkPoints);
  if (auto* overlay = meshOverlay.get())
    if (TrackedMesh* mesh = overlay->GetObjectById(id))
      mesh->sharedMaterial()->SetTexture(shader_LUTTexID, table);
}

void VideoCaptureVizorel::TransferFaceColor(int id, FollowedFace& face, const cv::Mat& src,
                                            const PointList& srcPoints, const PointList& dstPoints) {
  // With colour correction on, the shader applies the table first: the fit starts from its colours.
  const auto table = enableColorCorrection ? faceMaskColorCorrector->GetLUTTex(id) : nullptr;
  auto matrix = faceColorTransfer->Update(face.color, src, *rgbMat, srcPoints, dstPoints, table.get());
  if (auto* overlay = meshOverlay.get())
    if (TrackedMesh* mesh = overlay->GetObjectById(id))
      mesh->sharedMaterial()->SetTexture(shader_ColorMatrixID, matrix);
}

void VideoCaptureVizorel::BlendFaceBoundary(int id, FollowedFace& face, const cv::Mat& src,
                                            const PointList& srcPoints, const PointList& dstPoints) {
  auto* overlay = meshOverlay.get();
  TrackedMesh* tracked = overlay ? overlay->GetObjectById(id) : nullptr;
  if (!tracked) return;
  auto mesh = tracked->meshFilter()->mesh();
  if (!boundaryBlend) {
    if (!mesh->colors().empty()) mesh->SetColors({});
    return;
  }
  // The offsets are measured on the mask as the shader will show it: table first, then matrix.
  const auto table = enableColorCorrection ? faceMaskColorCorrector->GetLUTTex(id) : nullptr;
  const ColorMatrix& matrix = face.color.matrix;
  mesh->SetColors(boundaryColorMatch->Update(face.boundaryOffsets, src, *rgbMat, srcPoints, dstPoints,
                                             mesh->triangles(), table.get(),
                                             colorTransfer ? &matrix : nullptr));
}

const engine::TexturePtr& VideoCaptureVizorel::MaskImageFor(float frameFaceWidth, const MaskSource& mask) {
  const PointList& maskPoints = *mask.points;
  const float face = std::hypot(maskPoints[16].x - maskPoints[0].x, maskPoints[16].y - maskPoints[0].y);
  std::vector<engine::TexturePtr>& levels = maskLevels_[mask.texture.get()];
  if (levels.empty() || levels.front() != mask.texture) {
    // Once per mask: the photo halved while its face stays wider than 16 pixels.
    levels.assign(1, mask.texture);
    cv::Mat level = *mask.image, half;
    for (float width = face / 2; width >= 16 && level.cols >= 32 && level.rows >= 32; width /= 2) {
      cv::pyrDown(level, half);
      auto texture =
          std::make_shared<engine::Texture>(half.cols, half.rows, engine::TextureFormat::RGBA32, false);
      MatToTexture(half, *texture);
      levels.push_back(std::move(texture));
      level = half.clone();
    }
  }
  // The deepest level whose face is still at least as wide as the frame's.
  size_t k = 0;
  while (k + 1 < levels.size() && face / static_cast<float>(2 << k) >= frameFaceWidth) ++k;
  return levels[k];
}

void VideoCaptureVizorel::DrawDebugMarks(const std::vector<cv::Rect>& detected,
                                         const std::vector<TrackedRect>& faces) {
  cv::Mat& frame = *rgbMat;
  if (displayFaceRects) {
    for (const auto& r : detected)
      ImageBridgeUtils::DrawFaceRect(frame,
                                     engine::Rect{static_cast<float>(r.x), static_cast<float>(r.y),
                                                  static_cast<float>(r.width), static_cast<float>(r.height)},
                                     cv::Scalar(255, 0, 0, 255), 2);
    for (const auto& r : faces)
      ImageBridgeUtils::DrawFaceRect(frame,
                                     engine::Rect{static_cast<float>(r.x), static_cast<float>(r.y),
                                                  static_cast<float>(r.width), static_cast<float>(r.height)},
                                     cv::Scalar(255, 255, 0, 255), 2);
  }
  if (displayDebugFacePoints)
    for (const auto& points : landmarkLists_)
      ImageBridgeUtils::DrawFaceLandmark(frame, points, cv::Scalar(0, 255, 0, 255), 2, false);
}

}  // namespace facereel
