/*
 * Passes rendered pictures to listeners and lends out an image to draw into. Listener and target
 * tokens share one counter starting at 1, so 0 can mean no target.
 */
#include "engine/render/camera.h"

#include <algorithm>

namespace facereel::engine {

int Camera::AddFrameListener(FrameListener listener) {
  listeners_.emplace_back(nextToken_, std::move(listener));
  return nextToken_++;
}

void Camera::RemoveFrameListener(int token) {
  std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

int Camera::SetRenderTarget(RenderTarget target) {
  renderTarget_ = std::move(target);
  renderTargetToken_ = nextToken_++;
  return renderTargetToken_;
}

void Camera::ClearRenderTarget(int token) {
  // A stale token is ignored: once target 4 has replaced target 3, clearing 3 leaves 4 in place.
  if (token != renderTargetToken_) return;
  renderTarget_ = nullptr;
  renderTargetToken_ = 0;
}

cv::Mat Camera::RenderTargetFor(int width, int height) const {
  if (!renderTarget_) return {};
  cv::Mat target = renderTarget_(width, height);
  const bool fits = target.cols == width && target.rows == height && target.type() == CV_8UC3;
  return fits ? target : cv::Mat();
}

void Camera::NotifyRendered(const cv::Mat& image) const {
  // Listeners may remove themselves while being told.
  auto snapshot = listeners_;
  // A listener removed during this loop is still called this time, because the copy holds it.
  for (auto& [token, listener] : snapshot) listener(image);
}

}  // namespace facereel::engine
