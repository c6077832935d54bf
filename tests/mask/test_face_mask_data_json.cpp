/*
 * Checks how mask records are read from JSON, one entry at a time through FaceMaskDataFromJson and
 * as a whole file through LoadFaceMaskDatas. The first is given the folder that image names are
 * resolved against, while the second uses the folder of the file it reads. Faulty input must raise
 * FaceMaskDataFormatError, and where a field is at fault the tests also match part of the message.
 */
#include "mask/face_mask_data_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "mask/built_in_masks.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

using engine::Rect;
using engine::Vector2;
using nlohmann::json;
using ::testing::HasSubstr;

class FaceMaskDataJson : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::ScratchDir("face_mask_data_json");
    // 4 x 2, red top-left as seen upright.
    cv::Mat bgr(2, 4, CV_8UC3, cv::Scalar(0, 255, 0));
    // OpenCV keeps pixels as blue, green, red, so this is red. PNG is lossless, so the exact value
    // can be checked after loading.
    bgr.at<cv::Vec3b>(0, 0) = {0, 0, 255};
    ASSERT_TRUE(cv::imwrite((folder / "mask.png").string(), bgr));
    // This file can be read but not decoded, so it reaches a different error from a missing one.
    std::ofstream(folder / "broken.png") << "not an image";
  }
  std::filesystem::path folder;
};

TEST_F(FaceMaskDataJson, ReadsEveryField) {
  json points = json::array();
  for (int i = 0; i < 68; ++i) points.push_back({i, i + 0.5});
  const auto data = FaceMaskDataFromJson({{"image", "mask.png"},
                                          {"isDynamicMode", false},
                                          {"enableColorCorrection", false},
                                          {"faceRect", {1, 2, 3.5, 4}},
                                          {"landmarkPoints", points}},
                                         folder);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->image, nullptr);
  EXPECT_EQ(data->image->width(), 4);
  EXPECT_EQ(data->image->height(), 2);
  // Rows are stored bottom first, so in a texture 2 high the top row is row 1. Its first texel is
  // red with alpha 255, although the picture was written without alpha.
  const uint8_t* topLeft = data->image->row(1);
  EXPECT_EQ(std::vector<uint8_t>(topLeft, topLeft + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_FALSE(data->isDynamicMode);
  EXPECT_FALSE(data->enableColorCorrection);
  EXPECT_EQ(data->faceRect, (Rect{1, 2, 3.5f, 4}));
  ASSERT_EQ(data->landmarkPoints->size(), 68u);
  EXPECT_EQ((*data->landmarkPoints)[67], (Vector2{67, 67.5f}));
}

TEST_F(FaceMaskDataJson, MissingFieldsKeepANewRecordsValuesAndSetNamesGiveBuiltIns) {
  const auto plain = FaceMaskDataFromJson(json::object(), folder);
  EXPECT_EQ(plain->image, nullptr);
  EXPECT_TRUE(plain->isDynamicMode);
  EXPECT_EQ(plain->faceRect, kDefaultMaskFaceRect);
  EXPECT_TRUE(std::ranges::equal(*plain->landmarkPoints, DefaultMaskPoints()));

  const auto anime = FaceMaskDataFromJson({{"faceRect", "anime"}, {"landmarkPoints", "anime"}}, folder);
  EXPECT_EQ(anime->faceRect, kAnimeMaskFaceRect);
  EXPECT_TRUE(std::ranges::equal(*anime->landmarkPoints, AnimeMaskPoints()));

  // JSON null gives no record at all, unlike the empty object above, which gives one with default
  // values.
  EXPECT_EQ(FaceMaskDataFromJson(nullptr, folder), nullptr);
}

TEST_F(FaceMaskDataJson, BadEntriesSayWhatIsWrong) {
  struct Case {
    json entry;
    const char* message;
  };
  const Case cases[] = {
      {json::array(), "must be an object or null"},
      {{{"isDynamic", true}}, "unknown field \"isDynamic\""},
      {{{"isDynamicMode", 1}}, "\"isDynamicMode\" must be true or false"},
      {{{"enableColorCorrection", "yes"}}, "\"enableColorCorrection\" must be true or false"},
      {{{"faceRect", {1, 2, 3}}}, "\"faceRect\" must be [x, y, width, height]"},
      {{{"faceRect", "cat"}}, "\"faceRect\" must be"},
      {{{"landmarkPoints", json::array({{1, 2}})}}, "must hold 68 points, not 1"},
      {{{"landmarkPoints", "cat"}}, "\"landmarkPoints\" must be a list of 68"},
      {{{"image", 5}}, "\"image\" must be the image's file name or path"},
      {{{"image", "absent.png"}}, "image file cannot be read"},
      {{{"image", "broken.png"}}, "image file cannot be decoded"},
      {{{"image", "."}}, "\"image\" must name an image file, not a folder or device"},
      {{{"image", "/dev/zero"}}, "\"image\" must name an image file, not a folder or device"},
      {{{"faceRect", {1e308, 2, 3, 4}}}, "\"faceRect\": coordinates must lie from -65536 to 65536"},
  };
  for (const auto& c : cases) {
    try {
      FaceMaskDataFromJson(c.entry, folder);
      ADD_FAILURE() << "no error for " << c.entry.dump();
    } catch (const FaceMaskDataFormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.entry.dump();
    }
  }

  json points = json::array();
  for (int i = 0; i < 68; ++i) points.push_back({i, i});
  // Finite as a double but far beyond float's range, so it must be refused as out of range.
  points[41] = {-1e308, 0};
  try {
    FaceMaskDataFromJson({{"landmarkPoints", points}}, folder);
    ADD_FAILURE() << "no error for a huge coordinate";
  } catch (const FaceMaskDataFormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr("point 41: coordinates must lie from -65536 to 65536"));
  }
  // Point 41 is still out of range, yet the message must name point 40, the earlier fault.
  points[40] = {1, "x"};
  EXPECT_THROW(
      {
        try {
          FaceMaskDataFromJson({{"landmarkPoints", points}}, folder);
        } catch (const FaceMaskDataFormatError& e) {
          EXPECT_THAT(e.what(), HasSubstr("point 40 must be [x, y]"));
          // EXPECT_THROW sees only the exception's type, so the text is matched here and the
          // exception passed on; without the rethrow the outer check would find nothing thrown.
          throw;
        }
      },
      FaceMaskDataFormatError);
}

