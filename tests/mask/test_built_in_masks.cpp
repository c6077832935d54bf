/*
 * Checks the built-in face rectangles and 68-point landmark lists, both as a new record starts
 * with them and as the panda and anime creators hand them out. One parameterised test body serves
 * both creators, with the expected numbers held in a table. Lists are reached through pointers, so
 * the tests compare pointers and contents separately: equal points must still lie in separate
 * lists.
 */
#include "mask/built_in_masks.h"

#include <gtest/gtest.h>

#include "mask/face_mask_data.h"

namespace facereel {
namespace {

using engine::Rect;
using engine::Vector2;

TEST(FaceMaskData, NewRecordHasTheDefaultSetInAListOfItsOwn) {
  const FaceMaskData a, b;
  EXPECT_EQ(a.image, nullptr);
  EXPECT_TRUE(a.isDynamicMode);
  EXPECT_TRUE(a.enableColorCorrection);
  EXPECT_EQ(a.faceRect, (Rect{78, 95, 151, 150}));
  ASSERT_NE(a.landmarkPoints, nullptr);
  ASSERT_EQ(a.landmarkPoints->size(), 68u);
  EXPECT_EQ(a.landmarkPoints->front(), (Vector2{84, 148}));
  EXPECT_EQ(a.landmarkPoints->back(), (Vector2{144, 218}));

  // Comparing the pointers shows two lists; comparing what they point at shows equal points. Const
  // on the records stops at the pointer, so b's list can still be written.
  EXPECT_NE(a.landmarkPoints, b.landmarkPoints);
  EXPECT_EQ(*a.landmarkPoints, *b.landmarkPoints);
  (*b.landmarkPoints)[0] = {0, 0};
  EXPECT_EQ(a.landmarkPoints->front(), (Vector2{84, 148}));
}

struct SetCase {
  const char* name;
  void (*create)(Rect&, LandmarkPointsPtr&);
  Rect rect;
  // Spot points: 0, 8 (chin), 30 (nose tip), 67.
  Vector2 p0, p8, p30, p67;
};

class BuiltInSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(BuiltInSets, GiveTheirRectangleAndANewListOnEveryCall) {
  const SetCase& c = GetParam();
  Rect rect;
  LandmarkPointsPtr first, second;
  c.create(rect, first);
  EXPECT_EQ(rect, c.rect);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->size(), 68u);
  EXPECT_EQ((*first)[0], c.p0);
  EXPECT_EQ((*first)[8], c.p8);
  EXPECT_EQ((*first)[30], c.p30);
  EXPECT_EQ((*first)[67], c.p67);

  // A list shared between calls would pass the checks above, but the write to second would then
  // show up in first.
  c.create(rect, second);
  EXPECT_NE(first, second);
  (*second)[8] = {-1, -1};
  EXPECT_EQ((*first)[8], c.p8);
}

INSTANTIATE_TEST_SUITE_P(
    PandaAndAnime, BuiltInSets,
    ::testing::Values(
        SetCase{
            "panda", CreatePandaMaskData, {17, 64, 261, 205}, {31, 136}, {143, 263}, {144, 192}, {130, 237}},
        SetCase{
            "anime", CreateAnimeMaskData, {56, 85, 190, 196}, {62, 179}, {142, 268}, {148, 212}, {139, 253}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SetFaceMaskData, StoresTheVeryListPassedIn) {
  FaceMaskData data;
  Rect rect;
  LandmarkPointsPtr points;
  CreatePandaMaskData(rect, points);
  SetFaceMaskData(data, rect, points);
  EXPECT_EQ(data.faceRect, (Rect{17, 64, 261, 205}));
  // This compares pointers, so a copy holding equal points would fail.
  EXPECT_EQ(data.landmarkPoints, points);
}

TEST(BuiltInSets, DefaultSetIsWhatRecordsStartWith) {
  const FaceMaskData data;
  EXPECT_EQ(data.faceRect, kDefaultMaskFaceRect);
  EXPECT_TRUE(std::ranges::equal(*data.landmarkPoints, DefaultMaskPoints()));
  EXPECT_EQ(DefaultMaskPoints()[30], (Vector2{154, 168}));
}

}  // namespace
}  // namespace facereel
