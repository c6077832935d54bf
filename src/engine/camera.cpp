/*
 * Registers frame listeners under increasing tokens and passes each rendered picture to them.
 */
#include "engine/camera.h"

#include <algorithm>

namespace facereel::engine {

int Camera::AddFrameListener(FrameListener listener) {
  listeners_.emplace_back(nextToken_, std::move(listener));
  return nextToken_++;
}

void Camera::RemoveFrameListener(int token) {
  std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

void Camera::NotifyRendered(const cv::Mat& image) const {
  // Listeners may remove themselves while being told.
  auto snapshot = listeners_;
  // A listener removed by an earlier one in this loop still gets this picture.
  for (auto& [token, listener] : snapshot) listener(image);
}

}  // namespace facereel::engine
