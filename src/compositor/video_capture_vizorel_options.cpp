// The on-screen option toggles and the diagnostic dumps.
#include "compositor/number_text.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/core/log.h"

namespace facereel {

using engine::Log;

namespace {
// Reads a toggle that may be absent from the scene. The handlers pass the option's current value
// as fallback, so without a toggle the option stays as it was.
bool StateOf(const engine::Ref<engine::Toggle>& toggle, bool fallback) {
  auto* t = toggle.get();
  return t ? t->isOn() : fallback;
}
}  // namespace

void VideoCaptureVizorel::OnUseDlibFaceDetecterToggleValueChanged() {
  // The flag also goes into the key in SearchPhotoFaces, which keeps the two detectors' photo
  // results apart.
  useDlibFaceDetecter = StateOf(useDlibFaceDetecterToggle, useDlibFaceDetecter);
}

void VideoCaptureVizorel::OnEnableNoiseFilterToggleValueChanged() {
  if (!StateOf(enableNoiseFilterToggle, enableNoiseFilter)) {
    enableNoiseFilter = false;
    return;
  }
  enableNoiseFilter = true;
  followedFaces_.ForEach([](int, FollowedFace& face) {
    face.lowPass.Reset();
    face.opticalFlow.Reset();
  });
}

void VideoCaptureVizorel::OnEnableColorCorrectionToggleValueChanged() {
  // The opposite direction is at the end of OnChangeFaceMaskButtonClick, which sets the toggle
  // from this field.
  enableColorCorrection = StateOf(enableColorCorrectionToggle, enableColorCorrection);
}

void VideoCaptureVizorel::OnFilterNonFrontalFacesToggleValueChanged() {
  filterNonFrontalFaces = StateOf(filterNonFrontalFacesToggle, filterNonFrontalFaces);
}

void VideoCaptureVizorel::OnDisplayFaceRectsToggleValueChanged() {
  displayFaceRects = StateOf(displayFaceRectsToggle, displayFaceRects);
}

void VideoCaptureVizorel::OnDisplayDebugFacePointsToggleValueChanged() {
  displayDebugFacePoints = StateOf(displayDebugFacePointsToggle, displayDebugFacePoints);
}

void VideoCaptureVizorel::DumpFaceRect(const engine::Rect& rect) {
  Log::Info("== DumpFaceRect ==");
  Log::Info("new Rect(" + FloatText(rect.x) + ", " + FloatText(rect.y) + ", " + FloatText(rect.width) + ", " +
            FloatText(rect.height) + ");");
  Log::Info("==================");
}

void VideoCaptureVizorel::DumpLandMarkPoints(const PointList& points) {
  Log::Info("== DumpLandMarkPoints ==");
  std::string text;
  for (size_t i = 0; i < points.size(); ++i) {
    // The separator goes before each point but the first, so none trails. All points form one log
    // entry, and an empty list logs an empty text.
    if (i > 0) text += ",\n";
    text += "new Vector2(" + FloatText(points[i].x) + ", " + FloatText(points[i].y) + ")";
  }
  Log::Info(text);
  Log::Info("==================");
}

}  // namespace facereel
