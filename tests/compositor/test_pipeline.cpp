// The per-frame step on clips made from real photos: a face's filters, table and mesh live exactly as
// long as the tracker follows it, its mask fades by missed detections, the mask mesh lies on the fitted
// landmarks, every face shows the first face when there is no mask image, and a rendered frame differs
// from the plain one only where the mask is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "compositor/compositor_probe.h"
#include "compositor/pipeline_fixture.h"
#include "mask/forehead.h"
#include "mask/tracked_mesh_overlay.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::ClipMotion;
using testing::ClipOptions;
using testing::PipelineSession;

constexpr const char* kClipFace = "Tom_Cruise_avp_2014_4.jpg";
constexpr const char* kOtherFace = "2009_004587.jpg";

size_t CountLines(const engine::LogCapture& log, const std::string& text) {
  const auto lines = log.texts(engine::LogLevel::Info);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

std::vector<cv::Mat> FaceFrames(const ClipOptions& options) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < options.frames; ++i) frames.push_back(testing::MakeFaceFrame(options, i));
  return frames;
}

// A face that the tracker has shown (seen for more than its first-show wait), then frames without it.
TEST(PipelineFaceLifetime, FaceGetsItsObjectsOnNewFadesByMissesAndLosesThemAtTheSixthMiss) {
  ClipOptions still;
  still.frames = 10;
  std::vector<cv::Mat> frames = FaceFrames(still);
  frames.insert(frames.end(), 8, testing::BlankFrame());
  const fs::path dir = testing::ScratchDir("pipeline_lifetime");
  PipelineSession s(testing::WriteClip(dir / "face_then_blank.avi", frames),
                    testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace)));
  const CompositorProbe probe(s.compositor());

  // The set-up frame already composes frame 0, where the face is first seen.
  ASSERT_EQ(s.FramesComposed(), 1);
  auto faces = s.Faces();
  ASSERT_EQ(faces.size(), 1u);
  const int id = faces[0].id;
  EXPECT_EQ(faces[0].state, TrackedState::NEW);
  EXPECT_EQ(CountLines(s.log(), "StateNEW"), 1u);
  ASSERT_NE(probe.followedFaces().Find(id), nullptr);
  EXPECT_EQ(probe.followedFaces().Find(id)->lowPass.numberOfElements, 68);
  EXPECT_EQ(probe.followedFaces().Find(id)->opticalFlow.numberOfElements, 68);
  EXPECT_NE(probe.faceMaskColorCorrector()->GetLUTTex(id), nullptr);
  ASSERT_NE(s.Mesh(id), nullptr);
  EXPECT_EQ(s.Mesh(id)->sharedMaterial()->GetTexture("_MainTex"), probe.faceMaskTexture());
  EXPECT_EQ(s.Fade(id), 0.0f);

  while (s.FramesComposed() < still.frames) s.Step();
  faces = s.Faces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].id, id);
  EXPECT_EQ(faces[0].state, TrackedState::DISPLAYED);
  EXPECT_EQ(s.Fade(id), 0.0f);
  EXPECT_EQ(CountLines(s.log(), "StateNEW"), 1u) << "a followed face is not new again";

  // Misses 1 to 3 ramp the fade; 4 and 5 show the mask fully again rather than continuing the ramp.
  const float fadeByMiss[] = {0.475f, 0.65f, 0.825f, 0.0f, 0.0f};
  for (int miss = 1; miss <= 5; ++miss) {
    SCOPED_TRACE("miss " + std::to_string(miss));
    s.Step();
    faces = s.Faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].numFramesNotDetected, miss);
    ASSERT_NE(s.Mesh(id), nullptr);
    EXPECT_FLOAT_EQ(s.Fade(id), fadeByMiss[miss - 1]);
    EXPECT_NE(probe.followedFaces().Find(id), nullptr);
    EXPECT_NE(probe.faceMaskColorCorrector()->GetLUTTex(id), nullptr);
  }
  EXPECT_EQ(CountLines(s.log(), "StateDELETED"), 0u);

  s.Step();
  faces = s.Faces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].state, TrackedState::DELETED);
  EXPECT_EQ(CountLines(s.log(), "StateDELETED"), 1u);
  EXPECT_EQ(s.Mesh(id), nullptr);
  EXPECT_EQ(probe.followedFaces().Find(id), nullptr);
  EXPECT_EQ(probe.followedFaces().size(), 0u);
  EXPECT_EQ(probe.faceMaskColorCorrector()->GetLUTTex(id), nullptr);

  s.Step();
  EXPECT_TRUE(s.Faces().empty());
  EXPECT_EQ(CountLines(s.log(), "StateDELETED"), 1u) << "a deleted face is reported once";
}

