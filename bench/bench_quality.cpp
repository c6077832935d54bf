// How the composed faces look, on clips made from dlib's example photos whose faces are labelled (the
// boxes of examples/faces/*.xml): a camera pans and
// zooms over each photo, so every face's box is known in every frame. One benchmark per clip and look;
// each renders the whole clip through the compositor on a 720 x 1280 screen, with Tom Cruise's photo as
// the mask, and reports per clip:
//   present   faces of the clip's frames (labelled boxes at least 60 % inside the frame), summed
//   replaced  of those, faces covered by a shown mask (its landmark box centred in the face's box, at
//             most twice its size)
//   false     shown masks over no labelled face (false detections, ghosts left after a cut, masks grown
//             far beyond their face), summed over frames
//   dE        CIELAB distance (CIE76) between the mean colour of the mask's inner skin on screen and the
//             template's own skin there (eyes, brows and mouth left out)
//   edge      mean lightness step across the mask's outline over the step just outside it (1: no seam)
//   flicker   frame-to-frame lightness change inside replaced faces over the template's own change there
//   ms/frame  wall time of one engine frame, detection and encoding-free rendering included
// Looks: "parts" is the compositor's defaults (forehead extension, no colour correction); "mode1" the
// host's mode 1 (colour correction, no extension), "mode1-skin" the same matching skin to skin
// (skinColorMatching); "natural" the look `render` uses by default.
// "classical" is the reference a user builds from OpenCV and dlib alone, run on every 5th frame and the
// one after it (for flicker) of the screen-sized frame: HOG faces, 68 landmarks on photo and frame, a
// Delaunay triangulation of the photo's points, one affine warp per triangle, and Poisson blending
// (cv::seamlessClone) of the warped face's hull into the frame; its ms/frame is that whole swap.
//
// FACEREEL_QUALITY_PNG=DIR writes, for each clip, the screen of its middle frame as DIR/CLIP-LOOK.png;
// FACEREEL_QUALITY_SET='{JSON}' adds compositor settings to every look; FACEREEL_QUALITY_DEBUG=1 lists
// each false mask and each face not replaced, per frame, on the standard error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "app/look.h"
#include "bridge/asset_resolver.h"
#include "bridge/landmark_detector.h"
#include "compositor/compositor_probe.h"
#include "detection/blaze_face_detector.h"
#include "detection/face_detection.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"
#include "support/fixtures.h"
#include "support/session_fixture.h"

namespace {

using namespace facereel;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kWidth = 320, kHeight = 240;
constexpr int kFrames = 90;
constexpr const char* kMaskPhoto = "Tom_Cruise_avp_2014_4.jpg";

// A camera window over a photo: centre and width in photo pixels (the height follows from 4:3).
struct View {
  double cx, cy, w;
};

struct Shot {
  std::string photo;
  std::vector<cv::Rect2d> faces;  // labelled boxes in photo pixels
  View from, to;                  // the camera swings from `from` to `to` and back
};

struct Clip {
  std::string name;
  std::vector<Shot> shots;  // played one after another, each for kFrames / shots.size() frames
};

const std::vector<Clip>& Clips() {
  static const std::vector<Clip> clips = [] {
    const Shot pair{
        "2008_001009.jpg", {{145, 79, 76, 76}, {125, 214, 90, 91}}, {170, 192, 330}, {195, 192, 300}};
    const Shot trio{"2008_002506.jpg",
                    {{329, 78, 109, 109}, {224, 95, 91, 91}, {125, 65, 90, 91}},
                    {282, 140, 420},
                    {300, 150, 360}};
    const Shot group{"2008_001322.jpg",
                     {{104, 162, 76, 76}, {232, 218, 63, 63}, {344, 155, 90, 90}},
                     {260, 200, 480},
                     {280, 205, 440}};
    const Shot edge{
        "2009_004587.jpg", {{154, 46, 75, 76}, {266, 280, 63, 63}}, {190, 100, 210}, {300, 95, 200}};
    const Shot dogs{"dogs.jpg", {}, {450, 450, 700}, {470, 420, 600}};
    // Seven faces of 37 photo pixels, 30 to 35 px on the frame: below what the detectors see whole.
    const Shot crowd{"2008_004176.jpg",
                     {{206, 230, 37, 37},
                      {162, 118, 37, 37},
                      {190, 82, 37, 37},
                      {326, 78, 37, 37},
                      {222, 98, 37, 37},
                      {110, 86, 37, 37},
                      {282, 102, 37, 37}},
                     {245, 160, 400},
                     {255, 165, 360}};
    return std::vector<Clip>{{"pair", {pair}},      {"trio", {trio}},    {"small", {group}}, {"edge", {edge}},
                             {"cut", {trio, pair}}, {"nofaces", {dogs}}, {"crowd", {crowd}}, {"demo", {}}};
  }();
  return clips;
}

// The camera window of frame `index` within a shot of `frames` frames.
View ViewAt(const Shot& shot, int index, int frames) {
  const double t = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * index / std::max(1, frames - 1));
  const auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(shot.from.cx, shot.to.cx), mix(shot.from.cy, shot.to.cy), mix(shot.from.w, shot.to.w)};
}

