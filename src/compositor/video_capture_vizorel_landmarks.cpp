// The landmark stage's place in the compositor: the settings, the frame and the look-ahead it is run
// with (LandmarkStage does the work).
#include "compositor/video_capture_vizorel.h"

namespace facereel {

void VideoCaptureVizorel::FitLandmarks(const std::vector<TrackedRect>& faces, long long index, bool upload) {
  const LandmarkStage::Settings settings{followFacesAtTheEdge, enableNoiseFilter, extendForehead,
                                         holdLostFaces, refitLandmarks};
  const LandmarkStage::Frame frame{*rgbMat, faces, index, upload ? texture.get() : nullptr,
                                   framePrefetch.get()};
  landmarkStage_.Run(settings, frame, *faceLandmarkDetector, followedFaces_);
}

}  // namespace facereel
