// How the composed faces look, on clips made from dlib's example photos whose faces are labelled (the
// boxes of examples/faces/*.xml, or dlib's HOG detector on a large photo whose faces are not): a camera
// pans, zooms and rolls over each photo, so every face's box is known in every frame. One benchmark per
// clip and look; each renders the whole clip through the compositor on a 720 x 1280 screen, with a
// face photo as the mask (Tom Cruise's unless the clip names another), and reports per clip:
//   present   faces of the clip's frames (labelled boxes at least 60 % inside the frame), summed
//   replaced  of those, faces covered by a shown mask (its landmark box centred in the face's box, at
//             most twice its size)
//   big, bigReplaced   the same for faces at least a sixteenth of the frame's width
//   false     shown masks over no labelled face (false detections, ghosts left after a cut, masks grown
//             far beyond their face), summed over frames
//   stray     screen pixels changed (by more than 40 levels in a channel beyond the plain screen's
//             range in the 3 x 3 pixels round them) outside every labelled face (its box widened by a
//             third, raised by 0.7 of its height for the forehead), per frame: masks left where a face
//             went out of the frame, ghosts, masks over the bars
//   likeness  the composed inner face (brows to mouth) against the photo's face warped onto the same
//             landmarks and against the template's face there, in grey normalised to zero mean and
//             unit spread: d_template / (d_template + d_photo); 1 is the photo's person, 0 the template's
//             (masks at full strength only: one fading in or out is meant to be in between; the part
//             inside the picture only)
//   lmError   dlib's 68-point fit (brows, eyes, nose, mouth) on the composed face against the same fit
//             on the template's face, in the labelled box, mean distance over the template's eye distance
//   popIn     the most frames any face waited between its first findable frame (present, at least a
//             sixteenth of the frame's width) and its first masked frame
//   fadeIn    the largest step of a mask's opacity from one frame to the next, a shot's first frame left
//             out (1: a face popping in at full strength; 0.25 or less: faded in)
//   dE        CIELAB distance (CIE76) between the mean colour of the mask's inner skin on screen and the
//             template's own skin there (eyes, brows and mouth left out)
//   edge      mean lightness step across the mask's outline over the step just outside it (1: no seam)
//   grain     frame-to-frame lightness change inside replaced faces over the template's own change there
//             (1: the face changes as the picture round it; below, a still sticker; above, a jittering one)
//   highlights percent of the mask's pixels brighter (grey) than the template face's 99th percentile
//             there by 20 levels: the photo's own highlights
//   ms/frame  wall time of one engine frame, detection and encoding-free rendering included
// Looks: "parts" is the compositor's defaults (forehead extension, no colour correction); "mode1" the
// host's mode 1 (colour correction, no extension), "mode1-skin" the same matching skin to skin
// (skinColorMatching); "natural" the look `render` uses by default.
// "classical" is the reference a user builds from OpenCV and dlib alone, run on every 5th frame and the
// one after it (for grain) of the screen-sized frame: HOG faces, 68 landmarks on photo and frame, a
// Delaunay triangulation of the photo's points, one affine warp per triangle, and Poisson blending
// (cv::seamlessClone) of the warped face's hull into the frame; its ms/frame is that whole swap.
//
// FACEREEL_QUALITY_PNG=DIR writes, for each clip, the screen of its middle frame as DIR/CLIP-LOOK.png,
// and with FACEREEL_QUALITY_PNG_EVERY=N also every N-th frame's as DIR/CLIP-LOOK-FRAME.png;
// FACEREEL_QUALITY_SET='{JSON}' adds compositor settings to every look; FACEREEL_QUALITY_DEBUG=1 lists
// each false mask, each face not replaced (by its label) and the stray pixels, per frame, on the
// standard error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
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

constexpr int kScreenWidth = 720, kScreenHeight = 1280;
constexpr const char* kTomPhoto = "Tom_Cruise_avp_2014_4.jpg";

// A camera window over a photo: centre and width in photo pixels (the height follows from the clip's
// frame), and the camera's roll in degrees.
struct View {
  double cx, cy, w, roll = 0;
};

struct Shot {
  std::string photo;
  std::vector<cv::Rect2d> faces;  // labelled boxes in photo pixels
  View from, to;                  // the camera swings from `from` to `to` and back
  bool findFaces = false;         // faces are those dlib's HOG detector finds in the photo
};

struct Clip {
  std::string name;
  std::vector<Shot> shots;  // played one after another, each for frames / shots.size() frames
  cv::Size size{320, 240};
  int frames = 90;
  std::string maskPhoto = kTomPhoto;  // a file of dlib's examples, or one of the MaskPhoto crops
  double noise = 0;                   // spread of the grain added to every frame, in levels
  double light = 1;                   // brightness factor (low light)
  double blur = 0;                    // Gaussian blur's sigma, in frame pixels
};

