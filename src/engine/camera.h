#pragma once
// An orthographic camera looking down +z. It shows orthographicSize world units from the centre of
// the screen to its top edge; the rest follows from the screen's aspect.
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace facereel::engine {

class Camera final : public Cloneable<Camera> {
 public:
  Camera() = default;
  Camera(const Camera& other)
      : Cloneable<Camera>(other),
        orthographicSize(other.orthographicSize),
        backgroundColor(other.backgroundColor),
        depth(other.depth),
        enabled(other.enabled) {}

  float orthographicSize = 5;
  Color backgroundColor{0, 0, 0, 1};
  float depth = 0;
  bool enabled = true;

  // Called after this camera has rendered a frame, with the picture (RGB, top row first).
  using FrameListener = std::function<void(const cv::Mat& image)>;
  int AddFrameListener(FrameListener listener);
  void RemoveFrameListener(int token);
  void NotifyRendered(const cv::Mat& image) const;

 private:
  std::vector<std::pair<int, FrameListener>> listeners_;
  int nextToken_ = 1;
};

}  // namespace facereel::engine
