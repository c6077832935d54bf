#pragma once
// One frame on its way through the compositor's stages, filled in as it goes:
//   source (template reader, look-ahead, live camera) -> index, whatever the look-ahead found for it
//                         (faces, thumbnail, corner squares, flow pyramid)
//   detection schedule -> whether it is a cut, its count since the start or the last cut, the corner
//                         squares due, the faces found and how they were found
// The frame's pixels are the compositor's rgbMat; the faces followed, their fits and their meshes are
// the tracker's, the landmark stage's and the mask stage's (see VideoCaptureVizorel::ProcessFrame). One
// packet is kept by the compositor and refilled every frame, so that its buffers are reused.
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "compositor/frame_prefetch.h"
#include "detection/small_faces.h"

namespace facereel {

// How the faces of a frame were found.
enum class FacesFound {
  NotYet,    // the detection schedule has not run on the frame
  Ahead,     // by the look-ahead, in the whole frame or round the faces followed (ahead.searchedWhole)
  Searched,  // by the detection schedule itself, in the whole frame or round the faces followed
  Followed,  // not searched: the boxes of the faces followed, from their last fits
};

struct FramePacket {
  // Source.
  long long index = -1;  // the template frame, or the live frame's number
  // Whether `ahead` is this frame's, taken from the look-ahead (FramePrefetch::Take); its buffers go
  // back to the look-ahead with the next frame taken.
  bool fromAhead = false;
  PrefetchedFrame ahead;

  // Detection schedule.
  bool cut = false;         // the frame differs from the one before by more than sceneCutThreshold
  long long composed = -1;  // frames composed before it since the start or the last cut
  CornerSquares corners;    // the corner squares searched for small faces in it
  FacesFound how = FacesFound::NotYet;
  std::vector<cv::Rect> faces;  // the faces found, in frame pixels

  // Starts the packet over for frame `index`, its buffers kept.
  void Begin(long long frameIndex) {
    index = frameIndex;
    fromAhead = cut = false;
    composed = -1;
    corners = {};
    how = FacesFound::NotYet;
  }
  // Whether the look-ahead found the frame's faces, with the detector asked for.
  bool FacesAhead(bool useDlibFaceDetecter) const {
    return fromAhead && ahead.detected && ahead.useDlibFaceDetecter == useDlibFaceDetecter;
  }
  // The frame's flow pyramid when the look-ahead built it, else null.
  std::shared_ptr<const FlowPyramid> PyramidAhead() const {
    return fromAhead && ahead.pyramidBuilt ? ahead.pyramid : nullptr;
  }
  // Whether the look-ahead made the frame's thumbnail.
  bool ThumbnailAhead() const { return fromAhead && !ahead.thumbnail.empty(); }
  // Whether the look-ahead searched corner square `tile` for this frame as the one composed
  // `composed`-th: a cut or a frame left out since it was searched moves the schedule.
  bool CornerAhead(int tile) const {
    return fromAhead && ahead.cornersComposed == composed && ((ahead.cornersSearched >> tile) & 1u);
  }
};

}  // namespace facereel