// Removing the mask ends every track: nothing of the faces followed before is left, and a face seen
// again starts afresh with a record, table and mesh of its own.
TEST(PipelineFaceLifetime, RemovingTheMaskDropsEveryFacesRecordTableAndMesh) {
  ClipOptions still;
  still.frames = 6;
  PipelineSession s(testing::MakeFaceClip(testing::ScratchDir("pipeline_mask_removal") / "face.avi", still),
                    testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace)));
  const CompositorProbe probe(s.compositor());
  s.Step();
  const auto faces = s.Faces();
  ASSERT_EQ(faces.size(), 1u);
  const int id = faces[0].id;
  ASSERT_NE(probe.followedFaces().Find(id), nullptr);

  s.compositor().OnRemoveFaceMaskButtonClick();
  EXPECT_EQ(probe.followedFaces().size(), 0u);
  EXPECT_EQ(probe.faceMaskColorCorrector()->GetLUTTex(id), nullptr);
  EXPECT_EQ(s.Mesh(id), nullptr);
  EXPECT_TRUE(s.Faces().empty());
}

// Without a mask image the frame is the mask: every mesh samples the frame texture at the first face's
// landmarks, so the first face's mesh shows itself and the second face shows the first. Colour
// correction, when on, hands each face's own table to its mesh.
TEST(PipelineFrameMode, EveryFaceShowsTheFirstTrackedFaceOfTheFrame) {
  ClipOptions pair;
  pair.photos = {kClipFace, kOtherFace};
  pair.frames = 4;
  const fs::path dir = testing::ScratchDir("pipeline_frame_mode");
  const fs::path clip = testing::MakeFaceClip(dir / "pair.avi", pair);
  const fs::path faceless = dir / "faceless.png";
  cv::imwrite(faceless.string(), testing::BlankFrame());

  struct Case {
    const char* name;
    json settings;
    bool faceMissingError;
    bool colorCorrection;
  };
  const Case cases[] = {
      {"no mask record", testing::NoMaskSettings(json{{"enableColorCorrection", true}}), false, true},
      {"a mask image without a face", testing::PhotoMaskSettings(faceless), true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PipelineSession s(clip, k.settings);
    const CompositorProbe probe(s.compositor());
    EXPECT_EQ(probe.faceMaskTexture(), nullptr);
    EXPECT_EQ(s.log().Contains(engine::LogLevel::Error, "A face could not be detected from the input image."),
              k.faceMissingError);
    s.Step();
    s.Step();
    const auto faces = s.Faces();
    ASSERT_EQ(faces.size(), 2u);
    TrackedMesh* first = s.Mesh(faces[0].id);
    TrackedMesh* second = s.Mesh(faces[1].id);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->sharedMaterial()->GetTexture("_MainTex"), probe.texture());
    EXPECT_EQ(second->sharedMaterial()->GetTexture("_MainTex"), probe.texture());
    for (const TrackedRect& face : faces) {
      const engine::MaterialPtr material = s.Mesh(face.id)->sharedMaterial();
      EXPECT_EQ(material->GetFloat("_ColorCorrection"), k.colorCorrection ? 1.0f : 0.0f);
      EXPECT_EQ(material->GetTexture("_LUTTex"),
                k.colorCorrection ? probe.faceMaskColorCorrector()->GetLUTTex(face.id) : nullptr);
    }
    if (k.colorCorrection) {
      EXPECT_NE(probe.faceMaskColorCorrector()->GetLUTTex(faces[1].id), nullptr);
    }

    const auto& firstVertices = first->meshFilter()->mesh()->vertices();
    const auto& secondVertices = second->meshFilter()->mesh()->vertices();
    const auto& firstUv = first->meshFilter()->mesh()->uv();
    const auto& secondUv = second->meshFilter()->mesh()->uv();
    ASSERT_EQ(firstUv.size(), firstVertices.size());
    ASSERT_EQ(secondUv.size(), firstUv.size());
    float ownOffset = 0, otherOffset = 0;
    for (size_t k2 = 0; k2 < firstUv.size(); ++k2) {
      SCOPED_TRACE(k2);
      // A frame pixel (x, y) is vertex (x / 320 - 0.5, 0.5 - y / 240) and UV (x / 320, 1 - y / 240).
      EXPECT_NEAR(firstUv[k2].x, firstVertices[k2].x + 0.5f, 1e-5);
      EXPECT_NEAR(firstUv[k2].y, firstVertices[k2].y + 0.5f, 1e-5);
      EXPECT_EQ(secondUv[k2].x, firstUv[k2].x);
      EXPECT_EQ(secondUv[k2].y, firstUv[k2].y);
      ownOffset = std::max(ownOffset, std::abs(secondUv[k2].x - (secondVertices[k2].x + 0.5f)));
      otherOffset = std::max(otherOffset, std::abs(firstVertices[k2].x - secondVertices[k2].x));
    }
    // The faces sit in the two halves of the frame: the second mesh is far from what it samples.
    EXPECT_GT(otherOffset, 0.25f);
    EXPECT_GT(ownOffset, 0.25f);
  }
}

