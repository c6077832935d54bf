/*
 * Holds the screen's size and one pending request; a newer request replaces an older one until
 * ApplyPending takes it.
 */
#include "engine/scene/screen.h"

#include "engine/core/log.h"

namespace facereel::engine {

void Screen::SetResolution(int width, int height, bool) {
  if (width < 1 || height < 1) {
    Log::Warning("Screen.SetResolution: ignored size " + std::to_string(width) + " x " +
                 std::to_string(height));
    return;
  }
  pending_ = Request{width, height};
}

bool Screen::ApplyPending() {
  if (!pending_) return false;
  // Asking for 720 x 1280 on a 720 x 1280 screen uses up the request but returns false.
  const bool changed = pending_->width != width_ || pending_->height != height_;
  width_ = pending_->width;
  height_ = pending_->height;
  pending_.reset();
  return changed;
}

}  // namespace facereel::engine
