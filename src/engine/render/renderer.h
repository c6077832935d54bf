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
  // The picture is cleared and drawn as horizontal bands on the shared WorkerPool, each band running
  // through all renderers in order, so every pixel is still blended in sorting order by one thread and
  // the pixels do not depend on the split. Shaders are therefore called from several threads at once.
  // copy, when given, gets the same pixels, each band copied by the thread that drew it while its rows
  // are still in that core's cache (the frame loop's thread would otherwise copy the whole picture
  // after the drawing); it is (re)allocated like image.
  void Render(const World& world, const Camera& camera, int width, int height, cv::Mat& image,
              cv::Mat* copy = nullptr);

  // Most bands a picture is split into; 0 chooses from its height and the worker count, 1 draws it all
  // on the calling thread.
  int maxBands = 0;
};

}  // namespace facereel::engine
