/*
 * Run takes the faces one by one through MaskChosenFace, which drops the mesh of a face without a
 * record or mask and otherwise works through a fixed chain on that face's mesh and material.
 * MaskFace writes the geometry and a first _Fade, FadeIn reads that value back and limits it, and
 * the mask image, colour table, matrix, outline colours and grain follow. The colour steps depend
 * on each other: the matrix is fitted on the table's output and the outline on both. State that
 * lasts between frames sits in the face's record, in the correctors and in the cache of halved
 * photos.
 */
#include "compositor/mask_stage.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "bridge/mat_texture.h"
#include "compositor/followed_face_boxes.h"
#include "engine/render/shader.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"
#include "tracking/image_bridge_utils.h"

namespace facereel {

namespace {

// Needs at least 17 points. The straight distance is used so that a tilted head keeps its width:
// ends 30 apart across and 40 down give 50.
float FaceWidth(const MaskStage::PointList& points) {
  return std::hypot(points[16].x - points[0].x, points[16].y - points[0].y);
}

engine::Rect ToRect(const cv::Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
          static_cast<float>(r.height)};
}

}  // namespace

// The property IDs are looked up once here, so the per-frame material calls need no lookup by
// name.
MaskStage::MaskStage(cv::Size frameSize)
    : fadeID_(engine::Shader::PropertyToID("_Fade")),
      colorCorrectionID_(engine::Shader::PropertyToID("_ColorCorrection")),
      lutTexID_(engine::Shader::PropertyToID("_LUTTex")),
      colorTransferID_(engine::Shader::PropertyToID("_ColorTransfer")),
      colorMatrixID_(engine::Shader::PropertyToID("_ColorMatrix")),
      mainTexID_(engine::Shader::PropertyToID("_MainTex")),
      grainID_(engine::Shader::PropertyToID("_Grain")),
      grainSeedID_(engine::Shader::PropertyToID("_GrainSeed")),
      frontalFaceChecker_(static_cast<float>(frameSize.width), static_cast<float>(frameSize.height)) {}

MaskStage::~MaskStage() {
  colorCorrector_.Dispose();
  frontalFaceChecker_.Dispose();
}

bool MaskStage::Run(const Settings& settings, const Frame& frame, TrackedMeshOverlay* overlay,
                    FollowedFaces& followed) {
  ++frames_;
  bool shown = false;
  // The call stands left of the || on purpose: the other way round, the first face shown would
  // short-circuit it and the remaining faces would get no update.
  if (overlay && !frame.landmarks.empty())
    for (size_t i = 0; i < frame.faces.size(); ++i)
      shown = MaskChosenFace(settings, frame, i, *overlay, followed) || shown;
  // Drawn after the faces are done, because the colour and grain steps read the same frame pixels
  // and would otherwise measure the marks too. It also runs without an overlay.
  DrawDebugMarks(settings, frame);
  return shown;
}

bool MaskStage::MaskChosenFace(const Settings& settings, const Frame& frame, size_t i,
                               TrackedMeshOverlay& overlay, FollowedFaces& followed) {
  const auto& face = frame.faces[i];
  const PointList& points = frame.landmarks[i];
  FollowedFace* record = followed.Find(face.id);
  const std::optional<FaceMask>& mask = frame.masks[i];
  if (!record || !mask) {
    // A face not chosen is drawn untouched: no mesh, no colour change.
    overlay.DeleteObject(face.id);
    return false;
  }
  // A new face, or one chosen while already shown (the studio's click), gets its mesh now.
  if (!overlay.GetObjectById(face.id)) overlay.CreateObject(face.id, mask->texture);
  const PointList& maskPoints = *mask->points;
  const cv::Mat& colorSource = *mask->image;
  const float w = static_cast<float>(mask->texture->width()), h = static_cast<float>(mask->texture->height());
  // Must come before FadeIn, which starts from the _Fade written here. The result tells whether
  // the mask is wanted this frame, so a mask still fading in already counts as shown.
  const bool shown = MaskFace(settings, overlay, face, points, maskPoints, w, h);
  FadeIn(settings, overlay, face.id, *record);
  // Halved copies are made once per texture, so they suit a photo but not the frame itself, whose
  // pixels change. The check for 68 points covers the two that FaceWidth reads.
  if (frame.photoMasks && settings.matchMaskSharpness && points.size() >= 68)
    if (TrackedMesh* mesh = overlay.GetObjectById(face.id))
      mesh->sharedMaterial()->SetTexture(mainTexID_, MaskImageFor(*mask, FaceWidth(points)));
  // The table has to be updated before the next two steps, since both fetch it with GetLUTTex.
  if (settings.enableColorCorrection)
    CorrectFaceMaskColor(settings, &overlay, face.id, colorSource, frame.rgb, maskPoints, points);
  if (settings.colorTransfer)
    TransferFaceColor(settings, overlay, face.id, *record, colorSource, frame.rgb, maskPoints, points);
  // Called even with the blend off, because it then clears the colours left on the mesh. It
  // follows the transfer, whose matrix it reads from the record.
  BlendFaceBoundary(settings, overlay, face.id, *record, colorSource, frame.rgb, maskPoints, points);
  MatchGrain(settings, overlay, face.id, *record, frame.rgb, points);
  return shown;
}