// Photo pixels to frame pixels for a view.
cv::Matx23d ViewTransform(const View& v) {
  const double s = kWidth / v.w;
  return {s, 0, kWidth / 2.0 - v.cx * s, 0, s, kHeight / 2.0 - v.cy * s};
}

struct ClipFrames {
  fs::path path;
  std::vector<cv::Mat> decoded;                // RGB, as the compositor reads them
  std::vector<std::vector<cv::Rect2d>> faces;  // labelled boxes in frame pixels, at least 60 % inside
  // Labelled faces mostly outside the frame: not counted as present, but a mask on one is not false.
  std::vector<std::vector<cv::Rect2d>> cutFaces;
};

// One frame's labelled boxes (frame pixels), sorted into present and cut faces.
void AddLabels(const std::vector<cv::Rect2d>& labels, ClipFrames& out) {
  const cv::Rect2d frameBox(0, 0, kWidth, kHeight);
  auto& faces = out.faces.emplace_back();
  auto& cut = out.cutFaces.emplace_back();
  for (const cv::Rect2d& f : labels) {
    const double inside = (f & frameBox).area();
    if (inside >= 0.6 * f.area())
      faces.push_back(f);
    else if (inside > 0)
      cut.push_back(f);
  }
}

// The demo's template (scripts/make-demo-assets), its first kFrames frames: the photo of the "pair"
// clip scaled to 720 x 960, then a window of 720 / z x 960 / z pixels at (x, y) shown at 320 x 240 (so
// its faces are twice as wide as tall), with z, x and y as the script's zoom and pan give them for
// output frame n.
ClipFrames DemoClip() {
  ClipFrames out;
  out.path = testing::AssetDir() / "demo" / "template.mp4";
  cv::VideoCapture capture(out.path.string());
  cv::Mat bgr;
  while (static_cast<int>(out.decoded.size()) < kFrames && capture.read(bgr)) {
    const double n = static_cast<double>(out.decoded.size()), pi = std::numbers::pi;
    const double z = 1.2 + 0.15 * std::sin(2 * pi * n / 180);
    const double x = (720 - 720 / z) / 2 + 40 * std::sin(2 * pi * n / 120),
                 y = 960 * 0.03 + 15 * std::sin(2 * pi * n / 150);
    const double sx = kWidth * z / 720, sy = kHeight * z / 960;
    std::vector<cv::Rect2d> labels;
    for (const cv::Rect2d& b : {cv::Rect2d(145, 79, 76, 76), cv::Rect2d(125, 214, 90, 91)})
      labels.emplace_back((2 * b.x - x) * sx, (2 * b.y - y) * sy, 2 * b.width * sx, 2 * b.height * sy);
    AddLabels(labels, out);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    out.decoded.push_back(rgb);
  }
  return out;
}

