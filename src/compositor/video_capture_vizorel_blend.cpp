// The mask stage's place in the compositor: the settings and each face's mask it is run with, and the
// frame to its texture after it (MaskStage does the work).
#include "bridge/mat_texture.h"
#include "color/face_grain.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/scene/engine.h"
#include "mask/tracked_mesh_overlay.h"

namespace facereel {

// Each frame, ProcessFrame calls this last, once detection has filled trackedFaces_ and the
// landmark fits are in. Masks are chosen first, then maskStage_ gets them with settings rebuilt
// from the members, so a changed switch counts from the next call. Whether a face was replaced
// gathers in faceReplaced_, which WarnIfNoFaceReplaced reads.
void VideoCaptureVizorel::RunMaskStage(const FramePacket& packet, bool uploaded) {
  const std::vector<PointList>& landmarks = landmarkStage_.landmarks();
  ChooseFaceMasks(landmarks);
  const MaskStage::Frame frame{*rgbMat,      trackedFaces_, landmarks,
                               packet.faces, faceMasks_,    static_cast<bool>(faceMaskTexture)};
  // Run stands left of || so that it is still called once faceReplaced_ is true; the flag then
  // stays true.
  faceReplaced_ = maskStage_->Run(MaskSettings(), frame, meshOverlay.get(), followedFaces_) || faceReplaced_;
  // With debug marks on, ProcessFrame holds the upload back until here, so that the texture shows
  // them.
  if (!uploaded) MatToTexture(*rgbMat, *texture);
}

MaskStage::Settings VideoCaptureVizorel::MaskSettings() const {
  MaskStage::Settings s;
  s.enableColorCorrection = enableColorCorrection;
  s.skinColorMatching = skinColorMatching;
  s.colorTransfer = colorTransfer;
  s.boundaryBlend = boundaryBlend;
  s.matchMaskSharpness = matchMaskSharpness;
  s.holdLostFaces = holdLostFaces;
  s.filterNonFrontalFaces = filterNonFrontalFaces;
  s.frontalFaceRateLowerLimit = frontalFaceRateLowerLimit;
  s.maxMaskGrowth = maxMaskGrowth;
  s.displayFaceRects = displayFaceRects;
  s.displayDebugFacePoints = displayDebugFacePoints;
  s.fadeInFrames = fadeInFrames;
  s.matchGrain = matchGrain;
  // The size checks keep the divisions below from a zero; otherwise grainShare keeps its default.
  if (matchGrain && rgbMat && rgbMat->cols > 0 && rgbMat->rows > 0) {
    const auto& screen = engine::Engine::Current().screen();
    // The smaller ratio counts: a 1280 x 720 frame on a 1080 x 1920 screen gives min(0.84, 2.67) =
    // 0.84.
    s.grainShare =
        ScaledGrainShare(std::min(static_cast<float>(screen.width()) / static_cast<float>(rgbMat->cols),
                                  static_cast<float>(screen.height()) / static_cast<float>(rgbMat->rows)));
  }
  return s;
}

void VideoCaptureVizorel::ChooseFaceMasks(const std::vector<PointList>& landmarks) {
  faceMasks_.clear();
  // The first face's points are taken below, which needs at least one entry.
  if (landmarks.empty()) return;
  const bool photo = static_cast<bool>(faceMaskTexture);
  // Without a mask photo, the frame itself and its first face's landmarks serve as the mask.
  const MaskSource session{photo ? faceMaskTexture : texture, photo ? &*faceMaskMat : &*rgbMat,
                           photo ? faceLandmarkPointsInMask.get() : &landmarks[0]};
  // Deleted faces get an empty entry, so that faceMasks_ keeps the indices of trackedFaces_.
  for (const TrackedRect& face : trackedFaces_)
    faceMasks_.push_back(face.state == TrackedState::DELETED ? std::nullopt : MaskSourceOf(face, session));
}

void VideoCaptureVizorel::MaskFace(TrackedMeshOverlay& overlay, const TrackedRect& tr,
                                   const PointList& landmarkPoints,
                                   const PointList& landmarkPointsInMaskImage, float maskImageWidth,
                                   float maskImageHeight) {
  // As in RunMaskStage, the call comes first so that || cannot skip it.
  faceReplaced_ = maskStage_->MaskFace(MaskSettings(), overlay, tr, landmarkPoints, landmarkPointsInMaskImage,
                                       maskImageWidth, maskImageHeight) ||
                  faceReplaced_;
}

void VideoCaptureVizorel::CorrectFaceMaskColor(int id, const cv::Mat& src, const cv::Mat& dst,
                                               const PointList& src_landmarkPoints,
                                               const PointList& dst_landmarkPoints) {
  maskStage_->CorrectFaceMaskColor(MaskSettings(), meshOverlay.get(), id, src, dst, src_landmarkPoints,
                                   dst_landmarkPoints);
}

}  // namespace facereel
