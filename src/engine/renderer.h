#pragma once
// The software rasteriser. Draws every active, enabled mesh renderer of the world as the camera sees
// it: clears to the camera's background, then draws renderers by ascending sorting order (ties in
// creation order), each triangle with barycentric interpolation of both UV sets and the material's
// shader. Deterministic: the same scene gives the same pixels.
#include <opencv2/core.hpp>

namespace facereel::engine {

class World;
class Camera;

class Renderer {
 public:
  // image: CV_8UC3 RGB, top row first; (re)allocated to height x width when its size differs.
  void Render(const World& world, const Camera& camera, int width, int height, cv::Mat& image);
};

}  // namespace facereel::engine