// Photos made from dlib's examples for the mask: a man with a moustache and glasses, and a face of dark
// skin with a beard, each cropped from a group photo and enlarged.
fs::path MaskPhoto(const std::string& name) {
  struct Crop {
    const char* name;
    const char* photo;
    cv::Rect area;
    double scale;
  };
  static const Crop crops[] = {{"moustache", "2008_002470.jpg", {15, 120, 120, 120}, 4.0},
                               {"darkskin", "bald_guys.jpg", {1112, 0, 660, 655}, 0.75}};
  for (const Crop& c : crops) {
    if (name != c.name) continue;
    const fs::path path = testing::ScratchDir("bench_quality_photos") / (name + ".png");
    if (!fs::exists(path)) {
      const cv::Mat photo = cv::imread(testing::FacePhoto(c.photo).string());
      cv::Mat out;
      cv::resize(photo(c.area), out, cv::Size(), c.scale, c.scale, cv::INTER_CUBIC);
      cv::imwrite(path.string(), out);
    }
    return path;
  }
  return testing::FacePhoto(name);
}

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
    // Six women in a dark bar; the one in the middle wears a fringe.
    const std::vector<cv::Rect2d> bar{{226, 62, 37, 37},  {194, 113, 44, 44}, {262, 130, 37, 37},
                                      {366, 134, 37, 37}, {314, 122, 37, 37}, {107, 141, 52, 53},
                                      {137, 84, 44, 44}};
    const Shot tilt{"2008_007676.jpg", bar, {280, 150, 200, -25}, {285, 150, 180, 25}};
    // Seven elderly people, five in glasses, faces of 37-45 photo pixels.
    const std::vector<cv::Rect2d> family{{194, 90, 37, 37}, {158, 114, 37, 37}, {381, 89, 45, 44},
                                         {94, 198, 37, 37}, {178, 214, 37, 37}, {294, 86, 37, 37},
                                         {309, 233, 45, 44}};
    const Shot glasses{"2007_007763.jpg", family, {250, 170, 330}, {270, 180, 280}};
    // A moustache and glasses at the table's left, five more faces.
    const std::vector<cv::Rect2d> table{{274, 181, 52, 53}, {55, 156, 44, 44}, {146, 166, 37, 37},
                                        {329, 55, 44, 44},  {233, 74, 44, 44}, {178, 86, 37, 37}};
    const Shot moustache{"2008_002470.jpg", table, {200, 160, 360}, {220, 165, 320}};
    // The collage's large tile: dark skin, a beard, neighbours cut by the tile's edges.
    const Shot dark{"bald_guys.jpg", {}, {1440, 330, 900}, {1470, 340, 760}, true};
    // Faces leaving at every edge and coming back: four swings out of one centred view.
    const View centre{300, 140, 300};
    const std::vector<cv::Rect2d> trioFaces = trio.faces;
    const Shot outLeft{"2008_002506.jpg", trioFaces, centre, {560, 140, 300}};
    const Shot outRight{"2008_002506.jpg", trioFaces, centre, {20, 140, 300}};
    const Shot outTop{"2008_002506.jpg", trioFaces, centre, {300, 330, 300}};
    const Shot outBottom{"2008_002506.jpg", trioFaces, centre, {300, -70, 300}};
    // A slow zoom from the whole photo (faces a thirteenth of the frame's width) in to the middle.
    const Shot zoom{"2007_007763.jpg", family, {250, 187, 500}, {250, 170, 300}};
    // A two-face pan with a slow zoom.
    const Shot pairZoom{"2008_001009.jpg", pair.faces, {180, 200, 360}, {185, 160, 220}};
    // A group at the size of a phone's portrait video, faces cut by both side edges.
    const Shot portrait{"2007_007763.jpg", family, {160, 187, 200}, {340, 187, 200}};

    std::vector<Clip> all{{"pair", {pair}},      {"trio", {trio}},    {"small", {group}}, {"edge", {edge}},
                          {"cut", {trio, pair}}, {"nofaces", {dogs}}, {"crowd", {crowd}}, {"demo", {}}};
    all.push_back({"tilt", {tilt}, {640, 360}});
    all.push_back({"glasses", {glasses}, {640, 360}});
    all.push_back({"moustache", {moustache}, {640, 360}, 90, "moustache"});
    all.push_back({"darkskin", {dark}, {640, 360}});
    all.push_back({"darkphoto", {trio}, {320, 240}, 90, "darkskin"});
    all.push_back({"leaving", {outLeft, outRight, outTop, outBottom}, {640, 360}, 160});
    all.push_back({"zoom", {zoom}, {1280, 720}, 90});
    all.push_back({"pairzoom", {pairZoom}, {1280, 720}, 90});
    all.push_back({"portrait", {portrait}, {1080, 1920}, 60});
    all.push_back({"noise", {pair}, {320, 240}, 90, kTomPhoto, 12});
    all.push_back({"lowlight", {trio}, {320, 240}, 90, kTomPhoto, 4, 0.3, 1.2});
    return all;
  }();
  return clips;
}

// The camera window of frame `index` within a shot of `frames` frames.
View ViewAt(const Shot& shot, int index, int frames) {
  const double t = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * index / std::max(1, frames - 1));
  const auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(shot.from.cx, shot.to.cx), mix(shot.from.cy, shot.to.cy), mix(shot.from.w, shot.to.w),
          mix(shot.from.roll, shot.to.roll)};
}

// Photo pixels to frame pixels for a view: the window's centre to the frame's, turned by the roll.
cv::Matx23d ViewTransform(const View& v, cv::Size frame) {
  const double s = frame.width / v.w, a = v.roll * std::numbers::pi / 180;
  const double c = std::cos(a) * s, n = std::sin(a) * s;
  return {c, -n, frame.width / 2.0 - (c * v.cx - n * v.cy), n, c, frame.height / 2.0 - (n * v.cx + c * v.cy)};
}

