// The frame loop: the template frames due in each engine frame, taken from the look-ahead or read
// here, each composed through the three stages (ProcessFrame); the end of the template.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "bridge/mat_texture.h"
#include "compositor/video_capture_vizorel.h"
#include "compositor/worker_detectors.h"
#include "detection/face_detection.h"
#include "detection/face_region_search.h"
#include "detection/small_faces.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/core/thread_budget.h"
#include "engine/scene/engine.h"
#include "recording/replay_cam.h"

namespace facereel {

using engine::Log;

void VideoCaptureVizorel::Update() {
  auto& engine = engine::Engine::Current();
  if (engine.input().GetKeyDown(engine::KeyCode::Escape)) OnBackButtonClick();
  // Before this frame is drawn: the session may have been set up before the screen took its size.
  FitFrameToScreenIfResized();
  if (webCamSource) return UpdateWebCam();
  if (!capture || WaitsForRecording()) return;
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

bool VideoCaptureVizorel::WaitsForRecording() const {
  auto& engine = engine::Engine::Current();
  if (!composedAny_ || engine.screenShown() || !engine.application().isAndroid()) return false;
  const ReplayCam* cam = ReplayCam::_instace;
  return !(cam && cam->videoRecordernew);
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
    people_.Update(packet.index, *rgbMat, trackedFaces_, landmarkStage_.landmarks());
    RunMaskStage(packet, uploadBeside);
  } catch (const std::exception& e) {
    // A failing step costs one frame; the next starts afresh.
    Log::Error(e.what());
    engine::ReportSessionEvent(engine::SessionEventKind::FrameFailed, e.what());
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
  if (!framePrefetch || !framePrefetch->Take(index, useDlibFaceDetecter, packet_.ahead, FlowPyramidsWanted()))
    return RetrieveFrame();
  UseFrameAhead();
  return true;
}

void VideoCaptureVizorel::UseFrameAhead() {
  packet_.fromAhead = true;
  WarnFrameSize(packet_.ahead.decodedSize);
  // The frame's pixels change hands rather than being copied: rgbMat's last buffer goes back to the
  // look-ahead with the packet at the next Take, to be decoded into again.
  std::swap(*rgbMat, packet_.ahead.rgb);
  // A detector switch while the frame waited makes this frame's faces stale.
  if (packet_.FacesAhead(useDlibFaceDetecter)) packet_.faces.swap(packet_.ahead.faces);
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
  // The live scene's frames are pushed in as the camera gives them, one at a time.
  if (!prefetchFrames || (!webCamSource && (!capture->isOpened() || capture->still() || startFrame > 0)))
    return;
  // Each worker of a template gets detectors of its own (WorkerDetectors): the compositor's are busy
  // with the frames before. The frames decoded beyond those the workers hold are what the decoder may
  // run ahead; each costs a frame's memory (2.7 MB at 1280 x 720). The live scene's look-ahead has no
  // workers: the camera's next frame is not there before the engine's next step, so there is nothing
  // to overlap, and a worker would only add its hand-over to each frame (38 against 31 ms a frame in
  // bench_live on a busy machine). Its frames are searched on this thread, with the compositor's own
  // detectors.
  const engine::ThreadBudget& budget = engine::ThreadBudget::Current();
  const int workers = webCamSource ? 0 : budget.detectionWorkers;
  const int prefetchSlack = webCamSource ? 0 : 3;
  // On many cores the frame loop's thread is what a session waits for, and a search it asks for only
  // once the frame before is fitted (SearchWholeAheadIfWanted) would hold it up: there the workers
  // search every frame whole, as without blazeFaceSearchInterval, and the compositor still decides
  // whose boxes it takes, so the output is the same. The interval saves CPU where CPU is short.
  constexpr int kCoresToSearchEveryFrame = 8;
  const int wholeSearchInterval = budget.cores >= kCoresToSearchEveryFrame ? 1 : blazeFaceSearchInterval;
  // BlazeFace searches the whole frames ahead, or the corner squares due for small faces, or both.
  const bool wholeByBlazeFace = useBlazeFaceDetector && BlazeFaceReady();
  const bool corners = smallFaceSearchInterval > 0 && BlazeFaceReady();
  const std::string blazeFacePath =
      wholeByBlazeFace || corners ? blazeface_short_range_128_onnx_filepath : std::string();
  FramePrefetch::MakeDetect makeDetect;
  if (webCamSource)
    makeDetect = [lent = std::make_shared<WorkerDetectors>(*cascade, *faceLandmarkDetector, blazeFace.get()),
                  wholeByBlazeFace, corners] { return SearchesOver(lent, wholeByBlazeFace, corners); };
  else
    makeDetect = [files = WorkerDetectors::Files{haarcascade_frontalface_alt_xml_filepath,
                                                 sp_human_face_68_dat_filepath, blazeFacePath},
                  wholeByBlazeFace, corners] {
      return SearchesOver(std::make_shared<WorkerDetectors>(files), wholeByBlazeFace, corners);
    };
  framePrefetch = std::make_unique<FramePrefetch>(
      webCamSource ? std::string() : couple_avi_filepath, FrameSize(), std::move(makeDetect),
      useDlibFaceDetecter, CascadeSearchesRoundFaces() ? faceSearchInterval : 1, workers,
      workers + prefetchSlack, sceneCutThreshold > 0 ? SceneCuts::ThumbnailSize(FrameSize()) : cv::Size(),
      wholeByBlazeFace ? wholeSearchInterval : 1, corners ? smallFaceSearchInterval : 0);
  framePrefetch->Recount(webCamSource ? liveFrames_ : TemplatePosition(), framesSinceCut_);
}

}  // namespace facereel
