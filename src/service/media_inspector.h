#pragma once
// What the service needs to know of photos and videos before a job is queued, answered by the layers
// that decode them (the program gives the service its inspector). The service decodes nothing itself.
#include <filesystem>
#include <string>
#include <vector>

namespace facereel::service {

struct FaceBox {
  int x = 0, y = 0, width = 0, height = 0;  // in the photo's pixels
};

struct PhotoReport {
  bool decodes = false;  // false: not a picture this program reads
  int width = 0, height = 0;
  std::vector<FaceBox> faces;  // largest first, as the renderer counts them
};

struct VideoReport {
  std::string problem;  // empty when the file decodes as a moving picture; otherwise why not, in one line
  int width = 0, height = 0;
  double fps = 0;
  double seconds = 0;
};

class MediaInspector {
 public:
  virtual ~MediaInspector() = default;
  // Safe from any thread. The faces the render would find, searched until `wantedFaces` are found or
  // the smallest size a render looks for is reached (a wider search costs more).
  virtual PhotoReport InspectPhoto(const std::filesystem::path& file, int wantedFaces) = 0;
  virtual VideoReport InspectVideo(const std::filesystem::path& file) = 0;
  // A picture of the video's first frame as PNG bytes, at most `longSide` pixels on its long side;
  // empty when there is none.
  virtual std::string PosterPng(const std::filesystem::path& file, int longSide) = 0;
};

}  // namespace facereel::service
