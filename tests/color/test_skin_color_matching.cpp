// Skin-to-skin colour correction: the mask's shadowed skin keeps its hue on a dark face whose forehead
// is hidden by hair, and a small face does not posterise the mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "color/face_mask_color_corrector.h"
#include "mask/built_in_masks.h"

namespace facereel {
namespace {

using engine::Vector2;

const std::vector<Vector2> kFace(DefaultMaskPoints().begin(), DefaultMaskPoints().end());

std::vector<Vector2> Scaled(const std::vector<Vector2>& points, float s) {
  std::vector<Vector2> out;
  for (Vector2 p : points) out.push_back(p * s);
  return out;
}

// Points first..last widened by `widen` about their centre, as an integer hull.
std::vector<cv::Point> Feature(const std::vector<Vector2>& p, int first, int last, float widen = 1) {
  Vector2 centre{0, 0};
  for (int i = first; i <= last; ++i) centre = centre + p[i];
  centre = centre * (1.0f / static_cast<float>(last - first + 1));
  std::vector<cv::Point> in, hull;
  for (int i = first; i <= last; ++i) {
    const Vector2 q = centre + (p[i] - centre) * widen;
    in.emplace_back(static_cast<int>(q.x), static_cast<int>(q.y));
  }
  cv::convexHull(in, hull);
  return hull;
}

struct Palette {
  cv::Scalar skin, shadow, eye, brow, mouth, hair;
};

// A face drawn from its 68 points: skin over the jaw-to-forehead contour, a shadow round each eye,
// dark eyes and brows, lips; with `hair`, the forehead above the brows is hair. Noise of +-noise.
cv::Mat DrawFace(cv::Size size, const std::vector<Vector2>& p, const Palette& c, bool hair, int noise) {
  cv::Mat image(size, CV_8UC3, cv::Scalar(128, 128, 128));
  const Vector2 up = p[27] - p[30];
  std::vector<cv::Point> contour;
  for (int i : {0, 3, 5, 8, 11, 13, 16})
    contour.emplace_back(static_cast<int>(p[i].x), static_cast<int>(p[i].y));
  for (Vector2 q : {p[26] + up * 1.3f, p[17] + up * 1.3f})
    contour.emplace_back(static_cast<int>(q.x), static_cast<int>(q.y));
  cv::fillConvexPoly(image, contour, c.skin);
  if (hair) {
    std::vector<cv::Point> forehead{contour[7], contour[8]};
    for (int i = 17; i <= 26; ++i)
      forehead.emplace_back(static_cast<int>(p[i].x), static_cast<int>(p[i].y) + 2);
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{forehead}, c.hair);
  }
  for (auto [a, b] : {std::pair{36, 41}, std::pair{42, 47}})
    cv::fillConvexPoly(image, Feature(p, a, b, 2.4f), c.shadow);
  for (auto [a, b] : {std::pair{36, 41}, std::pair{42, 47}})
    cv::fillConvexPoly(image, Feature(p, a, b), c.eye);
  for (auto [a, b] : {std::pair{17, 21}, std::pair{22, 26}})
    cv::fillConvexPoly(image, Feature(p, a, b, 1.2f), c.brow);
  cv::fillConvexPoly(image, Feature(p, 48, 59), c.mouth);
  cv::Mat jitter(size, CV_16SC3);
  cv::RNG rng(7);
  rng.fill(jitter, cv::RNG::UNIFORM, -noise, noise + 1);
  cv::Mat out;
  cv::add(image, jitter, out, cv::noArray(), CV_8UC3);
  return out;
}

const Palette kPhoto{{205, 150, 125}, {140, 100, 82}, {50, 40, 40}, {70, 50, 40}, {170, 80, 80}, {}};
const Palette kDarkRoom{{120, 80, 62}, {100, 66, 52}, {20, 18, 18},
                        {30, 24, 20},  {100, 50, 48}, {22, 34, 26}};

cv::Vec3b Mapped(const engine::Texture& table, const cv::Scalar& colour) {
  cv::Vec3b out;
  for (int c = 0; c < 3; ++c) out[c] = table.row(0)[static_cast<int>(colour[c]) * 3 + c];
  return out;
}

double Hue(cv::Vec3b rgb) {
  cv::Mat lab;
  cv::cvtColor(cv::Mat(1, 1, CV_8UC3, &rgb), lab, cv::COLOR_RGB2Lab);
  const cv::Vec3b v = lab.at<cv::Vec3b>(0);
  return std::atan2(v[2] - 128.0, v[1] - 128.0) * 180 / CV_PI;
}

struct Tables {
  std::shared_ptr<engine::Texture> plain, skin;
};

Tables Match(const cv::Mat& photo, const cv::Mat& frame, const std::vector<Vector2>& framePoints) {
  FaceMaskColorCorrector plain, skin;
  skin.SetSkinMatching(true);
  return {plain.UpdateLUTTex(1, photo, frame, kFace, framePoints),
          skin.UpdateLUTTex(1, photo, frame, kFace, framePoints)};
}

TEST(SkinColorMatching, ShadowsRoundTheEyesKeepTheSkinsHueOnADarkFaceUnderHair) {
  const cv::Mat photo = DrawFace({300, 300}, kFace, kPhoto, false, 6);
  const std::vector<Vector2> small = Scaled(kFace, 0.5f);
  const cv::Mat frame = DrawFace({150, 150}, small, kDarkRoom, true, 4);
  const Tables t = Match(photo, frame, small);
  const cv::Vec3b plainSkin = Mapped(*t.plain, kPhoto.skin), plainShadow = Mapped(*t.plain, kPhoto.shadow);
  const cv::Vec3b skin = Mapped(*t.skin, kPhoto.skin), shadow = Mapped(*t.skin, kPhoto.shadow);
  // The face's own hair fills the dark end of its whole-contour histogram: the plain table sends the
  // mask's eye shadows there, near black and off the skin's hue (the rings).
  EXPECT_GT(std::abs(Hue(plainShadow) - Hue(plainSkin)), 20) << plainShadow << " " << plainSkin;
  // Matched skin to skin, the shadow is a darker skin of the same hue.
  EXPECT_LT(std::abs(Hue(shadow) - Hue(skin)), 10) << shadow << " " << skin;
  EXPECT_GT(shadow[0], shadow[1]);
  EXPECT_GT(shadow[1], shadow[2]);
  EXPECT_GT(shadow[0], 0.45 * skin[0]);
  EXPECT_LT(shadow[0], skin[0]);
  // The skin itself lands on the face's skin.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(skin[c], kDarkRoom.skin[c], 12) << c;
}

// Longest run of equal entries and largest step of channel c over source values [from, to].
std::pair<int, int> RunAndStep(const engine::Texture& table, int c, int from, int to) {
  int run = 1, longest = 1, step = 0;
  for (int k = from; k < to; ++k) {
    const int d = table.row(0)[(k + 1) * 3 + c] - table.row(0)[k * 3 + c];
    run = d == 0 ? run + 1 : 1;
    longest = std::max(longest, run);
    step = std::max(step, d);
  }
  return {longest, step};
}

TEST(SkinColorMatching, ASmallFlatFaceGivesASmoothTable) {
  const cv::Mat photo = DrawFace({300, 300}, kFace, kPhoto, false, 8);
  const std::vector<Vector2> tiny = Scaled(kFace, 0.15f);  // a face 20 pixels wide, of few shades
  const cv::Mat frame = DrawFace({48, 48}, tiny, kDarkRoom, false, 2);
  const Tables t = Match(photo, frame, tiny);
  for (int c = 0; c < 3; ++c) {
    const int from = static_cast<int>(kPhoto.skin[c]) - 8, to = static_cast<int>(kPhoto.skin[c]) + 8;
    const auto [plainRun, plainStep] = RunAndStep(*t.plain, c, from, to);
    const auto [skinRun, skinStep] = RunAndStep(*t.skin, c, from, to);
    // The plain table gives the mask's skin a few far-apart shades: posterised, its noise turned into
    // speckle.
    EXPECT_TRUE(plainRun > 3 || plainStep > 4) << c << ": run " << plainRun << ", step " << plainStep;
    EXPECT_LE(skinRun, 3) << c;
    EXPECT_LE(skinStep, 4) << c;
  }
}

}  // namespace
}  // namespace facereel
