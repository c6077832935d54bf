// The mask stage: each followed face's mesh laid on its landmarks, its fade, mask image, colour
// correction, colour transfer and outline blend; the debug marks; the frame to its texture.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "bridge/mat_texture.h"
#include "compositor/followed_face_boxes.h"
#include "compositor/video_capture_vizorel.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"
#include "tracking/image_bridge_utils.h"

namespace facereel {

void VideoCaptureVizorel::MaskStage(const FramePacket& packet, bool uploaded) {
  if (!landmarkLists_.empty()) UpdateMasks(trackedFaces_);
  DrawDebugMarks(packet.faces, trackedFaces_);
  if (!uploaded) MatToTexture(*rgbMat, *texture);
}

void VideoCaptureVizorel::UpdateMasks(const std::vector<TrackedRect>& faces) {
  auto* overlay = meshOverlay.get();
  if (!overlay) return;
  const bool maskMode = static_cast<bool>(faceMaskTexture);
  const MaskSource session{maskMode ? faceMaskTexture : texture, maskMode ? &*faceMaskMat : &*rgbMat,
                           maskMode ? faceLandmarkPointsInMask.get() : &landmarkLists_[0]};
  for (size_t i = 0; i < faces.size(); ++i) {
    const auto& face = faces[i];
    FollowedFace* followed = followedFaces_.Find(face.id);
    const std::optional<MaskSource> mask = followed ? MaskSourceOf(face, session) : std::nullopt;
    if (!mask) {
      // A face not chosen is drawn untouched: no mesh, no colour change.
      overlay->DeleteObject(face.id);
      continue;
    }
    // A new face, or one chosen while already shown (the studio's click), gets its mesh now.
    if (!overlay->GetObjectById(face.id)) overlay->CreateObject(face.id, mask->texture);
    const PointList& maskPoints = *mask->points;
    const cv::Mat& colorSource = *mask->image;
    const float w = static_cast<float>(mask->texture->width()),
                h = static_cast<float>(mask->texture->height());
    MaskFace(*overlay, face, landmarkLists_[i], maskPoints, w, h);
    if (maskMode && matchMaskSharpness && landmarkLists_[i].size() >= 68)
      if (TrackedMesh* mesh = overlay->GetObjectById(face.id))
        mesh->sharedMaterial()->SetTexture(
            shader_MainTexID, MaskImageFor(std::hypot(landmarkLists_[i][16].x - landmarkLists_[i][0].x,
                                                      landmarkLists_[i][16].y - landmarkLists_[i][0].y),
                                           *mask));
    if (enableColorCorrection)
      CorrectFaceMaskColor(face.id, colorSource, *rgbMat, maskPoints, landmarkLists_[i]);
    if (colorTransfer) TransferFaceColor(face.id, *followed, colorSource, maskPoints, landmarkLists_[i]);
    BlendFaceBoundary(face.id, *followed, colorSource, maskPoints, landmarkLists_[i]);
  }
}

void VideoCaptureVizorel::MaskFace(TrackedMeshOverlay& overlay, const TrackedRect& tr,
                                   const PointList& landmarkPoints,
                                   const PointList& landmarkPointsInMaskImage, float maskImageWidth,
                                   float maskImageHeight) {
  const float tw = overlay.width(), th = overlay.height();
  if (maskImageWidth == 0) maskImageWidth = tw;
  if (maskImageHeight == 0) maskImageHeight = th;
  TrackedMesh* mesh = overlay.GetObjectById(tr.id);
  if (!mesh) return;
  auto sharedMesh = mesh->meshFilter()->mesh();
  std::vector<engine::Vector3> vertices = sharedMesh->vertices();
  if (!landmarkPoints.empty() && landmarkPoints.size() == vertices.size())
    for (size_t k = 0; k < vertices.size(); ++k)
      vertices[k] = {landmarkPoints[k].x / tw - 0.5f, 0.5f - landmarkPoints[k].y / th, vertices[k].z};
  std::vector<engine::Vector2> uv = sharedMesh->uv();
  if (!landmarkPointsInMaskImage.empty() && landmarkPointsInMaskImage.size() == uv.size())
    for (size_t k = 0; k < uv.size(); ++k)
      uv[k] = {landmarkPointsInMaskImage[k].x / maskImageWidth,
               (maskImageHeight - landmarkPointsInMaskImage[k].y) / maskImageHeight};
  overlay.UpdateObject(tr.id, vertices, nullptr, &uv, nullptr);

  auto material = mesh->sharedMaterial();
  const int n = tr.numFramesNotDetected;
  float fade = (n >= 1 && n <= 3) ? static_cast<float>(n) * 0.175f + 0.3f : 0.0f;
  // A held face keeps fading until it is gone instead of coming back at full strength.
  if (holdLostFaces && n >= 1) fade = std::min(1.0f, static_cast<float>(n) * 0.175f + 0.3f);
  if (maxMaskGrowth > 0 && landmarkPoints.size() >= 68) {
    const cv::Rect2f box = LandmarkBox(landmarkPoints);
    if (box.width > maxMaskGrowth * static_cast<float>(tr.width) ||
        box.height > maxMaskGrowth * static_cast<float>(tr.height))
      fade = 1.0f;
  }
  material->SetFloat(shader_FadeID, fade);
  material->SetFloat(shader_ColorCorrectionID, enableColorCorrection ? 1.0f : 0.0f);
  material->SetFloat(shader_ColorTransferID, colorTransfer ? 1.0f : 0.0f);
  const bool hidden = filterNonFrontalFaces &&
                      frontalFaceChecker->GetFrontalFaceRate(landmarkPoints) < frontalFaceRateLowerLimit;
  if (hidden) material->SetFloat(shader_FadeID, 1.0f);
  faceReplaced_ = faceReplaced_ || (!hidden && fade < 1.0f);
}

void VideoCaptureVizorel::CorrectFaceMaskColor(int id, const cv::Mat& src, const cv::Mat& dst,
                                               const PointList& src_landmarkPoints,
                                               const PointList& dst_landmarkPoints) {
  faceMaskColorCorrector->SetSkinMatching(skinColorMatching);
  auto table = faceMaskColorCorrector->UpdateLUTTex(id, src, dst, src_landmarkPoints, dst_landmarkPoints);
  if (auto* overlay = meshOverlay.get())
    if (TrackedMesh* mesh = overlay->GetObjectById(id))
      mesh->sharedMaterial()->SetTexture(shader_LUTTexID, table);
}

void VideoCaptureVizorel::TransferFaceColor(int id, FollowedFace& face, const cv::Mat& src,
                                            const PointList& srcPoints, const PointList& dstPoints) {
  // With colour correction on, the shader applies the table first: the fit starts from its colours.
  const auto table = enableColorCorrection ? faceMaskColorCorrector->GetLUTTex(id) : nullptr;
  auto matrix = faceColorTransfer->Update(face.color, src, *rgbMat, srcPoints, dstPoints, table.get());
  if (auto* overlay = meshOverlay.get())
    if (TrackedMesh* mesh = overlay->GetObjectById(id))
      mesh->sharedMaterial()->SetTexture(shader_ColorMatrixID, matrix);
}

void VideoCaptureVizorel::BlendFaceBoundary(int id, FollowedFace& face, const cv::Mat& src,
                                            const PointList& srcPoints, const PointList& dstPoints) {
  auto* overlay = meshOverlay.get();
  TrackedMesh* tracked = overlay ? overlay->GetObjectById(id) : nullptr;
  if (!tracked) return;
  auto mesh = tracked->meshFilter()->mesh();
  if (!boundaryBlend) {
    if (!mesh->colors().empty()) mesh->SetColors({});
    return;
  }
  // The offsets are measured on the mask as the shader will show it: table first, then matrix.
  const auto table = enableColorCorrection ? faceMaskColorCorrector->GetLUTTex(id) : nullptr;
  const ColorMatrix& matrix = face.color.matrix;
  mesh->SetColors(boundaryColorMatch->Update(face.boundaryOffsets, src, *rgbMat, srcPoints, dstPoints,
                                             mesh->triangles(), table.get(),
                                             colorTransfer ? &matrix : nullptr));
}

const engine::TexturePtr& VideoCaptureVizorel::MaskImageFor(float frameFaceWidth, const MaskSource& mask) {
  const PointList& maskPoints = *mask.points;
  const float face = std::hypot(maskPoints[16].x - maskPoints[0].x, maskPoints[16].y - maskPoints[0].y);
  std::vector<engine::TexturePtr>& levels = maskLevels_[mask.texture.get()];
  if (levels.empty() || levels.front() != mask.texture) {
    // Once per mask: the photo halved while its face stays wider than 16 pixels.
    levels.assign(1, mask.texture);
    cv::Mat level = *mask.image, half;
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
  return levels[k];
}

void VideoCaptureVizorel::DrawDebugMarks(const std::vector<cv::Rect>& detected,
                                         const std::vector<TrackedRect>& faces) {
  cv::Mat& frame = *rgbMat;
  if (displayFaceRects) {
    for (const auto& r : detected)
      ImageBridgeUtils::DrawFaceRect(frame,
                                     engine::Rect{static_cast<float>(r.x), static_cast<float>(r.y),
                                                  static_cast<float>(r.width), static_cast<float>(r.height)},
                                     cv::Scalar(255, 0, 0, 255), 2);
    for (const auto& r : faces)
      ImageBridgeUtils::DrawFaceRect(frame,
                                     engine::Rect{static_cast<float>(r.x), static_cast<float>(r.y),
                                                  static_cast<float>(r.width), static_cast<float>(r.height)},
                                     cv::Scalar(255, 255, 0, 255), 2);
  }
  if (displayDebugFacePoints)
    for (const auto& points : landmarkLists_)
      ImageBridgeUtils::DrawFaceLandmark(frame, points, cv::Scalar(0, 255, 0, 255), 2, false);
}

}  // namespace facereel
