/*
 * Listens to a set of cameras and, for each image they deliver, fills a frame acquired from the
 * recorder and commits it with the clock's stamp.
 */
#include "recording/platform/camera_input.h"

#include <opencv2/imgproc.hpp>

#include "engine/row_bands.h"

namespace facereel {

CameraInput::CameraInput(IMediaRecorder& recorder, IClock& clock, const std::vector<engine::Camera*>& cameras)
    : recorder_(recorder), clock_(clock) {
  for (auto* camera : cameras) {
    if (!camera) continue;
    const int token = camera->AddFrameListener([this](const cv::Mat& image) { OnFrame(image); });
    // The token is kept with its camera because removing the listener needs both.
    listening_.emplace_back(engine::Ref<engine::Camera>(camera), token);
  }
}

CameraInput::~CameraInput() {
  Dispose();
}

void CameraInput::Dispose() {
  for (auto& [camera, token] : listening_)
    if (auto* c = camera.get()) c->RemoveFrameListener(token);
  // Emptying the list makes a second Dispose, such as the destructor's, do nothing.
  listening_.clear();
}

void CameraInput::OnFrame(const cv::Mat& image) {
  RecorderFramePtr frame = recorder_.AcquireFrame();
  // The Mat wraps the frame's own memory, so the copy or resize writes straight into it.
  cv::Mat target(frame->height(), frame->width(), CV_8UC3, frame->row(0),
                 static_cast<size_t>(frame->stride()));
  if (image.size() == target.size() && image.type() == target.type())
    // Every frame of the recording passes here: the rows are copied side by side.
    engine::ForEachRowBand(image.rows, 64, [&](int begin, int end) {
      image.rowRange(begin, end).copyTo(target.rowRange(begin, end));
    });
  else
    cv::resize(image, target, target.size(), 0, 0, cv::INTER_AREA);
  recorder_.CommitFrame(std::move(frame), clock_.Timestamp());
}

}  // namespace facereel