ClipFrames MakeClip(const Clip& clip) {
  if (clip.shots.empty()) return DemoClip();
  ClipFrames out;
  out.path = testing::ScratchDir("bench_quality_" + clip.name) / "clip.avi";
  cv::VideoWriter writer(out.path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                         cv::Size(kWidth, kHeight));
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
  const int perShot = kFrames / static_cast<int>(clip.shots.size());
  for (const Shot& shot : clip.shots) {
    const cv::Mat photo = testing::LoadRgb(testing::FacePhoto(shot.photo));
    const std::vector<cv::Rect2d>& boxes = shot.faces;
    for (int i = 0; i < perShot; ++i) {
      const cv::Matx23d m = ViewTransform(ViewAt(shot, i, perShot));
      cv::Mat frame, bgr;
      cv::warpAffine(photo, frame, m, cv::Size(kWidth, kHeight), cv::INTER_AREA, cv::BORDER_REPLICATE);
      cv::cvtColor(frame, bgr, cv::COLOR_RGB2BGR);
      writer.write(bgr);
      std::vector<cv::Rect2d> labels;
      for (const cv::Rect2d& b : boxes)
        labels.emplace_back(b.x * m(0, 0) + m(0, 2), b.y * m(1, 1) + m(1, 2), b.width * m(0, 0),
                            b.height * m(1, 1));
      AddLabels(labels, out);
    }
  }
  writer.release();
  cv::VideoCapture capture(out.path.string());
  cv::Mat bgr;
  while (capture.read(bgr)) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    out.decoded.push_back(rgb);
  }
  return out;
}

// The plain frame as the screen shows it: fitted to the screen's width, centred, black above and below.
cv::Mat PlainScreen(const cv::Mat& rgb, cv::Size screen) {
  const double scale = static_cast<double>(screen.width) / kWidth;
  const int height = static_cast<int>(std::lround(kHeight * scale));
  cv::Mat out(screen, CV_8UC3, cv::Scalar::all(0)), scaled;
  cv::resize(rgb, scaled, cv::Size(screen.width, height), 0, 0, cv::INTER_LINEAR);
  scaled.copyTo(out(cv::Rect(0, (screen.height - height) / 2, screen.width, height)));
  return out;
}

struct Totals {
  long long present = 0, replaced = 0, falseFaces = 0;
  double dE = 0;
  long long dECount = 0;
  double edgeAcross = 0, edgeOutside = 0;
  double flickerMask = 0, flickerTemplate = 0;
  double ms = 0;
  long long frames = 0;
};

// One shown mask: its landmark points on screen and in the frame.
struct ShownMask {
  int id;
  std::vector<cv::Point2f> screen;
  cv::Rect2d frameBox;  // box of the 68 landmarks in frame pixels
};

std::vector<ShownMask> ShownMasks(VideoCaptureVizorel& compositor, cv::Size screen) {
  std::vector<ShownMask> shown;
  const CompositorProbe probe(compositor);
  auto* overlay = probe.meshOverlay();
  if (!overlay || !probe.rectangleTracker()) return shown;
  const float tw = overlay->width(), th = overlay->height();
  const float scale = static_cast<float>(screen.width) / tw;
  const float top = (static_cast<float>(screen.height) - th * scale) / 2;
  std::vector<TrackedRect> tracked;
  probe.rectangleTracker()->GetObjects(tracked, true);
  for (const TrackedRect& face : tracked) {
    const int id = face.id;
    TrackedMesh* mesh = overlay->GetObjectById(id);
    if (!mesh || !mesh->sceneObject().activeSelf()) continue;
    if (mesh->sharedMaterial()->GetFloat("_Fade") >= 0.99f) continue;
    ShownMask m{id, {}, {}};
    std::vector<cv::Point2f> frame;
    for (const engine::Vector3& v : mesh->meshFilter()->mesh()->vertices()) {
      const cv::Point2f p((v.x + 0.5f) * tw, (0.5f - v.y) * th);
      frame.push_back(p);
      m.screen.emplace_back(p.x * scale, top + p.y * scale);
    }
    if (frame.size() < 68) continue;
    m.frameBox = cv::boundingRect(std::vector<cv::Point2f>(frame.begin(), frame.begin() + 68));
    shown.push_back(std::move(m));
  }
  return shown;
}

bool Covers(const cv::Rect2d& mask, const cv::Rect2d& face) {
  const cv::Point2d c(mask.x + mask.width / 2, mask.y + mask.height / 2);
  return face.contains(c) && mask.width <= 2 * face.width && mask.height <= 2.2 * face.height &&
         mask.width >= 0.4 * face.width;
}

