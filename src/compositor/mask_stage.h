#pragma once
// The mask stage, the last of the compositor's three per-frame stages: lays each followed face's mask
// mesh over its landmarks and gives it its fade, mask image, colour correction, colour transfer and
// outline blend; draws the debug marks on the frame.
//   Reads:  the faces followed (the tracker's boxes) with one landmark list (the landmark stage's)
//           and one mask (FaceMask: its person's photo, the session's, or none) per face, the faces
//           found in the frame (for the debug marks), the settings of the moment (Settings).
//   Writes: each face's mesh in the overlay (vertices, uv, material), the colour state in the face's
//           record (FollowedFace::color, boundaryOffsets), each face's lookup table, the debug marks on
//           the frame; says whether any face was shown with its mask.
// It owns what only it uses: the colour corrector (whose tables the compositor makes and drops with the
// faces' records), the colour transfer, the outline blend, the frontal-face check and the halved copies
// of the photos. Made by the compositor's set-up for one frame size; main thread.
//
//   MaskStage stage(frameSize);
//   const bool shown = stage.Run(settings, {rgb, faces, landmarks, found, masks, true}, overlay, followed);
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "color/boundary_color_match.h"
#include "color/face_color_transfer.h"
#include "color/face_grain.h"
#include "color/face_mask_color_corrector.h"
#include "compositor/followed_face.h"
#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "tracking/frontal_face_checker.h"
#include "tracking/tracked_rect.h"

namespace facereel {

class TrackedMeshOverlay;

class MaskStage {
 public:
  using PointList = std::vector<engine::Vector2>;

  // The compositor's settings the stage reads, as they are for the frame (they may change between
  // frames: toggles, scene edits).
  struct Settings {
    bool enableColorCorrection = false;
    bool skinColorMatching = false;
    bool colorTransfer = false;
    bool boundaryBlend = false;
    bool matchMaskSharpness = false;
    bool holdLostFaces = false;
    bool filterNonFrontalFaces = false;
    float frontalFaceRateLowerLimit = 0;
    float maxMaskGrowth = 0;
    bool displayFaceRects = false;
    bool displayDebugFacePoints = false;
    // The frames over which a face's mask fades in, when found and when shown again (0: at once).
    int fadeInFrames = 0;
    // Grain as the picture's on the face (matchGrain), times this share: what the frame's grain keeps
    // when the frame is drawn larger on the screen (ScaledGrainShare).
    bool matchGrain = false;
    float grainShare = 1;
  };
  // What one face's mask is drawn from: a photo's texture, its pixels and its landmark points; without
  // a photo, the frame itself on the first face's landmarks.
  struct FaceMask {
    engine::TexturePtr texture;
    const cv::Mat* image = nullptr;
    const PointList* points = nullptr;
  };
  // One frame: its pixels, the faces followed with their landmark lists and masks (one per face, in
  // order), and the faces found in it.
  struct Frame {
    cv::Mat& rgb;
    const std::vector<TrackedRect>& faces;
    const std::vector<PointList>& landmarks;
    const std::vector<cv::Rect>& found;
    // Per face: its mask, or none for a face drawn untouched (not chosen, or ended).
    const std::vector<std::optional<FaceMask>>& masks;
    bool photoMasks = false;  // the masks are photos, not the frame: their halved copies apply
  };

  explicit MaskStage(cv::Size frameSize);
  ~MaskStage();
  MaskStage(const MaskStage&) = delete;
  MaskStage& operator=(const MaskStage&) = delete;

  // Runs the stage over one frame; `overlay` may be null (no meshes to lay). Returns whether a face
  // was shown with its mask.
  bool Run(const Settings& settings, const Frame& frame, TrackedMeshOverlay* overlay,
           FollowedFaces& followed);
  // Run's work for face i of the frame: its mesh, fade, picture, colour, boundary and grain, or no
  // mesh for a face not chosen. Returns whether it is shown.
  bool MaskChosenFace(const Settings& settings, const Frame& frame, size_t i, TrackedMeshOverlay& overlay,
                      FollowedFaces& followed);
  // Lays face `tr`'s mesh over `landmarkPoints`, its uv on the mask's points, and sets its fade.
  // Returns whether the face is shown (not faded out, not hidden as non-frontal).
  bool MaskFace(const Settings& settings, TrackedMeshOverlay& overlay, const TrackedRect& tr,
                const PointList& landmarkPoints, const PointList& landmarkPointsInMaskImage,
                float maskImageWidth, float maskImageHeight);
  // Updates face `id`'s lookup table from the mask's skin (src) to the frame's (dst) and hands it to
  // its mesh.
  void CorrectFaceMaskColor(const Settings& settings, TrackedMeshOverlay* overlay, int id, const cv::Mat& src,
                            const cv::Mat& dst, const PointList& src_landmarkPoints,
                            const PointList& dst_landmarkPoints);

  // The faces' lookup tables, made and dropped by the compositor with the faces' records.
  FaceMaskColorCorrector& colorCorrector() { return colorCorrector_; }
  const FaceMaskColorCorrector& colorCorrector() const { return colorCorrector_; }

 private:
  void TransferFaceColor(const Settings& settings, TrackedMeshOverlay& overlay, int id, FollowedFace& face,
                         const cv::Mat& src, const cv::Mat& dst, const PointList& srcPoints,
                         const PointList& dstPoints);
  void BlendFaceBoundary(const Settings& settings, TrackedMeshOverlay& overlay, int id, FollowedFace& face,
                         const cv::Mat& src, const cv::Mat& dst, const PointList& srcPoints,
                         const PointList& dstPoints);
  // The mask image for a face of the given width in frame pixels (matchMaskSharpness).
  const engine::TexturePtr& MaskImageFor(const FaceMask& mask, float frameFaceWidth);
  void DrawDebugMarks(const Settings& settings, const Frame& frame);
  // Fades face `id`'s mask in (fadeInFrames): its opacity rises by at most a step a frame.
  void FadeIn(const Settings& settings, TrackedMeshOverlay& overlay, int id, FollowedFace& face);
  // The picture's grain on the face, carried into its mask with a new seed every frame.
  void MatchGrain(const Settings& settings, TrackedMeshOverlay& overlay, int id, FollowedFace& face,
                  const cv::Mat& frame, const PointList& points);

  // The material's properties, by the mask shader's names.
  const int fadeID_, colorCorrectionID_, lutTexID_, colorTransferID_, colorMatrixID_, mainTexID_, grainID_,
      grainSeedID_;
  FaceMaskColorCorrector colorCorrector_;
  FaceColorTransfer colorTransfer_;
  BoundaryColorMatch boundaryColorMatch_;
  FrontalFaceChecker frontalFaceChecker_;
  FaceGrain grain_;
  unsigned frames_ = 0;  // frames run, the grain's seed
  // Each photo's halved copies, the photo first (matchMaskSharpness), made once per photo.
  std::map<const engine::Texture*, std::vector<engine::TexturePtr>> maskLevels_;
};

}  // namespace facereel