struct ClipFrames {
  fs::path path;
  cv::Size size;
  std::vector<cv::Mat> decoded;                // RGB, as the compositor reads them
  std::vector<std::vector<cv::Rect2d>> faces;  // labelled boxes in frame pixels, at least 60 % inside
  std::vector<std::vector<int>> faceIds;       // per present face: its shot and label, as one number
  std::vector<bool> shotStarts;                // per frame: the first of its shot
  // Labelled faces mostly outside the frame: not counted as present, but a mask on one is not false.
  std::vector<std::vector<cv::Rect2d>> cutFaces;
};

// One frame's labelled boxes (frame pixels), sorted into present and cut faces.
void AddLabels(const std::vector<cv::Rect2d>& labels, int firstId, ClipFrames& out) {
  const cv::Rect2d frameBox(0, 0, out.size.width, out.size.height);
  auto& faces = out.faces.emplace_back();
  auto& ids = out.faceIds.emplace_back();
  auto& cut = out.cutFaces.emplace_back();
  for (size_t k = 0; k < labels.size(); ++k) {
    const cv::Rect2d& f = labels[k];
    const double inside = (f & frameBox).area();
    if (inside >= 0.6 * f.area()) {
      faces.push_back(f);
      ids.push_back(firstId + static_cast<int>(k));
    } else if (inside > 0) {
      cut.push_back(f);
    }
  }
}

// The demo's template (scripts/make-demo-assets), its first 90 frames: the photo of the "pair"
// clip scaled to 720 x 960, then a window of 720 / z x 960 / z pixels at (x, y) shown at 320 x 240 (so
// its faces are twice as wide as tall), with z, x and y as the script's zoom and pan give them for
// output frame n.
ClipFrames DemoClip(int frames) {
  ClipFrames out;
  out.size = {320, 240};
  out.path = testing::AssetDir() / "demo" / "template.mp4";
  cv::VideoCapture capture(out.path.string());
  cv::Mat bgr;
  while (static_cast<int>(out.decoded.size()) < frames && capture.read(bgr)) {
    const double n = static_cast<double>(out.decoded.size()), pi = std::numbers::pi;
    const double z = 1.2 + 0.15 * std::sin(2 * pi * n / 180);
    const double x = (720 - 720 / z) / 2 + 40 * std::sin(2 * pi * n / 120),
                 y = 960 * 0.03 + 15 * std::sin(2 * pi * n / 150);
    const double sx = 320 * z / 720, sy = 240 * z / 960;
    std::vector<cv::Rect2d> labels;
    for (const cv::Rect2d& b : {cv::Rect2d(145, 79, 76, 76), cv::Rect2d(125, 214, 90, 91)})
      labels.emplace_back((2 * b.x - x) * sx, (2 * b.y - y) * sy, 2 * b.width * sx, 2 * b.height * sy);
    AddLabels(labels, 0, out);
    out.shotStarts.push_back(out.decoded.empty());
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    out.decoded.push_back(rgb);
  }
  return out;
}

// The faces dlib's HOG detector finds in a photo, on a copy upsampled to at least 2000 pixels wide.
std::vector<cv::Rect2d> FoundFaces(const cv::Mat& rgb) {
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  const double scale = std::max(1.0, 2000.0 / rgb.cols);
  cv::Mat big;
  cv::resize(rgb, big, cv::Size(), scale, scale, cv::INTER_LINEAR);
  detector.SetImage(big.data, big.cols, big.rows, 3);
  std::vector<cv::Rect2d> faces;
  for (const engine::Rect& r : detector.Detect())
    faces.emplace_back(r.x / scale, r.y / scale, r.width / scale, r.height / scale);
  return faces;
}

// A labelled box through the view: its centre moved, its size scaled (a rolled face keeps its size).
cv::Rect2d ViewBox(const cv::Rect2d& b, const cv::Matx23d& m) {
  const double s = std::hypot(m(0, 0), m(1, 0));
  const double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
  const double x = m(0, 0) * cx + m(0, 1) * cy + m(0, 2), y = m(1, 0) * cx + m(1, 1) * cy + m(1, 2);
  return {x - b.width * s / 2, y - b.height * s / 2, b.width * s, b.height * s};
}

// The grain, low light and blur a clip asks for, on frame `index`.
void SpoilFrame(const Clip& clip, int index, cv::Mat& frame) {
  if (clip.blur > 0) cv::GaussianBlur(frame, frame, cv::Size(), clip.blur);
  if (clip.light != 1 || clip.noise > 0) {
    cv::Mat f;
    frame.convertTo(f, CV_32FC3, clip.light);
    if (clip.noise > 0) {
      cv::Mat grain(frame.size(), CV_32FC3);
      cv::RNG rng(1000 + static_cast<uint64_t>(index));
      rng.fill(grain, cv::RNG::NORMAL, 0, clip.noise);
      f += grain;
    }
    f.convertTo(frame, CV_8UC3);
  }
}

