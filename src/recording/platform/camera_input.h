#pragma once
// Commits every frame the given cameras render to a recorder, stamped by a clock. The picture is
// scaled to the recorder's frame size when the screen differs.
#include <vector>

#include "engine/camera.h"
#include "engine/component.h"
#include "recording/platform/media_recorder.h"
#include "recording/platform/recording_clock.h"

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

  IMediaRecorder& recorder_;
  IClock& clock_;
  std::vector<std::pair<engine::Ref<engine::Camera>, int>> listening_;
};

}  // namespace facereel
