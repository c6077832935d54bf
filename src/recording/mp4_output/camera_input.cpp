/*
 * Gives each camera two callbacks: Target offers the recorder frame's own memory to draw into, and
 * OnFrame commits the finished picture. The frame travels between them in drawing_, which all the
 * cameras share. A picture that was not drawn in place is copied into the frame, or scaled when
 * its size or type differs.
 */
#include "recording/mp4_output/camera_input.h"

#include <opencv2/imgproc.hpp>

#include "engine/render/row_bands.h"

namespace facereel {

CameraInput::CameraInput(IMediaRecorder& recorder, IClock& clock, const std::vector<engine::Camera*>& cameras)
    : recorder_(recorder), clock_(clock) {
  for (auto* camera : cameras) {
    if (!camera) continue;
    const int listener = camera->AddFrameListener([this](const cv::Mat& image) { OnFrame(image); });
    const int target =
        camera->SetRenderTarget([this](int width, int height) { return Target(width, height); });
    listening_.push_back({engine::Ref<engine::Camera>(camera), listener, target});
  }
}

CameraInput::~CameraInput() {
  // The callbacks hold `this`, so they must be removed before the object goes.
  Dispose();
}

void CameraInput::Dispose() {
  for (const Listening& l : listening_)
    if (auto* c = l.camera.get()) {
      c->RemoveFrameListener(l.listener);
      c->ClearRenderTarget(l.target);
    }
  listening_.clear();
  drawing_.reset();
}

cv::Mat CameraInput::Target(int width, int height) {
  // A frame still waiting for its picture is offered again rather than acquiring a second one.
  if (!drawing_) drawing_ = recorder_.AcquireFrame();
  // A frame of another size waits for the picture, to be scaled into.
  return drawing_->width() == width && drawing_->height() == height ? drawing_->image() : cv::Mat();
}

void CameraInput::OnFrame(const cv::Mat& image) {
  RecorderFramePtr frame = drawing_ ? std::move(drawing_) : recorder_.AcquireFrame();
  // The same address as the frame's first row means the picture was drawn in place and needs no
  // copy.
  if (image.data == frame->row(0)) return recorder_.CommitFrame(std::move(frame), clock_.Timestamp());
  // This header only wraps the frame's memory, so writing to it fills the frame.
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