ClipFrames MakeClip(const Clip& clip) {
  if (clip.shots.empty()) return DemoClip(clip.frames);
  ClipFrames out;
  out.size = clip.size;
  out.path = testing::ScratchDir("bench_quality_" + clip.name) / "clip.avi";
  cv::VideoWriter writer(out.path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                         clip.size);
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
  const int perShot = clip.frames / static_cast<int>(clip.shots.size());
  for (size_t s = 0; s < clip.shots.size(); ++s) {
    const Shot& shot = clip.shots[s];
    const cv::Mat photo = testing::LoadRgb(testing::FacePhoto(shot.photo));
    const std::vector<cv::Rect2d> boxes = shot.findFaces ? FoundFaces(photo) : shot.faces;
    for (int i = 0; i < perShot; ++i) {
      const cv::Matx23d m = ViewTransform(ViewAt(shot, i, perShot), clip.size);
      cv::Mat frame, bgr;
      cv::warpAffine(photo, frame, m, clip.size, cv::INTER_AREA, cv::BORDER_REPLICATE);
      SpoilFrame(clip, static_cast<int>(out.faces.size()), frame);
      cv::cvtColor(frame, bgr, cv::COLOR_RGB2BGR);
      writer.write(bgr);
      std::vector<cv::Rect2d> labels;
      for (const cv::Rect2d& b : boxes) labels.push_back(ViewBox(b, m));
      AddLabels(labels, 100 * static_cast<int>(s), out);
      out.shotStarts.push_back(i == 0);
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

// Where the frame sits on the screen: fitted whole, centred.
cv::Rect ScreenArea(cv::Size frame) {
  const double scale = std::min(static_cast<double>(kScreenWidth) / frame.width,
                                static_cast<double>(kScreenHeight) / frame.height);
  const int w = static_cast<int>(std::lround(frame.width * scale)),
            h = static_cast<int>(std::lround(frame.height * scale));
  return {(kScreenWidth - w) / 2, (kScreenHeight - h) / 2, w, h};
}

// The plain frame as the screen shows it: fitted to the screen, black round it.
cv::Mat PlainScreen(const cv::Mat& rgb) {
  const cv::Rect area = ScreenArea(rgb.size());
  cv::Mat out(kScreenHeight, kScreenWidth, CV_8UC3, cv::Scalar::all(0)), scaled;
  cv::resize(rgb, scaled, area.size(), 0, 0, cv::INTER_LINEAR);
  scaled.copyTo(out(area));
  return out;
}

// Frame pixels to screen pixels.
struct ScreenMap {
  double scale;
  cv::Point2d offset;
  cv::Rect2d Box(const cv::Rect2d& b) const {
    return {b.x * scale + offset.x, b.y * scale + offset.y, b.width * scale, b.height * scale};
  }
};

ScreenMap MapOf(cv::Size frame) {
  const cv::Rect area = ScreenArea(frame);
  return {static_cast<double>(area.width) / frame.width, cv::Point2d(area.x, area.y)};
}

struct Totals {
  long long present = 0, replaced = 0, big = 0, bigReplaced = 0, falseFaces = 0;
  double dE = 0;
  long long dECount = 0;
  double edgeAcross = 0, edgeOutside = 0;
  double grainMask = 0, grainTemplate = 0;
  double likeness = 0;
  long long likenessCount = 0;
  double lmError = 0;
  long long lmCount = 0;
  long long popIn = 0;
  double fadeIn = 0;
  double strayPixels = 0;
  long long highlightPixels = 0, maskPixels = 0;
  double ms = 0;
  long long frames = 0, measuredFrames = 0;
};

// One shown mask: its landmark points on screen and in the frame, and how opaque it is.
struct ShownMask {
  int id;
  std::vector<cv::Point2f> screen;
  cv::Rect2d frameBox;  // box of the 68 landmarks in frame pixels
  float opacity = 1;
};

std::vector<ShownMask> ShownMasks(VideoCaptureVizorel& compositor) {
  std::vector<ShownMask> shown;
  const CompositorProbe probe(compositor);
  auto* overlay = probe.meshOverlay();
  if (!overlay || !probe.rectangleTracker()) return shown;
  const float tw = overlay->width(), th = overlay->height();
  const ScreenMap map = MapOf(cv::Size(static_cast<int>(tw), static_cast<int>(th)));
  std::vector<TrackedRect> tracked;
  probe.rectangleTracker()->GetObjects(tracked, true);
  for (const TrackedRect& face : tracked) {
    const int id = face.id;
    TrackedMesh* mesh = overlay->GetObjectById(id);
    if (!mesh || !mesh->sceneObject().activeSelf()) continue;
    const float fade = mesh->sharedMaterial()->GetFloat("_Fade");
    if (fade >= 0.99f) continue;
    ShownMask m{id, {}, {}, 1 - fade};
    std::vector<cv::Point2f> frame;
    for (const engine::Vector3& v : mesh->meshFilter()->mesh()->vertices()) {
      const cv::Point2f p((v.x + 0.5f) * tw, (0.5f - v.y) * th);
      frame.push_back(p);
      m.screen.emplace_back(static_cast<float>(p.x * map.scale + map.offset.x),
                            static_cast<float>(p.y * map.scale + map.offset.y));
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
    for (int i = 72; i >= 68; --i) outline.push_back(m.screen[i]);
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

// A face photo's 68 landmarks and their Delaunay triangles, warped onto other landmarks: the classical
// swap's face, and the likeness figure's picture of the photo's person.
class PhotoWarp {
 public:
  PhotoWarp(const fs::path& photo, LandmarkDetector& detector) : photo_(testing::LoadRgb(photo)) {
    detector.SetImage(photo_.data, photo_.cols, photo_.rows, 3);
    const auto rects = detector.Detect();
    if (rects.empty()) return;
    for (const auto& p : detector.DetectLandmark(rects.front())) points_.emplace_back(p.x, p.y);
    if (points_.size() < 68) return;
    points_.resize(68);
    cv::Subdiv2D subdiv(cv::Rect(0, 0, photo_.cols, photo_.rows));
    for (const auto& p : points_) subdiv.insert(p);
    std::vector<cv::Vec6f> triangles;
    subdiv.getTriangleList(triangles);
    for (const cv::Vec6f& t : triangles) {
      std::array<int, 3> index{-1, -1, -1};
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 68; ++i)
          if (cv::norm(points_[i] - cv::Point2f(t[2 * k], t[2 * k + 1])) < 0.5) index[k] = i;
      if (index[0] >= 0 && index[1] >= 0 && index[2] >= 0) triangles_.push_back(index);
    }
  }

  bool ready() const { return !triangles_.empty(); }

  // The photo's face drawn into `out` (RGB) with its landmarks on `to` (68 points or more).
  void Warp(const std::vector<cv::Point2f>& to, cv::Mat& out) const {
    for (const auto& t : triangles_) WarpTriangle(t, to, out);
  }

 private:
  void WarpTriangle(const std::array<int, 3>& t, const std::vector<cv::Point2f>& to, cv::Mat& out) const {
    const std::vector<cv::Point2f> a{points_[t[0]], points_[t[1]], points_[t[2]]};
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

  cv::Mat photo_;
  std::vector<cv::Point2f> points_;
  std::vector<std::array<int, 3>> triangles_;
};

// Grey values inside `region`, shifted and scaled to zero mean and unit spread.
cv::Mat NormalisedGrey(const cv::Mat& rgb, const cv::Mat& region) {
  cv::Mat grey, f;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  grey.convertTo(f, CV_32F);
  cv::Scalar mean, spread;
  cv::meanStdDev(f, mean, spread, region);
  f = (f - mean[0]) / std::max(1.0, spread[0]);
  return f;
}

double MeanAbsDiff(const cv::Mat& a, const cv::Mat& b, const cv::Mat& region) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  return cv::mean(d, region)[0];
}

// The 99th percentile of an 8-bit grey picture inside a region.
int Percentile99(const cv::Mat& grey, const cv::Mat& region) {
  int histogram[256] = {};
  long long total = 0;
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* g = grey.ptr<uint8_t>(y);
    const uint8_t* r = region.ptr<uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x)
      if (r[x]) ++histogram[g[x]], ++total;
  }
  long long seen = 0;
  for (int v = 0; v < 256; ++v)
    if ((seen += histogram[v]) >= total * 99 / 100) return v;
  return 255;
}

// One frame's labels, as the measures take them.
struct FrameLabels {
  const std::vector<cv::Rect2d>& faces;
  const std::vector<int>& ids;
  const std::vector<cv::Rect2d>& cutFaces;
  cv::Size frameSize;
  bool shotStart;  // a face masked at once here pops in over nothing
};

// One composed screen beside the plain one, measured into the totals. Faces keep their id from frame
// to frame so that grain compares a face with itself.
class Measure {
 public:
  Measure(Totals& totals, const fs::path& maskPhoto)
      : totals_(totals), fits_(testing::ShapePredictorPath().string()), photo_(maskPhoto, fits_) {}

  void Frame(long long index, const cv::Mat& screen, const cv::Mat& plain, const FrameLabels& labels,
             const std::vector<ShownMask>& masks) {
    const std::vector<cv::Rect2d>& faces = labels.faces;
    cv::Mat screenF, plainF, screenLab, plainLab;
    screen.convertTo(screenF, CV_32FC3, 1.0 / 255);
    plain.convertTo(plainF, CV_32FC3, 1.0 / 255);
    cv::cvtColor(screenF, screenLab, cv::COLOR_RGB2Lab);
    cv::cvtColor(plainF, plainLab, cv::COLOR_RGB2Lab);
    cv::Mat screenL, plainL;
    cv::extractChannel(screenLab, screenL, 0);
    cv::extractChannel(plainLab, plainL, 0);
    const ScreenMap map = MapOf(labels.frameSize);
    ++totals_.measuredFrames;
    MeasureStray(index, screen, plain, labels, map);

    totals_.present += static_cast<long long>(faces.size());
    std::vector<bool> faceReplaced(faces.size(), false);
    std::vector<const ShownMask*> maskOf(faces.size(), nullptr);
    for (const ShownMask& m : masks) {
      bool onFace = false;
      for (size_t f = 0; f < faces.size(); ++f)
        if (Covers(m.frameBox, faces[f])) {
          faceReplaced[f] = onFace = true;
          maskOf[f] = &m;
        }
      MeasureFadeIn(index, m, labels.shotStart);
      if (!onFace) {
        const bool onCutFace = std::any_of(labels.cutFaces.begin(), labels.cutFaces.end(),
                                           [&](const cv::Rect2d& f) { return Covers(m.frameBox, f); });
        if (!onCutFace) ++totals_.falseFaces;
        if (!onCutFace && std::getenv("FACEREEL_QUALITY_DEBUG"))
          fprintf(stderr, "frame %lld false mask %d at %.0f,%.0f %.0fx%.0f\n", index, m.id, m.frameBox.x,
                  m.frameBox.y, m.frameBox.width, m.frameBox.height);
        continue;
      }
      if (m.opacity >= 0.99f) MeasureLikeness(m, screen, plain, ScreenArea(labels.frameSize));
      MeasureHighlights(m, screen, plain);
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
        totals_.grainMask += cv::mean(a, skin)[0];
        totals_.grainTemplate += cv::mean(b, skin)[0];
      }
      lastInner_[m.id] = {index, screenL.clone()};
    }
    MeasureLandmarks(screen, plain, faces, maskOf, map);
    for (size_t f = 0; f < faces.size(); ++f) {
      totals_.replaced += faceReplaced[f] ? 1 : 0;
      const bool big = faces[f].width * 16 >= labels.frameSize.width;
      totals_.big += big ? 1 : 0;
      totals_.bigReplaced += big && faceReplaced[f] ? 1 : 0;
      if (big) MeasurePopIn(index, labels.ids[f], faceReplaced[f]);
    }
    if (std::getenv("FACEREEL_QUALITY_DEBUG"))
      for (size_t f = 0; f < faces.size(); ++f)
        if (!faceReplaced[f])
          fprintf(stderr, "frame %lld missed face %d at %.0f,%.0f %.0fx%.0f\n", index, labels.ids[f],
                  faces[f].x, faces[f].y, faces[f].width, faces[f].height);
    previousPlainL_ = plainL;
  }

  // Faces never masked while findable count their whole wait.
  void Finish() {
    for (const auto& [id, run] : runs_)
      if (!run.masked) totals_.popIn = std::max(totals_.popIn, run.last - run.first + 1);
  }

 private:
  struct Run {
    long long first = 0, last = 0;
    bool masked = false;
  };

  void MeasurePopIn(long long index, int id, bool replaced) {
    auto it = runs_.find(id);
    // A face gone for more than the classical swap's gap of measured frames starts a new run.
    if (it == runs_.end() || it->second.last < index - 4) {
      if (it != runs_.end() && !it->second.masked)
        totals_.popIn = std::max(totals_.popIn, it->second.last - it->second.first + 1);
      it = runs_.insert_or_assign(id, Run{index, index, false}).first;
    }
    Run& run = it->second;
    run.last = index;
    if (replaced && !run.masked) {
      run.masked = true;
      totals_.popIn = std::max(totals_.popIn, index - run.first);
    }
  }

  void MeasureFadeIn(long long index, const ShownMask& m, bool shotStart) {
    auto it = opacity_.find(m.id);
    // Frames a few apart count as following each other: the classical swap is measured in pairs.
    const float before = it != opacity_.end() && it->second.first >= index - 4 ? it->second.second : 0.0f;
    // A shot's first frame has no picture before it to pop in over.
    if (!shotStart) totals_.fadeIn = std::max(totals_.fadeIn, static_cast<double>(m.opacity - before));
    if (!shotStart && m.opacity - before > 0.3f && std::getenv("FACEREEL_QUALITY_DEBUG"))
      fprintf(stderr, "frame %lld mask %d pops in by %.2f\n", index, m.id, m.opacity - before);
    opacity_[m.id] = {index, m.opacity};
  }

  void MeasureStray(long long index, const cv::Mat& screen, const cv::Mat& plain, const FrameLabels& labels,
                    const ScreenMap& map) {
    // A pixel is changed when it lies more than 40 levels outside the range of the plain screen's
    // pixels round it: the screen's own drawing of the frame samples a little off cv::resize's, which
    // at a shrunk picture's fine stripes moves a pixel by more than that with no mask near.
    cv::Mat high, low, above, below, changed;
    cv::dilate(plain, high, cv::Mat());
    cv::erode(plain, low, cv::Mat());
    cv::subtract(screen, high, above);
    cv::subtract(low, screen, below);
    cv::Mat outside = cv::max(above, below), channels[3];
    cv::split(outside, channels);
    cv::Mat most = cv::max(channels[0], channels[1]);
    changed = cv::max(most, channels[2]) > 40;
    const cv::Rect whole(0, 0, screen.cols, screen.rows);
    for (const auto* list : {&labels.faces, &labels.cutFaces})
      for (const cv::Rect2d& f : *list) {
        const cv::Rect2d around(f.x - f.width / 3, f.y - 0.7 * f.height, f.width * 5 / 3, f.height * 2);
        const cv::Rect r = cv::Rect(map.Box(around)) & whole;
        if (r.area() > 0) changed(r).setTo(0);
      }
    const int stray = cv::countNonZero(changed);
    totals_.strayPixels += stray;
    if (stray > 0 && std::getenv("FACEREEL_QUALITY_DEBUG")) {
      const cv::Rect where = cv::boundingRect(changed);
      fprintf(stderr, "frame %lld stray %d px in %d,%d %dx%d (screen)\n", index, stray, where.x, where.y,
              where.width, where.height);
    }
  }

  // The composed inner face against the photo's person and the template's.
  // Only the part inside the picture counts: beyond a face cut by the frame's edge both screens show
  // the same black, which is neither person.
  void MeasureLikeness(const ShownMask& m, const cv::Mat& screen, const cv::Mat& plain,
                       const cv::Rect& picture) {
    if (!photo_.ready() || m.screen.size() < 68) return;
    cv::Mat region(screen.size(), CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(region, Hull(m.screen, 17, 67), cv::Scalar(255));
    cv::Mat inside(screen.size(), CV_8UC1, cv::Scalar(0));
    inside(picture).setTo(255);
    region &= inside;
    if (cv::countNonZero(region) < 100) return;
    warped_.create(screen.size(), CV_8UC3);
    warped_.setTo(cv::Scalar::all(0));
    photo_.Warp(m.screen, warped_);
    const cv::Mat composed = NormalisedGrey(screen, region), photo = NormalisedGrey(warped_, region),
                  templ = NormalisedGrey(plain, region);
    const double dTemplate = MeanAbsDiff(composed, templ, region),
                 dPhoto = MeanAbsDiff(composed, photo, region);
    if (dTemplate + dPhoto <= 0) return;
    totals_.likeness += dTemplate / (dTemplate + dPhoto);
    ++totals_.likenessCount;
  }

  void MeasureHighlights(const ShownMask& m, const cv::Mat& screen, const cv::Mat& plain) {
    std::vector<cv::Point> outline;
    for (const cv::Point2f& p : Outline(m)) outline.emplace_back(p);
    cv::Mat region(screen.size(), CV_8UC1, cv::Scalar(0));
    cv::fillPoly(region, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
    const int pixels = cv::countNonZero(region);
    if (pixels < 50) return;
    cv::Mat screenGrey, plainGrey;
    cv::cvtColor(screen, screenGrey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(plain, plainGrey, cv::COLOR_RGB2GRAY);
    const int limit = Percentile99(plainGrey, region) + 20;
    totals_.highlightPixels += cv::countNonZero((screenGrey > limit) & region);
    totals_.maskPixels += pixels;
  }

  // dlib's fit on the composed face and on the template's, in the labelled box, for replaced faces.
  void MeasureLandmarks(const cv::Mat& screen, const cv::Mat& plain, const std::vector<cv::Rect2d>& faces,
                        const std::vector<const ShownMask*>& maskOf, const ScreenMap& map) {
    std::vector<std::vector<engine::Vector2>> reference(faces.size());
    fits_.SetImage(plain.data, plain.cols, plain.rows, 3);
    for (size_t f = 0; f < faces.size(); ++f) {
      if (!maskOf[f]) continue;
      const cv::Rect2d b = map.Box(faces[f]);
      reference[f] = fits_.DetectLandmark({static_cast<float>(b.x), static_cast<float>(b.y),
                                           static_cast<float>(b.width), static_cast<float>(b.height)});
    }
    fits_.SetImage(screen.data, screen.cols, screen.rows, 3);
    for (size_t f = 0; f < faces.size(); ++f) {
      if (reference[f].size() < 68) continue;
      const cv::Rect2d b = map.Box(faces[f]);
      const auto composed = fits_.DetectLandmark({static_cast<float>(b.x), static_cast<float>(b.y),
                                                  static_cast<float>(b.width), static_cast<float>(b.height)});
      if (composed.size() < 68) continue;
      const auto eye = [&](int first) {
        cv::Point2f c(0, 0);
        for (int k = first; k < first + 6; ++k) c += cv::Point2f(reference[f][k].x, reference[f][k].y);
        return c / 6.0f;
      };
      const double eyes = cv::norm(eye(36) - eye(42));
      if (eyes < 4) continue;
      double sum = 0;
      for (int k = 17; k < 68; ++k)
        sum += std::hypot(composed[k].x - reference[f][k].x, composed[k].y - reference[f][k].y);
      totals_.lmError += sum / (68 - 17) / eyes;
      ++totals_.lmCount;
    }
  }

  Totals& totals_;
  LandmarkDetector fits_;
  PhotoWarp photo_;
  cv::Mat warped_;
  std::map<int, std::pair<long long, cv::Mat>> lastInner_;  // per face id: frame and screen lightness
  std::map<int, std::pair<long long, float>> opacity_;      // per face id: frame and mask opacity
  std::map<int, Run> runs_;                                 // per labelled face: its findable frames
  cv::Mat previousPlainL_;
};

void WritePng(const char* dir, const std::string& name, const cv::Mat& rgb) {
  if (!dir) return;
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  cv::imwrite((fs::path(dir) / (name + ".png")).string(), bgr);
}

long long PngFrame(const Clip& clip) {
  return clip.frames / 2 - 8;
}

void Report(benchmark::State& state, const Totals& totals) {
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  state.counters["present"] = static_cast<double>(totals.present);
  state.counters["replaced"] = static_cast<double>(totals.replaced);
  state.counters["big"] = static_cast<double>(totals.big);
  state.counters["bigReplaced"] = static_cast<double>(totals.bigReplaced);
  state.counters["false"] = static_cast<double>(totals.falseFaces);
  state.counters["stray"] = ratio(totals.strayPixels, static_cast<double>(totals.measuredFrames));
  state.counters["likeness"] = ratio(totals.likeness, static_cast<double>(totals.likenessCount));
  state.counters["lmError"] = ratio(totals.lmError, static_cast<double>(totals.lmCount));
  state.counters["popIn"] = static_cast<double>(totals.popIn);
  state.counters["fadeIn"] = totals.fadeIn;
  state.counters["dE"] = ratio(totals.dE, static_cast<double>(totals.dECount));
  state.counters["edge"] = ratio(totals.edgeAcross, totals.edgeOutside);
  state.counters["grain"] = ratio(totals.grainMask, totals.grainTemplate);
  state.counters["highlights"] =
      100 * ratio(static_cast<double>(totals.highlightPixels), static_cast<double>(totals.maskPixels));
  state.counters["ms/frame"] = ratio(totals.ms, static_cast<double>(totals.frames));
}

json SessionSettings(const std::string& look, const Clip& clip) {
  json s{{"faceMaskDatas",
          json::array({json{{"image", MaskPhoto(clip.maskPhoto).string()}, {"isDynamicMode", true}}})}};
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

FrameLabels LabelsOf(const ClipFrames& frames, long long index) {
  const auto i = static_cast<size_t>(index);
  return {frames.faces[i], frames.faceIds[i], frames.cutFaces[i], frames.size, frames.shotStarts[i]};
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
      options.settings = json{{"VideoCaptureVizorel", SessionSettings(look, clip)}};
      testing::SessionFixture session(options);
      auto& compositor = session.compositor();
      Measure measure(totals, MaskPhoto(clip.maskPhoto));
      for (int step = 0; step < clip.frames + 4; ++step) {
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
        if (index == PngFrame(clip))
          WritePng(std::getenv("FACEREEL_QUALITY_PNG"), clip.name + "-" + look,
                   screen(ScreenArea(frames.size)));
        if (const char* every = std::getenv("FACEREEL_QUALITY_PNG_EVERY");
            every && index % std::atoi(every) == 0)
          WritePng(std::getenv("FACEREEL_QUALITY_PNG"), clip.name + "-" + look + "-" + std::to_string(index),
                   screen(ScreenArea(frames.size)));
        measure.Frame(index, screen, PlainScreen(frames.decoded[index]), LabelsOf(frames, index),
                      ShownMasks(compositor));
      }
      measure.Finish();
    }
  }
  Report(state, totals);
}

// The classical swap, on the frame as the screen shows it.
class ClassicalSwap {
 public:
  explicit ClassicalSwap(const fs::path& maskPhoto)
      : detector_(testing::ShapePredictorPath().string()), photo_(maskPhoto, detector_) {}

  // Swaps every face the HOG detector finds in `frame` (RGB, changed in place); gives each swapped
  // face's landmarks.
  std::vector<std::vector<cv::Point2f>> Swap(cv::Mat& frame) {
    std::vector<std::vector<cv::Point2f>> swapped;
    if (!photo_.ready()) return swapped;
    detector_.SetImage(frame.data, frame.cols, frame.rows, 3);
    std::vector<std::vector<cv::Point2f>> faces;
    for (const engine::Rect& r : detector_.Detect()) {
      std::vector<cv::Point2f> points;
      for (const auto& p : detector_.DetectLandmark(r)) points.emplace_back(p.x, p.y);
      if (points.size() == 68) faces.push_back(std::move(points));
    }
    for (const auto& points : faces) {
      cv::Mat warped(frame.size(), CV_8UC3, cv::Scalar::all(0));
      photo_.Warp(points, warped);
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
  LandmarkDetector detector_;
  PhotoWarp photo_;
  cv::Mat cloned_;
};

void RunClassical(benchmark::State& state, const Clip& clip) {
  const ClipFrames frames = MakeClip(clip);
  ClassicalSwap swap(MaskPhoto(clip.maskPhoto));
  Totals totals;
  const cv::Rect area = ScreenArea(frames.size);
  const ScreenMap map = MapOf(frames.size);
  for (auto _ : state) {
    totals = {};
    Measure measure(totals, MaskPhoto(clip.maskPhoto));
    for (long long index = 0; index < static_cast<long long>(frames.decoded.size()); ++index) {
      if (index % 5 > 1 && index != PngFrame(clip)) continue;
      const cv::Mat plain = PlainScreen(frames.decoded[index]);
      cv::Mat screen = plain.clone();
      cv::Mat frame = screen(area).clone();
      const auto t0 = std::chrono::steady_clock::now();
      const auto swapped = swap.Swap(frame);
      totals.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ++totals.frames;
      frame.copyTo(screen(area));
      if (index == PngFrame(clip))
        WritePng(std::getenv("FACEREEL_QUALITY_PNG"), clip.name + "-classical", frame);
      if (index % 5 > 1) continue;
      // Faces are told apart by the labelled face they cover, for grain.
      std::vector<ShownMask> masks;
      for (const auto& points : swapped) {
        ShownMask m{-1, {}, {}};
        std::vector<cv::Point2f> inFrame;
        for (const auto& p : points) {
          m.screen.push_back(p + cv::Point2f(static_cast<float>(area.x), static_cast<float>(area.y)));
          inFrame.push_back(p * static_cast<float>(1 / map.scale));
        }
        m.frameBox = cv::boundingRect(inFrame);
        for (size_t f = 0; f < frames.faces[index].size() && m.id < 0; ++f)
          if (Covers(m.frameBox, frames.faces[index][f])) m.id = frames.faceIds[index][f];
        if (m.id < 0) m.id = 100000 + static_cast<int>(masks.size());
        masks.push_back(std::move(m));
      }
      measure.Frame(index, screen, plain, LabelsOf(frames, index), masks);
    }
    measure.Finish();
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
