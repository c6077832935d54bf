// Templates composed at their own size: a 320 x 240 template still gives the very pixels it always
// gave, and the frame size follows larger templates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "compositor/compositor_probe.h"
#include "compositor/pipeline_fixture.h"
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

uint64_t Fnv1a(const cv::Mat& image) {
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    for (size_t i = 0; i < image.cols * image.elemSize(); ++i) hash = (hash ^ row[i]) * 1099511628211ull;
  }
  return hash;
}

std::string Hex(uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// Digests of the screens a 320 x 240, 30 fps template of two zooming faces gave before frames of other
// sizes were composed at their own size. The look is pinned to the settings of that time.
TEST(TemplateGeometry, A320x240TemplateGivesTheSameScreensAsBefore) {
  ClipOptions pair;
  pair.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  pair.frames = 6;
  pair.faceHeight = 90;
  pair.motion = ClipMotion::Zoom;
  const fs::path dir = testing::ScratchDir("geometry_golden");
  PipelineSession s(testing::MakeFaceClip(dir / "pair.avi", pair),
                    testing::PhotoMaskSettings(testing::FacePhoto("2008_001322.jpg"),
                                               json{{"enableColorCorrection", true}}));
  const char* expected[] = {"48b283ff78d181b9", "5e421ad9f697426a", "5ccac25854db23f1",
                            "4a296851de8270ab", "5f0624a5de4eb47e", "441433bec24d4013"};
  for (int frame = 0; frame < pair.frames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    if (frame > 0) s.Step();
    EXPECT_EQ(Hex(Fnv1a(s.engine().screen().image())), expected[frame]);
  }
}

// A larger template keeps its own size (up to maxFrame on the long side): the frame, its texture and the
// overlay have that size, and faces and meshes are in its pixels.
TEST(TemplateGeometry, ALargerTemplateIsComposedAtItsOwnSizeUpToMaxFrame) {
  ClipOptions wide;
  wide.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  wide.frames = 3;
  wide.width = 1280;
  wide.height = 720;
  wide.faceHeight = 300;
  const fs::path dir = testing::ScratchDir("geometry_wide");
  const fs::path clip = testing::MakeFaceClip(dir / "wide.avi", wide);
  struct Case {
    int maxFrame;
    cv::Size frame;
  } cases[] = {{1920, {1280, 720}}, {1280, {1280, 720}}, {640, {640, 360}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("maxFrame " + std::to_string(c.maxFrame));
    PipelineSession s(clip, testing::PhotoMaskSettings(testing::FacePhoto("2008_001322.jpg"),
                                                       json{{"maxFrame", c.maxFrame}}));
    s.Step();
    VideoCaptureVizorel& v = s.compositor();
    const CompositorProbe probe(v);
    EXPECT_EQ(cv::Size(static_cast<int>(v.frameWidth), static_cast<int>(v.frameHeight)), c.frame);
    EXPECT_EQ(probe.rgbMat()->size(), c.frame);
    EXPECT_EQ(cv::Size(probe.texture()->width(), probe.texture()->height()), c.frame);
    EXPECT_EQ(probe.meshOverlay()->width(), c.frame.width);
    EXPECT_EQ(probe.meshOverlay()->height(), c.frame.height);

    const double scale = c.frame.width / 1280.0;
    const auto faces = s.Faces();
    ASSERT_EQ(faces.size(), 2u);
    for (const TrackedRect& face : faces) {
      // Each face sits at the centre of its half of the frame, about 300 template pixels tall.
      const double centreX = (face.x + face.width / 2.0) / scale,
                   centreY = (face.y + face.height / 2.0) / scale;
      EXPECT_NEAR(centreX, centreX < 640 ? 320 : 960, 60);
      EXPECT_NEAR(centreY, 360, 60);
      EXPECT_NEAR(face.height / scale, 300, 90);
      TrackedMesh* mesh = s.Mesh(face.id);
      ASSERT_NE(mesh, nullptr);
      const auto& vertices = mesh->meshFilter()->mesh()->vertices();
      // The nose tip lies inside the face's box, in the frame's own pixels.
      const float noseX = (vertices[30].x + 0.5f) * c.frame.width,
                  noseY = (0.5f - vertices[30].y) * c.frame.height;
      EXPECT_GT(noseX, face.x);
      EXPECT_LT(noseX, face.x + face.width);
      EXPECT_GT(noseY, face.y);
      EXPECT_LT(noseY, face.y + face.height);
    }
  }
}

}  // namespace
}  // namespace facereel