// The mesh is the fitted landmark points (with the forehead arc) mapped into the overlay's square.
// Without the noise filter the points are the fit itself; with it, a still face keeps its fit.
TEST(PipelineMaskGeometry, MeshVerticesLieOnTheLandmarksFittedInTheTrackedRectangle) {
  struct Case {
    const char* name;
    ClipMotion motion;
    bool noiseFilter;
    float tolerancePixels;
  };
  const Case cases[] = {
      {"moving face, unfiltered", ClipMotion::Horizontal, false, 0.01f},
      {"still face, filtered", ClipMotion::Static, true, 0.5f},
  };
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  const fs::path dir = testing::ScratchDir("pipeline_geometry");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClipOptions options;
    options.motion = k.motion;
    options.frames = 8;
    const fs::path clip =
        testing::MakeFaceClip(dir / (std::string(k.noiseFilter ? "f" : "u") + ".avi"), options);
    const std::vector<cv::Mat> decoded = testing::ReadClipRgb(clip);
    PipelineSession s(clip, testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace),
                                                       json{{"enableNoiseFilter", k.noiseFilter}}));
    int checked = 0;
    for (int step = 0; step < 6; ++step, s.Step()) {
      const cv::Mat& frame = decoded.at(static_cast<size_t>(s.FramesComposed() - 1));
      for (const TrackedRect& face : s.Faces()) {
        SCOPED_TRACE("frame " + std::to_string(s.FramesComposed() - 1));
        detector.SetImage(frame.data, frame.cols, frame.rows, 3);
        std::vector<engine::Vector2> expected =
            detector.DetectLandmark({static_cast<float>(face.x), static_cast<float>(face.y),
                                     static_cast<float>(face.width), static_cast<float>(face.height)});
        AddForeheadPoints(expected);
        const std::vector<cv::Point2f> vertices = s.VerticesInFrame(face.id);
        ASSERT_EQ(vertices.size(), expected.size());
        float worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
          worst = std::max(
              {worst, std::abs(vertices[i].x - expected[i].x), std::abs(vertices[i].y - expected[i].y)});
        EXPECT_LE(worst, k.tolerancePixels);
        ++checked;
      }
    }
    EXPECT_GE(checked, 5);
  }
}

