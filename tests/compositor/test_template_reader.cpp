// The compositor's video reader: the position moves without decoding, and a retrieved frame is the
// file's own frame at that position, after moving back, forward or to the end.
#include <gtest/gtest.h>

#include "compositor/template_reader.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

TEST(TemplateReader, KeepsThePositionAndRetrievesTheFilesFrameThere) {
  testing::ClipOptions options;
  options.frames = 8;
  options.motion = testing::ClipMotion::Horizontal;
  const auto clip = testing::MakeFaceClip(testing::ScratchDir("template_reader") / "pan.avi", options);
  std::vector<cv::Mat> expected;
  cv::VideoCapture plain(clip.string(), cv::CAP_FFMPEG);
  for (cv::Mat frame; plain.read(frame);) expected.push_back(frame.clone());
  ASSERT_EQ(expected.size(), 8u);

  TemplateReader reader;
  ASSERT_TRUE(reader.open(clip.string(), cv::CAP_FFMPEG));
  cv::Mat frame;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.grab());
  EXPECT_EQ(reader.get(cv::CAP_PROP_POS_FRAMES), 5);
  // Frame 4 (the last grabbed), then back to 1, forward to 6, and the last one.
  for (const int at : {5, 2, 7, 8}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(reader.set(cv::CAP_PROP_POS_FRAMES, at));
    ASSERT_TRUE(reader.retrieve(frame));
    EXPECT_EQ(cv::norm(frame, expected[at - 1], cv::NORM_INF), 0);
    EXPECT_EQ(reader.get(cv::CAP_PROP_POS_FRAMES), at);
  }
  EXPECT_FALSE(reader.grab()) << "past the last frame";
  EXPECT_EQ(reader.get(cv::CAP_PROP_POS_FRAMES), 8);
  ASSERT_TRUE(reader.set(cv::CAP_PROP_POS_FRAMES, 0));
  ASSERT_TRUE(reader.read(frame));
  EXPECT_EQ(cv::norm(frame, expected[0], cv::NORM_INF), 0);
}

}  // namespace
}  // namespace facereel
