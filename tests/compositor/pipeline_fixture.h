#pragma once
// A compositor session on a clip made at test time, run on the desktop platform so that the set-up
// happens at once on the first frame, with the helpers the pipeline tests share: what the tracker
// reported in the last step, the mask mesh of a face, and the mapping from mesh vertices to frame and
// screen pixels.
//
//   PipelineSession s(WriteClip(dir / "c.avi", frames), NoMaskSettings());
//   s.Step();                                  // one more template frame composed
//   for (const TrackedRect& face : s.Faces()) s.Fade(face.id);
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <vector>

#include "bridge/asset_resolver.h"
#include "mask/tracked_mesh.h"
#include "support/session_fixture.h"
#include "tracking/tracked_rect.h"

namespace facereel::testing {

// Writes RGB frames (all of one size, 320 x 240 for the helpers below) as a Motion-JPEG .avi; returns
// path.
std::filesystem::path WriteClip(const std::filesystem::path& path, const std::vector<cv::Mat>& rgbFrames,
                                double fps = 30);
// Every frame of a clip as the decoder gives it, converted to RGB.
std::vector<cv::Mat> ReadClipRgb(const std::filesystem::path& path);
// A frame without a face: flat mid grey.
cv::Mat BlankFrame();

// Compositor settings: one dynamic record made from the photo file (mask mode), or no record at all
// (frame mode). `extra` fields are merged in.
nlohmann::json PhotoMaskSettings(const std::filesystem::path& photo,
                                 nlohmann::json extra = nlohmann::json::object());
nlohmann::json NoMaskSettings(nlohmann::json extra = nlohmann::json::object());

class PipelineSession {
 public:
  // compositorSettings are the fields of the compositor object, as `--set field=value` gives them.
  // `otherSettings`: settings of the other scene objects (e.g. "StackManger").
  PipelineSession(const std::filesystem::path& clip, const nlohmann::json& compositorSettings,
                  const nlohmann::json& otherSettings = nlohmann::json::object());
  ~PipelineSession();
  PipelineSession(const PipelineSession&) = delete;
  PipelineSession& operator=(const PipelineSession&) = delete;

  SessionFixture& fixture() { return *fixture_; }
  VideoCaptureVizorel& compositor() { return fixture_->compositor(); }
  engine::Engine& engine() { return fixture_->engine; }
  engine::LogCapture& log() { return fixture_->log; }

  // Runs one engine frame: one more template frame is composed and rendered.
  void Step() { fixture_->engine.Step(); }
  // Template frames composed so far (the set-up frame included).
  long long FramesComposed() const;

  // The tracker's smoothed report for the frame composed last.
  std::vector<TrackedRect> Faces() const;
  // The mask mesh object shown for face `id`, or nullptr.
  TrackedMesh* Mesh(int id);
  // "_Fade" of that mesh's material.
  float Fade(int id);
  // Its vertices, as frame pixels (origin top-left, y down).
  std::vector<cv::Point2f> VerticesInFrame(int id);

 private:
  AssetOverrides assets_;  // the clip as the application's template, while the session lives
  std::unique_ptr<SessionFixture> fixture_;
};

// Mesh vertex of the overlay's unit square to frame pixel, and frame pixel to screen pixel for the
// screen the session renders (the frame is fitted to the screen's width and centred vertically).
cv::Point2f VertexToFramePixel(const engine::Vector3& v);
cv::Point2f FrameToScreenPixel(cv::Point2f p, cv::Size screen);
// The plain frame as the screen shows it without masks: scaled to the screen's width, centred, black
// above and below.
cv::Mat PlainScreen(const cv::Mat& rgbFrame, cv::Size screen);

}  // namespace facereel::testing
