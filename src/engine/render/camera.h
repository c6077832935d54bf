#pragma once
// An orthographic camera looking down +z. It shows orthographicSize world units from the centre of
// the screen to its top edge; the rest follows from the screen's aspect.
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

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

  // Where the camera draws its next picture, for a listener that would copy each picture into a
  // buffer of its own (a recorder's frame): `target` hands out an RGB image of the given size to draw
  // into in place, or an empty one for the engine's own picture. One target at a time; the token
  // returned clears it, unless another has been set since.
  using RenderTarget = std::function<cv::Mat(int width, int height)>;
  int SetRenderTarget(RenderTarget target);
  void ClearRenderTarget(int token);
  // The target's image for the next picture (empty: none, or none of that size and type).
  cv::Mat RenderTargetFor(int width, int height) const;
  // Whether anyone takes the camera's pictures: a render target or a frame listener.
  bool observed() const { return renderTarget_ || !listeners_.empty(); }

 private:
  std::vector<std::pair<int, FrameListener>> listeners_;
  RenderTarget renderTarget_;
  int renderTargetToken_ = 0;
  int nextToken_ = 1;
};

}  // namespace facereel::engine