bool MaskStage::MaskFace(const Settings& settings, TrackedMeshOverlay& overlay, const TrackedRect& tr,
                         const PointList& landmarkPoints, const PointList& landmarkPointsInMaskImage,
                         float maskImageWidth, float maskImageHeight) {
  const float tw = overlay.width(), th = overlay.height();
  // A size of zero falls back to the overlay's, which treats the mask points as frame coordinates.
  if (maskImageWidth == 0) maskImageWidth = tw;
  if (maskImageHeight == 0) maskImageHeight = th;
  TrackedMesh* mesh = overlay.GetObjectById(tr.id);
  if (!mesh) return false;
  auto sharedMesh = mesh->meshFilter()->mesh();
  std::vector<engine::Vector3> vertices = sharedMesh->vertices();
  // Pixels become mesh units centred on 0 with y pointing up: in a 640 x 480 overlay, point (480,
  // 120) becomes (0.25, 0.25). Depth is kept. If the counts differ, the mesh keeps its former
  // vertices.
  if (!landmarkPoints.empty() && landmarkPoints.size() == vertices.size())
    for (size_t k = 0; k < vertices.size(); ++k)
      vertices[k] = {landmarkPoints[k].x / tw - 0.5f, 0.5f - landmarkPoints[k].y / th, vertices[k].z};
  std::vector<engine::Vector2> uv = sharedMesh->uv();
  // Texture coordinates run from the bottom up, so y is flipped: point (100, 50) of a 400 x 200
  // image gives (0.25, 0.75).
  if (!landmarkPointsInMaskImage.empty() && landmarkPointsInMaskImage.size() == uv.size())
    for (size_t k = 0; k < uv.size(); ++k)
      uv[k] = {landmarkPointsInMaskImage[k].x / maskImageWidth,
               (maskImageHeight - landmarkPointsInMaskImage[k].y) / maskImageHeight};
  overlay.UpdateObject(tr.id, vertices, nullptr, &uv, nullptr);

  auto material = mesh->sharedMaterial();
  const int n = tr.numFramesNotDetected;
  // Here 0 is fully visible and 1 is gone. One, two and three missed frames give 0.475, 0.65 and
  // 0.825; from the fourth the value is 0 again unless lost faces are held, where it reaches 1.
  float fade = (n >= 1 && n <= 3) ? static_cast<float>(n) * 0.175f + 0.3f : 0.0f;
  // A held face keeps fading until it is gone instead of coming back at full strength.
  if (settings.holdLostFaces && n >= 1) fade = std::min(1.0f, static_cast<float>(n) * 0.175f + 0.3f);
  // Hides a mask whose landmarks spread far beyond the tracker's box: with a limit of 1.5 and a
  // box 100 wide, landmarks spanning 160 hide it. A limit of 0 turns the check off.
  if (settings.maxMaskGrowth > 0 && landmarkPoints.size() >= 68) {
    const cv::Rect2f box = LandmarkBox(landmarkPoints);
    if (box.width > settings.maxMaskGrowth * static_cast<float>(tr.width) ||
        box.height > settings.maxMaskGrowth * static_cast<float>(tr.height))
      fade = 1.0f;
  }
  material->SetFloat(fadeID_, fade);
  material->SetFloat(colorCorrectionID_, settings.enableColorCorrection ? 1.0f : 0.0f);
  material->SetFloat(colorTransferID_, settings.colorTransfer ? 1.0f : 0.0f);
  const bool hidden =
      settings.filterNonFrontalFaces &&
      frontalFaceChecker_.GetFrontalFaceRate(landmarkPoints) < settings.frontalFaceRateLowerLimit;
  // Overrides whatever fade was chosen above. FadeIn then sees a wanted opacity of 0 and drops to
  // it at once, so the mask comes back gradually.
  if (hidden) material->SetFloat(fadeID_, 1.0f);
  return !hidden && fade < 1.0f;
}

