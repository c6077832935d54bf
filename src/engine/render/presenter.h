#pragma once
// Where finished frames go. The engine asks its presenter for the window's input at the start of each
// frame and hands it the finished screen (camera picture plus the GUI pass) at the end. The null
// presenter shows nothing and has no input: headless runs and tests use it.
#include <opencv2/core.hpp>

#include "engine/scene/input.h"

namespace facereel::engine {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Turns what happened in the window since the last frame into input; returns false once the user
  // asked to close the window.
  virtual bool PollEvents(Input& input, int screenWidth, int screenHeight) = 0;
  // Shows the screen: RGB, top row first.
  virtual void Present(const cv::Mat& screen) = 0;
};

class NullPresenter final : public Presenter {
 public:
  bool PollEvents(Input&, int, int) override { return true; }
  void Present(const cv::Mat&) override {}
};

}  // namespace facereel::engine