TEST_F(FaceMaskDataJson, FileOfRecordsResolvesImagesBesideIt) {
  std::filesystem::create_directories(folder / "masks");
  // With the image moved, the name mask.png no longer fits the scratch folder itself, only the
  // folder holding records.json.
  std::filesystem::rename(folder / "mask.png", folder / "masks" / "mask.png");
  std::ofstream(folder / "masks" / "records.json")
      << R"([{"image": "mask.png", "isDynamicMode": false, "faceRect": "panda", "landmarkPoints": "panda"},
            null, {}])";
  const auto records = LoadFaceMaskDatas(folder / "masks" / "records.json");
  ASSERT_EQ(records.size(), 3u);
  ASSERT_NE(records[0], nullptr);
  EXPECT_NE(records[0]->image, nullptr);
  EXPECT_EQ(records[0]->faceRect, kPandaMaskFaceRect);
  // A null entry keeps its place in the result, so record indexes match positions in the file.
  EXPECT_EQ(records[1], nullptr);
  EXPECT_NE(records[2]->landmarkPoints, records[0]->landmarkPoints);

  std::ofstream(folder / "bad.json") << R"([{}, {"faceRect": [1]}])";
  EXPECT_THROW(
      {
        try {
          LoadFaceMaskDatas(folder / "bad.json");
        } catch (const FaceMaskDataFormatError& e) {
          // Records are counted from 0: the empty object is record 0 and passes, so the fault is
          // in record 1.
          EXPECT_THAT(e.what(), HasSubstr("mask record 1 field \"faceRect\""));
          throw;
        }
      },
      FaceMaskDataFormatError);
  std::ofstream(folder / "garbled.json") << "[{";
  // Broken JSON text and a missing file must raise the same type as a bad field, so a caller needs
  // one handler.
  EXPECT_THROW(LoadFaceMaskDatas(folder / "garbled.json"), FaceMaskDataFormatError);
  EXPECT_THROW(LoadFaceMaskDatas(folder / "none.json"), FaceMaskDataFormatError);
}

}  // namespace
}  // namespace facereel