void MaskStage::CorrectFaceMaskColor(const Settings& settings, TrackedMeshOverlay* overlay, int id,
                                     const cv::Mat& src, const cv::Mat& dst,
                                     const PointList& src_landmarkPoints,
                                     const PointList& dst_landmarkPoints) {
  colorCorrector_.SetSkinMatching(settings.skinColorMatching);
  auto table = colorCorrector_.UpdateLUTTex(id, src, dst, src_landmarkPoints, dst_landmarkPoints);
  // The table is updated above even when there is no mesh to receive it.
  if (overlay)
    if (TrackedMesh* mesh = overlay->GetObjectById(id)) mesh->sharedMaterial()->SetTexture(lutTexID_, table);
}

void MaskStage::TransferFaceColor(const Settings& settings, TrackedMeshOverlay& overlay, int id,
                                  FollowedFace& face, const cv::Mat& src, const cv::Mat& dst,
                                  const PointList& srcPoints, const PointList& dstPoints) {
  // With colour correction on, the shader applies the table first: the fit starts from its colours.
  const auto table = settings.enableColorCorrection ? colorCorrector_.GetLUTTex(id) : nullptr;
  auto matrix = colorTransfer_.Update(face.color, src, dst, srcPoints, dstPoints, table.get());
  if (TrackedMesh* mesh = overlay.GetObjectById(id))
    mesh->sharedMaterial()->SetTexture(colorMatrixID_, matrix);
}

void MaskStage::BlendFaceBoundary(const Settings& settings, TrackedMeshOverlay& overlay, int id,
                                  FollowedFace& face, const cv::Mat& src, const cv::Mat& dst,
                                  const PointList& srcPoints, const PointList& dstPoints) {
  TrackedMesh* tracked = overlay.GetObjectById(id);
  if (!tracked) return;
  auto mesh = tracked->meshFilter()->mesh();
  if (!settings.boundaryBlend) {
    // Removes the offsets of an earlier frame when the blend has been switched off; the check
    // avoids setting the colours again each frame.
    if (!mesh->colors().empty()) mesh->SetColors({});
    return;
  }
  // The offsets are measured on the mask as the shader will show it: table first, then matrix.
  const auto table = settings.enableColorCorrection ? colorCorrector_.GetLUTTex(id) : nullptr;
  const ColorMatrix& matrix = face.color.matrix;
  // The matrix is passed only while the transfer is on, since the record may still hold one from
  // before it was switched off.
  mesh->SetColors(boundaryColorMatch_.Update(face.boundaryOffsets, src, dst, srcPoints, dstPoints,
                                             mesh->triangles(), table.get(),
                                             settings.colorTransfer ? &matrix : nullptr));
}

