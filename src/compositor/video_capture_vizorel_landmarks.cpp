// The landmark stage's place in the compositor: the settings and the frame it is run with, the flow
// pyramid the look-ahead built for it among them (LandmarkStage does the work).
#include "compositor/video_capture_vizorel.h"

namespace facereel {

void VideoCaptureVizorel::FitLandmarks(const std::vector<TrackedRect>& faces, long long index, bool upload) {
  const LandmarkStage::Settings settings{followFacesAtTheEdge, enableNoiseFilter, extendForehead,
                                         holdLostFaces, refitLandmarks};
  const LandmarkStage::Frame frame{*rgbMat, faces, index, upload ? texture.get() : nullptr,
                                   packet_.PyramidAhead()};
  landmarkStage_.Run(settings, frame, *faceLandmarkDetector, followedFaces_);
}

}  // namespace facereel
