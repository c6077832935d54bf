/*
 * Checks the colour matching that turns a mask's colours into those of the face in the frame.
 * CalculateLUT counts the selected pixels of both images and writes, per channel, a 256-entry
 * table that sends a source level to the destination level with the matching cumulative share.
 * UpdateLUTTex draws a nine-point contour around both faces, limits the count to their visible
 * parts and keeps one table for each id. Small hand-made images have tables that can be worked out
 * on paper; for photos, helpers here build the expected result from whole-image masks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "color/face_mask_color_corrector.h"
#include "color/face_mask_shader_utils.h"
#include "engine/core/errors.h"
#include "mask/built_in_masks.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

using engine::ArgumentException;
using engine::Texture;
using engine::TextureFormat;
using engine::Vector2;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Table = std::vector<uint8_t>;

// The built-in 68-point default face annotation (points in a 512 x 512-ish mask image).
const std::vector<Vector2> kDefaultLandmarks(DefaultMaskPoints().begin(), DefaultMaskPoints().end());

std::vector<Vector2> Shifted(const std::vector<Vector2>& points, Vector2 by) {
  std::vector<Vector2> out;
  for (Vector2 p : points) out.push_back(p + by);
  return out;
}

// Exposes the protected helpers and the kept masks.
class ProbeCorrector : public FaceMaskColorCorrector {
 public:
  using FaceMaskColorCorrector::dst_mask;
  using FaceMaskColorCorrector::GetFacialContourPoints;
  using FaceMaskColorCorrector::GetPointsInFrame;
  using FaceMaskColorCorrector::src_mask;
};

// The contour the corrector masks with, in whole-image coordinates, truncated as it draws it.
std::array<cv::Point, 9> ContourOf(const std::vector<Vector2>& landmarks) {
  ProbeCorrector corrector;
  std::array<cv::Point2d, 9> contour;
  corrector.GetFacialContourPoints(landmarks, contour);
  std::array<cv::Point, 9> points;
  // The cast drops the fraction, 10.7 to 10, whereas converting cv::Point2d to cv::Point directly
  // would round to 11. One pixel of difference at the edge could change the counts.
  for (int i = 0; i < 9; ++i) points[i] = {static_cast<int>(contour[i].x), static_cast<int>(contour[i].y)};
  return points;
}

// Marks the face with 255 in a mask as large as the image. fillConvexPoly clips what lies outside,
// so landmarks beyond the frame are allowed and can leave the mask all zero.
cv::Mat FullFrameMask(const cv::Mat& image, const std::vector<Vector2>& landmarks) {
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
  const auto contour = ContourOf(landmarks);
  cv::fillConvexPoly(mask, contour.data(), 9, cv::Scalar(255));
  return mask;
}

// Takes one channel out of the interleaved table: level 100 of channel 1 is byte 100 * 3 + 1 =
// 301. The table must have 256 RGB24 entries.
Table Channel(const Texture& lut, int c) {
  const auto raw = lut.GetRawTextureData();
  Table out(256);
  for (int k = 0; k < 256; ++k) out[k] = raw[k * 3 + c];
  return out;
}

Table AllBytes(const Texture& lut) {
  const auto raw = lut.GetRawTextureData();
  return Table(raw.begin(), raw.end());
}

Table Identity() {
  Table t(256);
  for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k);
  return t;
}

// A step function: table[k] = value of the last step whose start is <= k.
Table Steps(std::vector<std::pair<int, int>> steps) {
  // The starts must ascend, because a later match overwrites an earlier one. With {10, 40} and
  // {99, 80}, level 9 stays 0, level 50 gives 40 and level 200 gives 80.
  Table t(256);
  for (int k = 0; k < 256; ++k)
    for (auto [from, value] : steps)
      if (from <= k) t[k] = static_cast<uint8_t>(value);
  return t;
}

// Equal distributions: occurring values map to themselves, gaps to the largest occurring value
// below, values under the smallest occurring one to 0.
Table WorkedCase(const std::array<bool, 256>& occurs) {
  Table t(256, 0);
  int last = 0;
  for (int k = 0; k < 256; ++k) {
    if (occurs[k]) last = k;
    t[k] = static_cast<uint8_t>(last);
  }
  return t;
}

// A one-row image whose channel c of pixel i is channels[c][i].
cv::Mat Pixels(const std::array<std::vector<int>, 3>& channels, int type = CV_8UC3) {
  // Channel 0 sets the width, so the other two lists need at least as many values. A fourth
  // channel stays 0.
  const int n = static_cast<int>(channels[0].size());
  cv::Mat image(1, n, type, cv::Scalar::all(0));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) image.ptr<uint8_t>(0)[i * image.channels() + c] = channels[c][i];
  return image;
}

cv::Mat Gray(const std::vector<int>& values) {
  return Pixels({values, values, values});
}

Texture NewLUT() {
  return Texture(256, 1, TextureFormat::RGB24);
}

// imread delivers BGR, so code must be a conversion from BGR. The default size has area 0 and
// leaves the photo at its own size.
cv::Mat LoadPhoto(const std::string& name, int code, cv::Size size = {}) {
  cv::Mat bgr = cv::imread(testing::FacePhoto(name).string(), cv::IMREAD_COLOR);
  if (size.area() > 0) cv::resize(bgr, bgr, size, 0, 0, cv::INTER_AREA);
  cv::Mat out;
  cv::cvtColor(bgr, out, code);
  return out;
}

// --- Table ---------------------------------------------------------------------------------------

struct MatchCase {
  const char* name;
  std::vector<int> src, dst;
  Table expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

class CalculateLutMatch : public ::testing::TestWithParam<MatchCase> {};

// A source level maps to the first destination level whose cumulative share reaches its own. In
// MassAtZeroMapsUp three of four source pixels are 0, a share of 0.75; the destination reaches
// 0.75 at 30, so 0 becomes 30, and 255 with share 1 becomes 40. Levels absent from the source keep
// the value of the occurring level below them.
TEST_P(CalculateLutMatch, MapsSourceSharesOntoDestinationShares) {
  const MatchCase& c = GetParam();
  Texture lut = NewLUT();
  FaceMaskShaderUtils::CalculateLUT(Gray(c.src), Gray(c.dst), nullptr, nullptr, lut);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Channel(lut, ch), c.expected) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalculateLutMatch,
    ::testing::Values(
        MatchCase{
            "EqualDistributions", {10, 20, 20, 50}, {50, 20, 10, 20}, Steps({{10, 10}, {20, 20}, {50, 50}})},
        MatchCase{"ConstantOntoConstant", {100, 100, 100}, {200, 200}, Steps({{100, 200}})},
        MatchCase{"TwoLevels", {50, 50, 150, 150}, {10, 90, 10, 90}, Steps({{50, 10}, {150, 90}})},
        MatchCase{"MassAtZeroMapsUp", {0, 0, 0, 255}, {10, 20, 30, 40}, Steps({{0, 30}, {255, 40}})}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CalculateLut, MatchesChannelsIndependentlyAndIgnoresAlpha) {
  // Channel 0 equal, channel 1 shifted, channel 2 two-level; the alpha byte is noise.
  cv::Mat src = Pixels({{{10, 20, 20, 50}, {100, 100, 100, 100}, {50, 50, 150, 150}}}, CV_8UC4);
  // The alphas are 7, 67, 127 and 187. A reader that stepped three bytes per pixel instead of four
  // would count them as colour.
  for (int i = 0; i < 4; ++i) src.at<cv::Vec4b>(0, i)[3] = static_cast<uint8_t>(7 + 60 * i);
  const cv::Mat dst = Pixels({{{50, 20, 10, 20}, {200, 200, 200, 200}, {10, 90, 10, 90}}});
  Texture lut = NewLUT();
  FaceMaskShaderUtils::CalculateLUT(src, dst, nullptr, nullptr, lut);
  EXPECT_EQ(Channel(lut, 0), Steps({{10, 10}, {20, 20}, {50, 50}}));
  EXPECT_EQ(Channel(lut, 1), Steps({{100, 200}}));
  EXPECT_EQ(Channel(lut, 2), Steps({{50, 10}, {150, 90}}));
}

TEST(CalculateLut, CountsOnlyMaskedPixelsPairedInRowOrder) {
  const cv::Mat src = Gray({10, 10, 99, 99});
  const cv::Mat dst = Gray({40, 40, 80, 80});
  Texture lut = NewLUT();

  FaceMaskShaderUtils::CalculateLUT(src, dst, nullptr, nullptr, lut);
  EXPECT_EQ(Channel(lut, 0), Steps({{10, 40}, {99, 80}}));

  // A 2 x 2 mask pairs with the 1 x 4 image byte by byte in row order.
  const cv::Mat srcMask = (cv::Mat_<uint8_t>(2, 2) << 255, 1, 0, 0);
  // A mask value of 1 selects as well as 255. Only the two 10s of the source are counted, a share
  // of 1, and the whole destination reaches 1 at 80.
  FaceMaskShaderUtils::CalculateLUT(src, dst, &srcMask, nullptr, lut);
  EXPECT_EQ(Channel(lut, 0), Steps({{10, 80}}));

  const cv::Mat dstMask = (cv::Mat_<uint8_t>(1, 4) << 0, 0, 9, 9);
  FaceMaskShaderUtils::CalculateLUT(src, dst, &srcMask, &dstMask, lut);
  EXPECT_EQ(Channel(lut, 0), Steps({{10, 80}}));
  // Without a source mask 10 has share 0.5 and 99 has share 1, but the selected destination pixels
  // are both 80, so both levels land there.
  FaceMaskShaderUtils::CalculateLUT(src, dst, nullptr, &dstMask, lut);
  EXPECT_EQ(Channel(lut, 0), Steps({{10, 80}}));
}

TEST(CalculateLut, EqualDistributionsOfARealFaceFollowTheWorkedCase) {
  const cv::Mat photo = LoadPhoto("2009_004587.jpg", cv::COLOR_BGR2RGBA);
  const cv::Mat mask = FullFrameMask(photo, Shifted(kDefaultLandmarks, {0, 80}));
  std::array<std::array<bool, 256>, 3> occurs{};
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols; ++x)
      if (mask.at<uint8_t>(y, x))
        for (int c = 0; c < 3; ++c) occurs[c][photo.at<cv::Vec4b>(y, x)[c]] = true;

  Texture lut = NewLUT();
  FaceMaskShaderUtils::CalculateLUT(photo, photo.clone(), &mask, &mask, lut);
  for (int c = 0; c < 3; ++c) {
    // If level 0 occurred, no level would lie below the smallest one and that part of the rule
    // would go untested.
    ASSERT_FALSE(occurs[c][0]) << "the fixture should leave low values unused";
    EXPECT_EQ(Channel(lut, c), WorkedCase(occurs[c])) << "channel " << c;
  }
}

TEST(CalculateLut, EmptySelectionUploadsTheIdentity) {
  const cv::Mat image = Gray({10, 20, 30});
  const cv::Mat none = cv::Mat::zeros(1, 3, CV_8UC1);
  const cv::Mat empty(0, 0, CV_8UC3);
  const cv::Mat emptyMask(0, 0, CV_8UC1);
  struct Case {
    const char* name;
    const cv::Mat &src, &dst;
    const cv::Mat *srcMask, *dstMask;
  };
  // One empty side is enough for the identity. In the last row the masks have total 0 like their
  // images, so the size checks pass and the case reaches the empty count.
  const Case cases[] = {{"source mask clear", image, image, &none, nullptr},
                        {"destination mask clear", image, image, nullptr, &none},
                        {"empty regions", empty, empty, &emptyMask, &emptyMask}};
  for (const Case& c : cases) {
    Texture lut = NewLUT();
    FaceMaskShaderUtils::CalculateLUT(c.src, c.dst, c.srcMask, c.dstMask, lut);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Channel(lut, ch), Identity()) << c.name << ", channel " << ch;
  }
}

TEST(CalculateLut, RejectsBadArgumentsInOrderAndKeepsTheTable) {
  const cv::Mat image = Gray({10, 20, 30});
  const cv::Mat twoChannels(1, 3, CV_8UC2, cv::Scalar::all(1));
  const cv::Mat mask(1, 3, CV_8UC1, cv::Scalar(255));
  const cv::Mat threeChannelMask(1, 3, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat shortMask(1, 2, CV_8UC1, cv::Scalar(255));
  // Each case also carries the faults of the later checks, so the order shows.
  struct Case {
    const char* message;
    const cv::Mat &src, &dst;
    const cv::Mat *srcMask, *dstMask;
    int lutWidth = 256, lutHeight = 1;
    TextureFormat lutFormat = TextureFormat::RGB24;
  };
  // The fifth row, for instance, has short masks on both sides and a table 255 wide, yet must
  // report the source mask, the first of these to be checked. The null source mask of the sixth
  // row skips that check, so the destination's turn comes.
  const Case cases[] = {
      {"src.channels() < 3", twoChannels, twoChannels, &threeChannelMask, &threeChannelMask, 255},
      {"dst.channels() < 3", image, twoChannels, &threeChannelMask, &shortMask, 255},
      {"src_mask.channels() != 1", image, image, &threeChannelMask, &threeChannelMask, 255},
      {"dst_mask.channels() != 1", image, image, &shortMask, &threeChannelMask, 255},
      {"src.total() != src_mask.total()", image, image, &shortMask, &shortMask, 255},
      {"dst.total() != dst_mask.total()", image, image, nullptr, &shortMask, 255},
      {"Invalid LUTTex.", image, image, &mask, &mask, 255},
      {"Invalid LUTTex.", image, image, &mask, &mask, 256, 2},
      {"Invalid LUTTex.", image, image, &mask, &mask, 256, 1, TextureFormat::RGBA32},
  };
  for (const Case& c : cases) {
    Texture lut(c.lutWidth, c.lutHeight, c.lutFormat);
    // The 7s stand for earlier contents: a rejected call must leave them, so the checks have to
    // run before the first write.
    std::fill(lut.rawData().begin(), lut.rawData().end(), uint8_t{7});
    EXPECT_THAT([&] { FaceMaskShaderUtils::CalculateLUT(c.src, c.dst, c.srcMask, c.dstMask, lut); },
                ThrowsMessage<ArgumentException>(StrEq(c.message)));
    EXPECT_EQ(AllBytes(lut), Table(lut.byteSize(), 7)) << c.message;
  }
}

// --- Corrector -----------------------------------------------------------------------------------

// Paints the contour of the landmarks (grown a little, so the corrector's own rasterisation lies
// inside it) with `inside` on a background of `outside`.
cv::Mat PaintedFace(cv::Size size, int type, const std::vector<Vector2>& landmarks, int inside, int outside) {
  cv::Mat image(size, type, cv::Scalar::all(outside));
  cv::Mat face = FullFrameMask(image, landmarks);
  // An empty kernel means 3 x 3, so three passes grow the face by 3 pixels on each side.
  cv::dilate(face, face, cv::Mat(), cv::Point(-1, -1), 3);
  image.setTo(cv::Scalar::all(inside), face);
  return image;
}

struct Placement {
  const char* name;
  Vector2 shift;
};

void PrintTo(const Placement& p, std::ostream* os) {
  *os << p.name;
}

class UpdateLutPlacement : public ::testing::TestWithParam<Placement> {};

// The destination face sticks out of the frame. Only the visible part of its contour holds 200; the
// rest of the frame is brighter and the source's surroundings darker, so any pixel counted outside
// either contour changes the table.
TEST_P(UpdateLutPlacement, CountsOnlyTheVisiblePartOfTheContour) {
  const std::vector<Vector2> dstLandmarks = Shifted(kDefaultLandmarks, GetParam().shift);
  const cv::Mat src = PaintedFace({512, 512}, CV_8UC4, kDefaultLandmarks, 80, 5);
  const cv::Mat dst = PaintedFace({320, 240}, CV_8UC3, dstLandmarks, 200, 250);
  FaceMaskColorCorrector corrector;
  // Both selections hold a single level, hence one step from 80 to 200. Counting some 250s of the
  // frame would raise the entry for 80 to 250, and counting 5s of the source would give levels 5
  // to 79 a value other than 0.
  const auto lut = corrector.UpdateLUTTex(1, src, dst, kDefaultLandmarks, dstLandmarks);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Channel(*lut, c), Steps({{80, 200}})) << "channel " << c;
}

// Real pictures: the table equals the one computed over the whole images with the contours drawn in
// whole-image coordinates, so the region views, offsets and clipping change nothing.
TEST_P(UpdateLutPlacement, RealFacesMatchTheWholeImageTable) {
  const std::vector<Vector2> dstLandmarks = Shifted(kDefaultLandmarks, GetParam().shift);
  const cv::Mat src = LoadPhoto("2008_001322.jpg", cv::COLOR_BGR2RGBA);
  const cv::Mat dst = LoadPhoto("2009_004587.jpg", cv::COLOR_BGR2RGB, {320, 240});
  FaceMaskColorCorrector corrector;
  const auto lut = corrector.UpdateLUTTex(1, src, dst, kDefaultLandmarks, dstLandmarks);

  Texture expected = NewLUT();
  const cv::Mat srcMask = FullFrameMask(src, kDefaultLandmarks);
  const cv::Mat dstMask = FullFrameMask(dst, dstLandmarks);
  FaceMaskShaderUtils::CalculateLUT(src, dst, &srcMask, &dstMask, expected);
  EXPECT_EQ(AllBytes(*lut), AllBytes(expected));
  // Guards the comparison above: if both selections were empty, two identity tables would agree
  // without showing anything.
  EXPECT_NE(Channel(*lut, 0), Identity());
}

// The unshifted contour spans x 84 to 221 and y 90 to 266, in a frame of 320 x 240. Moving it up
// by 40 gives y 50 to 226, wholly inside. OutLeft spans x -66 to 71, OutRight x 234 to 371, OutTop
// y -30 to 146 and OutBottom y 140 to 316, so each crosses the edge it is named after.
INSTANTIATE_TEST_SUITE_P(Placements, UpdateLutPlacement,
                         ::testing::Values(Placement{"Inside", {0, -40}}, Placement{"OutLeft", {-150, -40}},
                                           Placement{"OutRight", {150, -40}}, Placement{"OutTop", {0, -120}},
                                           Placement{"OutBottom", {0, 50}},
                                           Placement{"OutCorner", {150, 50}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(UpdateLut, FaceOffTheFrameKeepsItsColours) {
  const cv::Mat src = PaintedFace({512, 512}, CV_8UC4, kDefaultLandmarks, 80, 5);
  const cv::Mat dst(240, 320, CV_8UC3, cv::Scalar::all(200));
  FaceMaskColorCorrector corrector;
  // These shifts put the contour at x 484 to 621, x -216 to -79 and y -210 to -34, wholly outside
  // the frame. No destination pixel is selected, which gives the identity.
  for (Vector2 shift : {Vector2{400, 0}, Vector2{-300, 0}, Vector2{0, -300}}) {
    const auto lut =
        corrector.UpdateLUTTex(1, src, dst, kDefaultLandmarks, Shifted(kDefaultLandmarks, shift));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Channel(*lut, c), Identity()) << shift.x << "," << shift.y;
  }
}

TEST(UpdateLut, ReusesMasksWhileSizesStay) {
  const cv::Mat src = PaintedFace({512, 512}, CV_8UC4, kDefaultLandmarks, 80, 5);
  const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar::all(100));
  const cv::Mat bigFrame(480, 640, CV_8UC3, cv::Scalar::all(100));
  ProbeCorrector corrector;
  corrector.UpdateLUTTex(1, src, frame, kDefaultLandmarks, kDefaultLandmarks);
  // Holding a reference keeps the first buffers alive, so a rebuilt mask could not reuse the address.
  const cv::Mat firstSrcMask = corrector.src_mask, firstDstMask = corrector.dst_mask;
  // Another id and moved landmarks, but the same image sizes: the masks belong to the corrector,
  // not to an id, so both buffers are kept.
  corrector.UpdateLUTTex(2, src, frame, kDefaultLandmarks, Shifted(kDefaultLandmarks, {30, -20}));
  EXPECT_EQ(corrector.src_mask.data, firstSrcMask.data);
  EXPECT_EQ(corrector.dst_mask.data, firstDstMask.data);

  corrector.UpdateLUTTex(1, src, bigFrame, kDefaultLandmarks, kDefaultLandmarks);
  // Only the frame grew, so the source mask keeps its buffer while the destination mask is rebuilt
  // at the new size.
  EXPECT_EQ(corrector.src_mask.data, firstSrcMask.data);
  EXPECT_EQ(corrector.dst_mask.size(), bigFrame.size());
  EXPECT_EQ(corrector.dst_mask.type(), CV_8UC1);

  corrector.Dispose();
  EXPECT_TRUE(corrector.src_mask.empty());
  EXPECT_TRUE(corrector.dst_mask.empty());
  EXPECT_EQ(corrector.GetLUTTex(1), nullptr);
  EXPECT_EQ(corrector.GetLUTTex(2), nullptr);
}

TEST(UpdateLut, PassesImageChecksThrough) {
  const cv::Mat twoChannels(240, 320, CV_8UC2, cv::Scalar::all(1));
  const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar::all(100));
  FaceMaskColorCorrector corrector;
  // Only one image is faulty in each call, and the message must be CalculateLUT's own, not that of
  // an earlier failure inside the corrector.
  EXPECT_THAT([&] { corrector.UpdateLUTTex(1, twoChannels, frame, kDefaultLandmarks, kDefaultLandmarks); },
              ThrowsMessage<ArgumentException>(StrEq("src.channels() < 3")));
  EXPECT_THAT([&] { corrector.UpdateLUTTex(1, frame, twoChannels, kDefaultLandmarks, kDefaultLandmarks); },
              ThrowsMessage<ArgumentException>(StrEq("dst.channels() < 3")));
}

TEST(LutTextures, LiveFromCreateOrUpdateUntilDeleteOrReset) {
  const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar::all(100));
  FaceMaskColorCorrector corrector;
  EXPECT_EQ(corrector.GetLUTTex(1), nullptr);

  corrector.CreateLUTTex(1);
  const auto first = corrector.GetLUTTex(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 256);
  EXPECT_EQ(first->height(), 1);
  EXPECT_EQ(first->format(), TextureFormat::RGB24);
  // Creating an id a second time keeps the existing texture, and updating it returns that same
  // texture.
  corrector.CreateLUTTex(1);
  EXPECT_EQ(corrector.GetLUTTex(1), first);
  EXPECT_EQ(corrector.UpdateLUTTex(1, frame, frame, kDefaultLandmarks, kDefaultLandmarks), first);

  // An update for an unknown id creates its texture, so calling CreateLUTTex first is optional.
  const auto created = corrector.UpdateLUTTex(7, frame, frame, kDefaultLandmarks, kDefaultLandmarks);
  ASSERT_NE(created, nullptr);
  EXPECT_NE(created, first);
  EXPECT_EQ(corrector.GetLUTTex(7), created);

  corrector.DeleteLUTTex(42);
  EXPECT_EQ(corrector.GetLUTTex(1), first);
  EXPECT_EQ(corrector.GetLUTTex(7), created);
  corrector.DeleteLUTTex(1);
  EXPECT_EQ(corrector.GetLUTTex(1), nullptr);
  EXPECT_EQ(corrector.GetLUTTex(7), created);

  corrector.CreateLUTTex(3);
  corrector.Reset();
  EXPECT_EQ(corrector.GetLUTTex(3), nullptr);
  EXPECT_EQ(corrector.GetLUTTex(7), nullptr);
}

// --- Geometry helpers ----------------------------------------------------------------------------

TEST(FacialContour, TakesJawPointsAndLiftsTheBrowEndsByTheNoseLength) {
  // The points run down one side of the jaw to the chin at (151, 266), up the other side and back
  // across the brows. fillConvexPoly needs such an order round the outline, because it joins
  // neighbours in the array.
  ProbeCorrector corrector;
  std::array<cv::Point2d, 9> contour;
  corrector.GetFacialContourPoints(kDefaultLandmarks, contour);
  // Nose length: point 27 (153, 133) - point 30 (154, 168) = (-1, -35).
  const std::array<cv::Point2d, 9> expected = {{{84, 148},
                                                {89, 206},
                                                {106, 240},
                                                {151, 266},
                                                {197, 241},
                                                {214, 209},
                                                {221, 150},
                                                {205, 91},
                                                {99, 90}}};
  EXPECT_EQ(contour, expected);
}

TEST(FacialContour, RejectsShortListsAndWrongContourSizes) {
  ProbeCorrector corrector;
  std::array<cv::Point2d, 9> nine;
  std::array<cv::Point2d, 10> ten;
  const std::vector<Vector2> eight(kDefaultLandmarks.begin(), kDefaultLandmarks.begin() + 8);
  // Holds points 0 to 29, one short of point 30, which the nose length needs.
  const std::vector<Vector2> upToBridge(kDefaultLandmarks.begin(), kDefaultLandmarks.begin() + 30);
  for (const auto* list : {&eight, &upToBridge})
    EXPECT_THAT([&] { corrector.GetFacialContourPoints(*list, nine); },
                ThrowsMessage<ArgumentException>(StrEq("Invalid landmark_points.")));
  // The output must hold exactly nine points: eight and ten are both refused.
  EXPECT_THAT([&] { corrector.GetFacialContourPoints(kDefaultLandmarks, std::span(nine).first(8)); },
              ThrowsMessage<ArgumentException>(StrEq("Invalid points.")));
  EXPECT_THAT([&] { corrector.GetFacialContourPoints(kDefaultLandmarks, ten); },
              ThrowsMessage<ArgumentException>(StrEq("Invalid points.")));
}

TEST(PointsInFrame, SubtractsTheRegionOffsetWithinTheWholeImage) {
  ProbeCorrector corrector;
  const cv::Mat whole(80, 100, CV_8UC1);
  const cv::Mat region = whole(cv::Rect(30, 20, 40, 30));
  // The offset of nested counts from the whole image: (30 + 5, 20 + 6) = (35, 26). The point
  // (40.5, 30.25) becomes (5.5, 4.25) and (-3, 100) becomes (-38, 74), so points outside the view
  // are shifted without clipping.
  const cv::Mat nested = region(cv::Rect(5, 6, 10, 10));
  const std::array<cv::Point2d, 2> points = {{{40.5, 30.25}, {-3, 100}}};
  std::array<cv::Point2d, 2> out;

  corrector.GetPointsInFrame(whole, points, out);
  EXPECT_EQ(out, points);
  corrector.GetPointsInFrame(region, points, out);
  EXPECT_EQ(out, (std::array<cv::Point2d, 2>{{{10.5, 10.25}, {-33, 80}}}));
  out = points;
  // Input and output are the same array here, so each point must be read before it is overwritten.
  corrector.GetPointsInFrame(nested, out, out);
  EXPECT_EQ(out, (std::array<cv::Point2d, 2>{{{5.5, 4.25}, {-38, 74}}}));

  EXPECT_THAT([&] { corrector.GetPointsInFrame(region, points, std::span(out).first(1)); },
              ThrowsMessage<ArgumentException>(StrEq("points.Length != dst_points.Length")));
}

}  // namespace
}  // namespace facereel