const engine::TexturePtr& MaskStage::MaskImageFor(const FaceMask& mask, float frameFaceWidth) {
  const float face = FaceWidth(*mask.points);
  // Keyed by address. The list's first entry shares ownership of the texture, so the address
  // cannot pass to another texture while the entry exists.
  std::vector<engine::TexturePtr>& levels = maskLevels_[mask.texture.get()];
  if (levels.empty() || levels.front() != mask.texture) {
    // Once per photo: the photo halved while its face stays wider than 16 pixels.
    levels.assign(1, mask.texture);
    // This shares the photo's pixels without copying them; pyrDown only reads them.
    cv::Mat level = *mask.image, half;
    // A face 200 pixels wide gives copies with faces of 100, 50 and 25; 12.5 ends the loop. A
    // photo under 32 pixels either way is not halved.
    for (float width = face / 2; width >= 16 && level.cols >= 32 && level.rows >= 32; width /= 2) {
      cv::pyrDown(level, half);
      auto texture =
          std::make_shared<engine::Texture>(half.cols, half.rows, engine::TextureFormat::RGBA32, false);
      MatToTexture(half, *texture);
      levels.push_back(std::move(texture));
      level = half.clone();
    }
  }
  // The deepest level whose face is still at least as wide as the frame's.
  size_t k = 0;
  while (k + 1 < levels.size() && face / static_cast<float>(2 << k) >= frameFaceWidth) ++k;
  // For a photo face 200 wide and a frame face 60 wide, 100 passes and 50 does not, so level 1 is
  // returned. A frame face wider than the photo's gets the photo itself.
  return levels[k];
}

void MaskStage::FadeIn(const Settings& settings, TrackedMeshOverlay& overlay, int id, FollowedFace& face) {
  TrackedMesh* mesh = overlay.GetObjectById(id);
  // With no fade-in set, the fade from MaskFace stands and the record is left alone.
  if (!mesh || settings.fadeInFrames <= 0) return;
  auto material = mesh->sharedMaterial();
  // MaskFace rewrites _Fade each frame, so the value stored at the end of this method does not
  // feed back. With 5 frames, opacity 0.2 and 1 wanted, the opacity becomes 0.4 and _Fade 0.6.
  // While fadesIn is unset, the wanted opacity is taken whole, and the first one above 0 sets the
  // flag.
  const float wanted = 1.0f - std::clamp(material->GetFloat(fadeID_), 0.0f, 1.0f);
  // A mask grows more opaque by at most 1 / fadeInFrames a frame (it may go at once): it fades in
  // when its face is first found and when it is shown again after being hidden.
  if (face.fadesIn)
    face.opacity = std::min(wanted, face.opacity + 1.0f / static_cast<float>(settings.fadeInFrames));
  else if ((face.opacity = wanted) > 0)
    face.fadesIn = true;
  material->SetFloat(fadeID_, 1.0f - face.opacity);
}

void MaskStage::MatchGrain(const Settings& settings, TrackedMeshOverlay& overlay, int id, FollowedFace& face,
                           const cv::Mat& frame, const PointList& points) {
  TrackedMesh* mesh = overlay.GetObjectById(id);
  if (!mesh) return;
  auto material = mesh->sharedMaterial();
  // Writes 0 rather than just leaving, so that grain from an earlier frame does not stay in the
  // material.
  if (!settings.matchGrain) return material->SetFloat(grainID_, 0);
  material->SetFloat(grainID_, grain_.Update(face.grain, frame, points) * settings.grainShare);
  // A float holds whole numbers exactly up to 2^24.
  material->SetFloat(grainSeedID_, static_cast<float>(frames_ & 0xFFFFFFu));
}

void MaskStage::DrawDebugMarks(const Settings& settings, const Frame& frame) {
  if (settings.displayFaceRects) {
    // In RGB channel order, found boxes are red and followed ones yellow; the followed are drawn
    // second and stay visible where both coincide.
    for (const auto& r : frame.found)
      ImageBridgeUtils::DrawFaceRect(frame.rgb, ToRect(r), cv::Scalar(255, 0, 0, 255), 2);
    for (const auto& r : frame.faces)
      ImageBridgeUtils::DrawFaceRect(frame.rgb, ToRect(r), cv::Scalar(255, 255, 0, 255), 2);
  }
  if (settings.displayDebugFacePoints)
    for (const auto& points : frame.landmarks)
      ImageBridgeUtils::DrawFaceLandmark(frame.rgb, points, cv::Scalar(0, 255, 0, 255), 2, false);
}

}  // namespace facereel
