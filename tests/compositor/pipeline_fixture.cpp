/*
 * Builds the clips, settings and coordinate mappings that pipeline tests use to run a compositor
 * session and check what it drew. Frames are RGB on the test side and are swapped to and from
 * OpenCV's BGR only when a clip is written or read. A PipelineSession puts its clip in place of
 * the template first, then builds the fixture; its queries read the compositor's live state, so
 * they describe the latest step.
 */
#include "compositor/pipeline_fixture.h"
#include "compositor/compositor_probe.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

#include "bridge/asset_resolver.h"
#include "mask/tracked_mesh_overlay.h"
#include "support/clips.h"

namespace facereel::testing {
namespace fs = std::filesystem;
using nlohmann::json;

fs::path WriteClip(const fs::path& path, const std::vector<cv::Mat>& rgbFrames, double fps) {
  // With no frames the writer still needs a size, so the standard clip size is used and no frame
  // is written.
  const cv::Size size = rgbFrames.empty() ? cv::Size(kClipWidth, kClipHeight) : rgbFrames.front().size();
  cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                         size);
  if (!writer.isOpened()) throw std::runtime_error("cannot write the clip " + path.string());
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
  cv::Mat bgr;
  for (const cv::Mat& rgb : rgbFrames) {
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    writer.write(bgr);
  }
  writer.release();
  return path;
}

std::vector<cv::Mat> ReadClipRgb(const fs::path& path) {
  cv::VideoCapture capture(path.string());
  if (!capture.isOpened()) throw std::runtime_error("cannot read the clip " + path.string());
  std::vector<cv::Mat> frames;
  cv::Mat bgr;
  while (capture.read(bgr)) {
    // Declared inside the loop because push_back shares the pixel buffer; one Mat reused here
    // would leave every stored frame showing the last picture.
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    frames.push_back(rgb);
  }
  return frames;
}

cv::Mat BlankFrame() {
  return cv::Mat(kClipHeight, kClipWidth, CV_8UC3, cv::Scalar::all(128));
}

json PhotoMaskSettings(const fs::path& photo, json extra) {
  extra["faceMaskDatas"] = json::array({json{{"image", photo.string()}, {"isDynamicMode", true}}});
  return extra;
}

json NoMaskSettings(json extra) {
  extra["faceMaskDatas"] = json::array();
  return extra;
}

PipelineSession::PipelineSession(const fs::path& clip, const json& compositorSettings,
                                 const json& otherSettings) {
  // The desktop set-up opens the application's own template clip; this session's clip stands in for it.
  assets_.Set("3.mp4", clip.string());
  SessionFixtureOptions options;
  options.platform = engine::RuntimePlatform::Desktop;
  options.settings = otherSettings;
  // Assigned after otherSettings is copied, so compositorSettings replaces any entry of this name
  // given there.
  options.settings["VideoCaptureVizorel"] = compositorSettings;
  fixture_ = std::make_unique<SessionFixture>(options);
}

PipelineSession::~PipelineSession() {
  // The session ends here while assets_ still holds the clip override; members are destroyed only
  // after this body.
  fixture_.reset();
}

long long PipelineSession::FramesComposed() const {
  return fixture_->compositor().TemplatePosition();
}

std::vector<TrackedRect> PipelineSession::Faces() const {
  std::vector<TrackedRect> faces;
  CompositorProbe(fixture_->compositor()).rectangleTracker()->GetObjects(faces, true);
  return faces;
}

TrackedMesh* PipelineSession::Mesh(int id) {
  auto* overlay = CompositorProbe(compositor()).meshOverlay();
  return overlay ? overlay->GetObjectById(id) : nullptr;
}

float PipelineSession::Fade(int id) {
  TrackedMesh* mesh = Mesh(id);
  if (!mesh) throw std::logic_error("no mesh for face " + std::to_string(id));
  return mesh->sharedMaterial()->GetFloat("_Fade");
}

std::vector<cv::Point2f> PipelineSession::VerticesInFrame(int id) {
  TrackedMesh* mesh = Mesh(id);
  if (!mesh) throw std::logic_error("no mesh for face " + std::to_string(id));
  std::vector<cv::Point2f> points;
  for (const engine::Vector3& v : mesh->meshFilter()->mesh()->vertices())
    points.push_back(VertexToFramePixel(v));
  return points;
}

cv::Point2f VertexToFramePixel(const engine::Vector3& v) {
  // Shifts the centred square to 0..1 and flips y: (-0.5, 0.5) gives pixel (0, 0), and (0, 0) the
  // frame's centre.
  return {(v.x + 0.5f) * kClipWidth, (0.5f - v.y) * kClipHeight};
}

cv::Point2f FrameToScreenPixel(cv::Point2f p, cv::Size screen) {
  const float scale = static_cast<float>(screen.width) / kClipWidth;
  // For a 320 x 240 clip on a 640 x 600 screen, scale is 2 and top is (600 - 480) / 2 = 60, so
  // (10, 20) maps to (20, 100).
  const float top = (static_cast<float>(screen.height) - kClipHeight * scale) / 2;
  return {p.x * scale, top + p.y * scale};
}

cv::Mat PlainScreen(const cv::Mat& rgbFrame, cv::Size screen) {
  const double scale = static_cast<double>(screen.width) / kClipWidth;
  const int height = static_cast<int>(std::lround(kClipHeight * scale));
  cv::Mat out(screen, CV_8UC3, cv::Scalar::all(0));
  cv::Mat scaled;
  cv::resize(rgbFrame, scaled, cv::Size(screen.width, height), 0, 0, cv::INTER_LINEAR);
  // The scaled picture must be no taller than the screen, or this rectangle leaves the image and
  // OpenCV throws. An odd remainder puts the extra black row below.
  scaled.copyTo(out(cv::Rect(0, (screen.height - height) / 2, screen.width, height)));
  return out;
}

}  // namespace facereel::testing
