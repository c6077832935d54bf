// The membrane that carries the frame's colour at the jaw into the mask.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "color/boundary_color_match.h"
#include "mask/built_in_masks.h"
#include "mask/face_mask_mesh_template.h"

namespace facereel {
namespace {

using engine::Vector2;
using engine::Vector3;

const std::vector<Vector2> kFace(DefaultMaskPoints().begin(), DefaultMaskPoints().end());

std::vector<int> Triangles() {
  return MakeFaceMaskMesh().triangles();
}

// A grey image whose brightness grows from left to right by `slope` per pixel around `level`.
cv::Mat Ramp(cv::Size size, double level, double slope) {
  cv::Mat image(size, CV_8UC3);
  for (int x = 0; x < size.width; ++x)
    image.col(x).setTo(cv::Scalar::all(std::clamp(level + slope * (x - size.width / 2), 0.0, 255.0)));
  return image;
}

TEST(BoundaryColorMatch, EqualColoursNeedNoOffset) {
  BoundaryColorMatch match;
  std::vector<Vector3> face;
  const cv::Mat image = Ramp({300, 300}, 150, 0.3);
  for (const Vector3& v : match.Update(face, image, image, kFace, kFace, Triangles(), nullptr, nullptr)) {
    EXPECT_NEAR(v.x, 0, 0.5);
    EXPECT_NEAR(v.z, 0, 0.5);
  }
}

TEST(BoundaryColorMatch, SideLightAtTheJawFadesToNoneAtTheFeatures) {
  // The frame is lit from the right, the mask evenly: the jaw's offsets follow the light, the nose, the
  // eyes and the mouth keep the mask's colour (an offset there fades the photo's features towards the
  // frame's), and the brows lie in between.
  BoundaryColorMatch match;
  const cv::Mat mask(300, 300, CV_8UC3, cv::Scalar::all(150));
  const cv::Mat frame = Ramp({300, 300}, 150, 0.4);
  std::vector<Vector3> offsets;
  match.Update(offsets, mask, frame, kFace, kFace, Triangles(), nullptr, nullptr);
  ASSERT_EQ(offsets.size(), 68u);
  const auto expected = [&](int i) {
    const Vector2 p = kFace[i] + (kFace[30] - kFace[i]) * 0.15f;
    return 0.4 * (static_cast<int>(p.x) - 150);
  };
  EXPECT_NEAR(offsets[0].x, expected(0), 2);
  EXPECT_NEAR(offsets[16].x, expected(16), 2);
  EXPECT_LT(offsets[0].x, -10);
  EXPECT_GT(offsets[16].x, 10);
  for (int i = 27; i <= 67; ++i) EXPECT_EQ(offsets[i].x, 0) << i;
  // An outer brow end lies between its jaw end and the eye below it.
  EXPECT_LT(offsets[17].x, 0);
  EXPECT_GT(offsets[17].x, offsets[0].x);
  EXPECT_GT(offsets[26].x, 0);
  EXPECT_LT(offsets[26].x, offsets[16].x);
}

TEST(BoundaryColorMatch, EasesInAfterTheFirstFrameAndStartsAnewForANewFace) {
  BoundaryColorMatch match;
  std::vector<Vector3> face, newFace;
  const cv::Mat mask(300, 300, CV_8UC3, cv::Scalar::all(150));
  const cv::Mat darker(300, 300, CV_8UC3, cv::Scalar::all(130)),
      lighter(300, 300, CV_8UC3, cv::Scalar::all(170));
  EXPECT_NEAR(match.Update(face, mask, darker, kFace, kFace, Triangles(), nullptr, nullptr)[8].y, -20, 0.5);
  // A sudden change moves the offsets only part of the way.
  const float next = match.Update(face, mask, lighter, kFace, kFace, Triangles(), nullptr, nullptr)[8].y;
  EXPECT_GT(next, -20);
  EXPECT_LT(next, 0);
  EXPECT_NEAR(match.Update(newFace, mask, lighter, kFace, kFace, Triangles(), nullptr, nullptr)[8].y, 20,
              0.5);
}

TEST(BoundaryColorMatch, AFaceOffTheFrameGetsNoOffsets) {
  BoundaryColorMatch match;
  const cv::Mat mask(300, 300, CV_8UC3, cv::Scalar::all(150)), frame(300, 300, CV_8UC3, cv::Scalar::all(100));
  std::vector<Vector2> away;
  for (Vector2 p : kFace) away.push_back(p + Vector2{1000, 0});
  std::vector<Vector3> face;
  for (const Vector3& v : match.Update(face, mask, frame, kFace, away, Triangles(), nullptr, nullptr))
    EXPECT_EQ(v.y, 0);
}

}  // namespace
}  // namespace facereel
