#pragma once
// Commits every frame the given cameras render to a recorder, stamped by a clock. The cameras draw
// straight into the recorder's frame when the screen has its size; otherwise the picture is scaled to it.
#include <memory>
#include <vector>

#include "engine/render/camera.h"
#include "engine/scene/component.h"
#include "recording/mp4_output/media_recorder.h"
#include "recording/mp4_output/recording_clock.h"

namespace facereel {

class CameraInput {
 public:
  // The recorder and clock must outlive this input (or its Dispose).
  CameraInput(IMediaRecorder& recorder, IClock& clock, const std::vector<engine::Camera*>& cameras);
  ~CameraInput();
  CameraInput(const CameraInput&) = delete;
  CameraInput& operator=(const CameraInput&) = delete;

  // Stops listening to the cameras.
  void Dispose();

 private:
  void OnFrame(const cv::Mat& image);
  // The recorder's next frame as the camera's target, when the picture has its size.
  cv::Mat Target(int width, int height);

  struct Listening {
    engine::Ref<engine::Camera> camera;
    int listener, target;
  };
  IMediaRecorder& recorder_;
  IClock& clock_;
  std::vector<Listening> listening_;
  RecorderFramePtr drawing_;  // the frame acquired for the next picture, until it comes
};

}  // namespace facereel
