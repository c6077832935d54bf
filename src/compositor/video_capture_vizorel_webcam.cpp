// The live scene's frames: the engine's camera in place of the template video, through the same
// look-ahead (each frame pushed in and taken back searched) and the same per-frame pipeline.
#include <opencv2/imgproc.hpp>

#include "compositor/video_capture_vizorel.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/scene/engine.h"
#include "host/stack_manger.h"

namespace facereel {

using engine::Engine;
using engine::Log;

namespace {

// The middle of the picture with the pipeline frame's aspect, so faces keep their shape whatever the
// camera's aspect.
cv::Rect CentreWithAspect(cv::Size picture, cv::Size frame) {
  const double aspect = static_cast<double>(frame.width) / frame.height;
  cv::Size size = picture;
  if (picture.width > picture.height * aspect)
    size.width = static_cast<int>(std::lround(picture.height * aspect));
  else
    size.height = static_cast<int>(std::lround(picture.width / aspect));
  return {(picture.width - size.width) / 2, (picture.height - size.height) / 2, size.width, size.height};
}

}  // namespace

void VideoCaptureVizorel::StartWebCam() {
  // The mask is the scene's record, whose picture is the user's photo.
  StackManger::_instace->facefrompath = false;
  ResolveModelPaths();
  if (auto* camera = Engine::Current().webCam()) {
    Log::Info("camera " + camera->name());
    Show(nocamera, false);
  } else {
    Show(nocamera, true);
    Log::Warning("No camera is connected.");
  }
  Run();
}

void VideoCaptureVizorel::UpdateWebCam() {
  auto& engine = Engine::Current();
  auto* camera = engine.webCam();
  if (!camera || !rgbMat) return;
  cv::Mat picture;  // shared with the camera until its next frame
  if (!camera->Read(engine.clock(), picture))
    return LoseWebCam("The camera " + camera->name() + " stopped delivering frames.");
  const cv::Size size(static_cast<int>(frameWidth), static_cast<int>(frameHeight));
  if (picture.size() != size) {
    cv::resize(picture(CentreWithAspect(picture.size(), size)), decodedFrame_, size, 0, 0, cv::INTER_AREA);
    picture = decodedFrame_;
  }
  cv::cvtColor(picture, *rgbMat, cv::COLOR_BGR2RGB);
  packet_.Begin(liveFrames_);
  // Searched by the look-ahead on the schedules a template frame is (on this thread: see
  // StartFramePrefetch). Its flow pyramid is left to the landmark stage, which builds it beside the fits.
  if (framePrefetch && framePrefetch->PushAndTake(liveFrames_, *rgbMat, useDlibFaceDetecter, packet_.ahead))
    UseFrameAhead();
  ++liveFrames_;
  ProcessFrame(packet_);
}

void VideoCaptureVizorel::LoseWebCam(const std::string& message) {
  Log::Error(message);
  engine::ReportSessionEvent(engine::SessionEventKind::CameraLost, message);
  Show(nocamera, true);
  // The last frame stays on screen; the scene goes on without a camera.
  Engine::Current().SetWebCam(nullptr);
}

}  // namespace facereel