// A photo mask drawn over the face: the screen differs from the plain frame inside the mask's outline
// and is the plain frame, scaled as the screen shows it, everywhere away from the mesh.
TEST(PipelineRendering, PhotoMaskChangesTheFaceAndLeavesTheRestOfTheFrame) {
  ClipOptions still;
  still.frames = 4;
  const fs::path dir = testing::ScratchDir("pipeline_rendering");
  const fs::path clip = testing::MakeFaceClip(dir / "face.avi", still);
  const std::vector<cv::Mat> decoded = testing::ReadClipRgb(clip);
  PipelineSession s(clip, testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace)));
  s.Step();
  s.Step();
  const auto faces = s.Faces();
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_NE(CompositorProbe(s.compositor()).faceMaskTexture(), nullptr);

  const cv::Mat& screen = s.engine().cameraImage();
  const cv::Size size = screen.size();
  ASSERT_EQ(size, cv::Size(720, 1280));
  const cv::Mat plain = testing::PlainScreen(decoded.at(static_cast<size_t>(s.FramesComposed() - 1)), size);
  cv::Mat diff, diffGrey;
  cv::absdiff(screen, plain, diff);
  cv::cvtColor(diff, diffGrey, cv::COLOR_RGB2GRAY);
  cv::Mat maxDiff(size, CV_8UC1);
  cv::Mat channels[3];
  cv::split(diff, channels);
  cv::max(channels[0], channels[1], maxDiff);
  cv::max(maxDiff, channels[2], maxDiff);

  std::vector<cv::Point> onScreen;
  for (const cv::Point2f& p : s.VerticesInFrame(faces[0].id))
    onScreen.push_back(testing::FrameToScreenPixel(p, size));
  ASSERT_EQ(onScreen.size(), 73u);

  // Away from the mesh (its hull grown by a few pixels for edge sampling) nothing is drawn.
  std::vector<cv::Point> hull;
  cv::convexHull(onScreen, hull);
  cv::Mat nearFace(size, CV_8UC1, cv::Scalar(0));
  cv::fillConvexPoly(nearFace, hull, cv::Scalar(255));
  cv::dilate(nearFace, nearFace, cv::Mat(), cv::Point(-1, -1), 6);
  double worstAway = 0;
  cv::minMaxLoc(maxDiff, nullptr, &worstAway, nullptr, nullptr, ~nearFace);
  EXPECT_LE(worstAway, 3.0);

  // Inside the outline (jaw, then the forehead arc), less its soft edge and the eye and mouth holes.
  std::vector<cv::Point> outline(onScreen.begin(), onScreen.begin() + 17);
  outline.insert(outline.end(), onScreen.begin() + 68, onScreen.end());
  cv::Mat inside(size, CV_8UC1, cv::Scalar(0));
  cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
  cv::erode(inside, inside, cv::Mat(), cv::Point(-1, -1), 12);
  for (auto [from, to] : {std::pair{36, 42}, std::pair{42, 48}, std::pair{60, 68}}) {
    cv::Mat hole(size, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point> ring(onScreen.begin() + from, onScreen.begin() + to), ringHull;
    cv::convexHull(ring, ringHull);
    cv::fillConvexPoly(hole, ringHull, cv::Scalar(255));
    cv::dilate(hole, hole, cv::Mat(), cv::Point(-1, -1), 12);
    inside &= ~hole;
  }
  const int insideCount = cv::countNonZero(inside);
  ASSERT_GT(insideCount, 20000);
  const double meanInside = cv::mean(diffGrey, inside)[0];
  cv::Mat changed = (maxDiff > 12) & inside;
  const double changedShare = static_cast<double>(cv::countNonZero(changed)) / insideCount;
  EXPECT_GT(meanInside, 15.0);
  EXPECT_GT(changedShare, 0.6);
}

}  // namespace
}  // namespace facereel