std::vector<cv::Point> Hull(const std::vector<cv::Point2f>& points, int first, int last) {
  std::vector<cv::Point> in, hull;
  for (int i = first; i <= last; ++i) in.emplace_back(cv::Point(points[i]));
  cv::convexHull(in, hull);
  return hull;
}

// The mask's inner skin: inside the jaw-brow hull, away from its rim, without eyes, brows and mouth.
cv::Mat SkinRegion(const ShownMask& m, cv::Size screen) {
  cv::Mat region(screen, CV_8UC1, cv::Scalar(0));
  cv::fillConvexPoly(region, Hull(m.screen, 0, 26), cv::Scalar(255));
  const int inset = std::max(2, static_cast<int>(cv::norm(m.screen[0] - m.screen[16]) * 0.08));
  cv::erode(region, region, cv::Mat(), cv::Point(-1, -1), inset);
  for (auto [from, to] :
       {std::pair{17, 21}, std::pair{22, 26}, std::pair{36, 41}, std::pair{42, 47}, std::pair{48, 59}}) {
    cv::Mat hole(screen, CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(hole, Hull(m.screen, from, to), cv::Scalar(255));
    cv::dilate(hole, hole, cv::Mat(), cv::Point(-1, -1), inset);
    region &= ~hole;
  }
  return region;
}

cv::Vec3d MeanLab(const cv::Mat& labFloat, const cv::Mat& region) {
  const cv::Scalar m = cv::mean(labFloat, region);
  return {m[0], m[1], m[2]};
}

// The mesh's outline on screen: the jaw, then the forehead arc (or the brows without it).
std::vector<cv::Point2f> Outline(const ShownMask& m) {
  std::vector<cv::Point2f> outline(m.screen.begin(), m.screen.begin() + 17);
  if (m.screen.size() >= 73)
    for (int i = 68; i <= 72; ++i) outline.push_back(m.screen[i]);
  else
    for (int i = 26; i >= 17; --i) outline.push_back(m.screen[i]);
  return outline;
}

float LightnessAt(const cv::Mat& lightness, cv::Point2f p) {
  const int x = std::clamp(static_cast<int>(p.x), 0, lightness.cols - 1);
  const int y = std::clamp(static_cast<int>(p.y), 0, lightness.rows - 1);
  return lightness.at<float>(y, x);
}

void MeasureEdge(const ShownMask& m, const cv::Mat& lightness, Totals& totals) {
  const std::vector<cv::Point2f> outline = Outline(m);
  cv::Point2f centre(0, 0);
  for (const auto& p : outline) centre += p;
  centre *= 1.0f / static_cast<float>(outline.size());
  constexpr float kStep = 3.0f;  // screen pixels
  for (size_t i = 0; i < outline.size(); ++i) {
    const cv::Point2f a = outline[i], b = outline[(i + 1) % outline.size()];
    const cv::Point2f d = b - a;
    const float length = std::hypot(d.x, d.y);
    if (length < 1) continue;
    cv::Point2f n(d.y / length, -d.x / length);
    if (n.dot(a - centre) < 0) n = -n;
    for (float s = 0; s < length; s += 4) {
      const cv::Point2f p = a + d * (s / length);
      const float in = LightnessAt(lightness, p - n * kStep), out = LightnessAt(lightness, p + n * kStep),
                  far = LightnessAt(lightness, p + n * (3 * kStep));
      totals.edgeAcross += std::abs(in - out);
      totals.edgeOutside += std::abs(out - far);
    }
  }
}

// One composed screen beside the plain one, measured into the totals. Faces keep their id from frame
// to frame so that flicker compares a face with itself.
class Measure {
 public:
  explicit Measure(Totals& totals) : totals_(totals) {}

  void Frame(long long index, const cv::Mat& screen, const cv::Mat& plain,
             const std::vector<cv::Rect2d>& faces, const std::vector<ShownMask>& masks,
             const std::vector<cv::Rect2d>& cutFaces = {}) {
    cv::Mat screenF, plainF, screenLab, plainLab;
    screen.convertTo(screenF, CV_32FC3, 1.0 / 255);
    plain.convertTo(plainF, CV_32FC3, 1.0 / 255);
    cv::cvtColor(screenF, screenLab, cv::COLOR_RGB2Lab);
    cv::cvtColor(plainF, plainLab, cv::COLOR_RGB2Lab);
    cv::Mat screenL, plainL;
    cv::extractChannel(screenLab, screenL, 0);
    cv::extractChannel(plainLab, plainL, 0);

    totals_.present += static_cast<long long>(faces.size());
    std::vector<bool> faceReplaced(faces.size(), false);
    for (const ShownMask& m : masks) {
      bool onFace = false;
      for (size_t f = 0; f < faces.size(); ++f)
        if (Covers(m.frameBox, faces[f])) faceReplaced[f] = onFace = true;
      if (!onFace) {
        const bool onCutFace = std::any_of(cutFaces.begin(), cutFaces.end(),
                                           [&](const cv::Rect2d& f) { return Covers(m.frameBox, f); });
        if (!onCutFace) ++totals_.falseFaces;
        if (!onCutFace && std::getenv("FACEREEL_QUALITY_DEBUG"))
          fprintf(stderr, "frame %lld false mask %d at %.0f,%.0f %.0fx%.0f\n", index, m.id, m.frameBox.x,
                  m.frameBox.y, m.frameBox.width, m.frameBox.height);
        continue;
      }
      const cv::Mat skin = SkinRegion(m, screen.size());
      if (cv::countNonZero(skin) < 50) continue;
      const cv::Vec3d d = MeanLab(screenLab, skin) - MeanLab(plainLab, skin);
      totals_.dE += cv::norm(d);
      ++totals_.dECount;
      MeasureEdge(m, screenL, totals_);
      if (auto it = lastInner_.find(m.id); it != lastInner_.end() && it->second.first == index - 1) {
        cv::Mat a, b;
        cv::absdiff(screenL, it->second.second, a);
        cv::absdiff(plainL, previousPlainL_, b);
        totals_.flickerMask += cv::mean(a, skin)[0];
        totals_.flickerTemplate += cv::mean(b, skin)[0];
      }
      lastInner_[m.id] = {index, screenL.clone()};
    }
    for (bool r : faceReplaced) totals_.replaced += r ? 1 : 0;
    if (std::getenv("FACEREEL_QUALITY_DEBUG"))
      for (size_t f = 0; f < faces.size(); ++f)
        if (!faceReplaced[f])
          fprintf(stderr, "frame %lld missed face %zu at %.0f,%.0f %.0fx%.0f\n", index, f, faces[f].x,
                  faces[f].y, faces[f].width, faces[f].height);
    previousPlainL_ = plainL;
  }

 private:
  Totals& totals_;
  std::map<int, std::pair<long long, cv::Mat>> lastInner_;  // per face id: frame and screen lightness
  cv::Mat previousPlainL_;
};

void WritePng(const char* dir, const std::string& name, const cv::Mat& rgb) {
  if (!dir) return;
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  cv::imwrite((fs::path(dir) / (name + ".png")).string(), bgr);
}

constexpr long long kPngFrame = kFrames / 2 - 8;

void Report(benchmark::State& state, const Totals& totals) {
  state.counters["present"] = static_cast<double>(totals.present);
  state.counters["replaced"] = static_cast<double>(totals.replaced);
  state.counters["false"] = static_cast<double>(totals.falseFaces);
  state.counters["dE"] = totals.dECount ? totals.dE / totals.dECount : 0;
  state.counters["edge"] = totals.edgeOutside > 0 ? totals.edgeAcross / totals.edgeOutside : 0;
  state.counters["flicker"] = totals.flickerTemplate > 0 ? totals.flickerMask / totals.flickerTemplate : 0;
  state.counters["ms/frame"] = totals.frames ? totals.ms / totals.frames : 0;
}

json SessionSettings(const std::string& look) {
  json s{{"faceMaskDatas",
          json::array({json{{"image", testing::FacePhoto(kMaskPhoto).string()}, {"isDynamicMode", true}}})}};
  if (look == "mode1" || look == "mode1-skin") {
    s["extendForehead"] = false;
    s["enableColorCorrection"] = true;
    s["skinColorMatching"] = look == "mode1-skin";
  }
  if (look == "natural") s.update(*facereel::LookSettings("natural"));
  // Settings to try on every look, e.g. FACEREEL_QUALITY_SET='{"useBlazeFaceDetector": true}'.
  if (const char* extra = std::getenv("FACEREEL_QUALITY_SET")) s.update(json::parse(extra));
  return s;
}

void RunClip(benchmark::State& state, const Clip& clip, const std::string& look) {
  const ClipFrames frames = MakeClip(clip);
  Totals totals;
  for (auto _ : state) {
    totals = {};
    {
      AssetOverrides assets;
      assets.Set("3.mp4", frames.path.string());
      testing::SessionFixtureOptions options;
      options.platform = engine::RuntimePlatform::Desktop;
      options.settings = json{{"VideoCaptureVizorel", SessionSettings(look)}};
      testing::SessionFixture session(options);
      auto& compositor = session.compositor();
      Measure measure(totals);
      for (int step = 0; step < kFrames + 4; ++step) {
        if (step > 0) {
          const auto t0 = std::chrono::steady_clock::now();
          session.engine.Step();
          totals.ms +=
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          ++totals.frames;
        }
        const long long index = compositor.TemplatePosition() - 1;
        if (index < 0 || index >= static_cast<long long>(frames.decoded.size())) continue;
        const cv::Mat& screen = session.engine.cameraImage();
        if (index == kPngFrame)
          WritePng(std::getenv("FACEREEL_QUALITY_PNG"), clip.name + "-" + look,
                   screen(cv::Rect(0, 370, 720, 540)));
        measure.Frame(index, screen, PlainScreen(frames.decoded[index], screen.size()), frames.faces[index],
                      ShownMasks(compositor, screen.size()), frames.cutFaces[index]);
      }
    }
  }
  Report(state, totals);
}

// The classical swap, on the frame as the screen shows it (720 x 540).
class ClassicalSwap {
 public:
  static constexpr int kScreenWidth = 720, kScreenHeight = 540;
  static constexpr double kScale = 720.0 / kWidth;

  ClassicalSwap() : detector_(testing::ShapePredictorPath().string()) {
    photo_ = testing::LoadRgb(testing::FacePhoto(kMaskPhoto));
    const std::vector<cv::Point2f> found = Landmarks(photo_);
    photoPoints_.assign(found.begin(), found.begin() + std::min<size_t>(found.size(), 68));
    if (photoPoints_.size() != 68) return;
    cv::Subdiv2D subdiv(cv::Rect(0, 0, photo_.cols, photo_.rows));
    for (const auto& p : photoPoints_) subdiv.insert(p);
    std::vector<cv::Vec6f> triangles;
    subdiv.getTriangleList(triangles);
    for (const cv::Vec6f& t : triangles) {
      std::array<int, 3> index{-1, -1, -1};
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 68; ++i)
          if (cv::norm(photoPoints_[i] - cv::Point2f(t[2 * k], t[2 * k + 1])) < 0.5) index[k] = i;
      if (index[0] >= 0 && index[1] >= 0 && index[2] >= 0) triangles_.push_back(index);
    }
  }

  // Swaps every face the HOG detector finds in `frame` (screen-sized RGB, changed in place); gives each
  // swapped face's landmarks.
  std::vector<std::vector<cv::Point2f>> Swap(cv::Mat& frame) {
    std::vector<std::vector<cv::Point2f>> swapped;
    if (triangles_.empty()) return swapped;
    detector_.SetImage(frame.data, frame.cols, frame.rows, 3);
    std::vector<std::vector<cv::Point2f>> faces;
    for (const engine::Rect& r : detector_.Detect()) {
      std::vector<cv::Point2f> points;
      for (const auto& p : detector_.DetectLandmark(r)) points.emplace_back(p.x, p.y);
      if (points.size() == 68) faces.push_back(std::move(points));
    }
    for (const auto& points : faces) {
      cv::Mat warped(frame.size(), CV_8UC3, cv::Scalar::all(0));
      for (const auto& t : triangles_) WarpTriangle(t, points, warped);
      std::vector<cv::Point> hull;
      std::vector<cv::Point> ipoints;
      for (const auto& p : points) ipoints.emplace_back(p);
      cv::convexHull(ipoints, hull);
      cv::Mat mask(frame.size(), CV_8UC1, cv::Scalar(0));
      cv::fillConvexPoly(mask, hull, cv::Scalar(255));
      // The blend needs a border of frame round the mask: a face cut by the frame edge is cloned
      // without its outermost pixels.
      cv::rectangle(mask, cv::Rect(0, 0, frame.cols, frame.rows), cv::Scalar(0), 1);
      const cv::Rect box = cv::boundingRect(mask);
      if (box.width < 8 || box.height < 8) continue;
      // seamlessClone centres the mask's box on `centre`.
      const cv::Point centre(box.x + box.width / 2, box.y + box.height / 2);
      cv::seamlessClone(warped, frame, mask, centre, cloned_, cv::NORMAL_CLONE);
      cloned_.copyTo(frame);
      swapped.push_back(points);
    }
    return swapped;
  }

 private:
  std::vector<cv::Point2f> Landmarks(const cv::Mat& rgb) {
    detector_.SetImage(rgb.data, rgb.cols, rgb.rows, 3);
    const auto rects = detector_.Detect();
    std::vector<cv::Point2f> points;
    if (rects.empty()) return points;
    for (const auto& p : detector_.DetectLandmark(rects.front())) points.emplace_back(p.x, p.y);
    return points;
  }

  void WarpTriangle(const std::array<int, 3>& t, const std::vector<cv::Point2f>& to, cv::Mat& out) const {
    const std::vector<cv::Point2f> a{photoPoints_[t[0]], photoPoints_[t[1]], photoPoints_[t[2]]};
    const std::vector<cv::Point2f> b{to[t[0]], to[t[1]], to[t[2]]};
    const cv::Rect ra = cv::boundingRect(a) & cv::Rect(0, 0, photo_.cols, photo_.rows);
    const cv::Rect rb = cv::boundingRect(b) & cv::Rect(0, 0, out.cols, out.rows);
    if (ra.area() == 0 || rb.area() == 0) return;
    std::vector<cv::Point2f> la, lb;
    std::vector<cv::Point> lbi;
    for (int k = 0; k < 3; ++k) {
      la.push_back(a[k] - cv::Point2f(ra.tl()));
      lb.push_back(b[k] - cv::Point2f(rb.tl()));
      lbi.emplace_back(lb.back());
    }
    cv::Mat patch;
    cv::warpAffine(photo_(ra), patch, cv::getAffineTransform(la, lb), rb.size(), cv::INTER_LINEAR,
                   cv::BORDER_REFLECT_101);
    cv::Mat mask(rb.size(), CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(mask, lbi, cv::Scalar(255), cv::LINE_AA);
    patch.copyTo(out(rb), mask);
  }

  LandmarkDetector detector_;
  cv::Mat photo_;
  std::vector<cv::Point2f> photoPoints_;
  std::vector<std::array<int, 3>> triangles_;
  cv::Mat cloned_;
};

void RunClassical(benchmark::State& state, const Clip& clip) {
  const ClipFrames frames = MakeClip(clip);
  ClassicalSwap swap;
  Totals totals;
  constexpr int kTop = 370;  // where the frame sits on the 720 x 1280 screen
  for (auto _ : state) {
    totals = {};
    Measure measure(totals);
    for (long long index = 0; index < static_cast<long long>(frames.decoded.size()); ++index) {
      if (index % 5 > 1 && index != kPngFrame) continue;
      cv::Mat frame = PlainScreen(frames.decoded[index], cv::Size(720, 1280))(
                          cv::Rect(0, kTop, ClassicalSwap::kScreenWidth, ClassicalSwap::kScreenHeight))
                          .clone();
      const cv::Mat plain = frame.clone();
      const auto t0 = std::chrono::steady_clock::now();
      const auto swapped = swap.Swap(frame);
      totals.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ++totals.frames;
      if (index == kPngFrame) WritePng(std::getenv("FACEREEL_QUALITY_PNG"), clip.name + "-classical", frame);
      if (index % 5 > 1) continue;
      // Faces are told apart by the labelled face they cover, for flicker.
      std::vector<ShownMask> masks;
      for (const auto& points : swapped) {
        ShownMask m{-1, points, {}};
        std::vector<cv::Point2f> inFrame;
        for (const auto& p : points) inFrame.push_back(p * (1 / ClassicalSwap::kScale));
        m.frameBox = cv::boundingRect(inFrame);
        for (size_t f = 0; f < frames.faces[index].size() && m.id < 0; ++f)
          if (Covers(m.frameBox, frames.faces[index][f])) m.id = static_cast<int>(f);
        if (m.id < 0) m.id = 1000 + static_cast<int>(masks.size());
        masks.push_back(std::move(m));
      }
      measure.Frame(index, frame, plain, frames.faces[index], masks, frames.cutFaces[index]);
    }
  }
  Report(state, totals);
}

// The detectors alone on a clip's frames: labelled faces found (a box centred in the face's box, of
// half to twice its width) and boxes over no labelled face, summed over frames, and the time of one
// search.
void DetectOnClip(benchmark::State& state, const Clip& clip, const std::string& detectorName) {
  const ClipFrames frames = MakeClip(clip);
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector landmarks(testing::ShapePredictorPath().string());
  BlazeFaceDetector blazeFace(testing::BlazeFacePath().string());
  cv::Mat gray;
  long long present = 0, found = 0, falseBoxes = 0;
  double ms = 0;
  for (auto _ : state) {
    present = found = falseBoxes = 0;
    ms = 0;
    for (size_t i = 0; i < frames.decoded.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      std::vector<cv::Rect2d> boxes;
      if (detectorName == "blazeface" || detectorName == "blazeface-tiled") {
        const std::vector<BlazeFaceDetection> seen = detectorName == "blazeface"
                                                         ? blazeFace.Detect(frames.decoded[i])
                                                         : blazeFace.DetectTiled(frames.decoded[i]);
        for (const BlazeFaceDetection& d : seen) boxes.push_back(d.box);
      } else {
        for (const cv::Rect& r :
             DetectFrameFaces(frames.decoded[i], detectorName == "hog", cascade, landmarks, gray))
          boxes.push_back(r);
      }
      ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      const auto& faces = frames.faces[i];
      present += static_cast<long long>(faces.size());
      std::vector<bool> hit(faces.size(), false);
      for (const cv::Rect2d& b : boxes) {
        bool onFace = false;
        const cv::Point2d c(b.x + b.width / 2, b.y + b.height / 2);
        for (size_t f = 0; f < faces.size(); ++f)
          if (faces[f].contains(c) && b.width >= 0.5 * faces[f].width && b.width <= 2 * faces[f].width)
            hit[f] = onFace = true;
        falseBoxes += onFace ? 0 : 1;
      }
      for (bool h : hit) found += h ? 1 : 0;
    }
  }
  state.counters["present"] = static_cast<double>(present);
  state.counters["found"] = static_cast<double>(found);
  state.counters["false"] = static_cast<double>(falseBoxes);
  state.counters["ms/search"] = frames.decoded.empty() ? 0 : ms / static_cast<double>(frames.decoded.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (const Clip& clip : Clips())
    benchmark::RegisterBenchmark(("quality/" + clip.name + "/classical").c_str(),
                                 [&clip](benchmark::State& state) { RunClassical(state, clip); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  for (const std::string look : {"parts", "mode1", "mode1-skin", "natural"})
    for (const Clip& clip : Clips())
      benchmark::RegisterBenchmark(("quality/" + clip.name + "/" + look).c_str(),
                                   [&clip, look](benchmark::State& state) { RunClip(state, clip, look); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  for (const std::string detector : {"haar", "hog", "blazeface", "blazeface-tiled"})
    for (const Clip& clip : Clips())
      benchmark::RegisterBenchmark(
          ("detect/" + clip.name + "/" + detector).c_str(),
          [&clip, detector](benchmark::State& state) { DetectOnClip(state, clip, detector); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
