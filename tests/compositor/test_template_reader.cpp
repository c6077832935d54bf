// The compositor's video reader: the position moves without decoding, and a retrieved frame is the
// file's own frame at that position, after moving back, forward or to the end.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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
  // Each frame is cloned because a Mat copy shares its pixels, and the next read may write into
  // the same buffer.
  for (cv::Mat frame; plain.read(frame);) expected.push_back(frame.clone());
  ASSERT_EQ(expected.size(), 8u);

  TemplateReader reader;
  ASSERT_TRUE(reader.open(clip.string(), cv::CAP_FFMPEG));
  cv::Mat frame;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.grab());
  // The position counts the frames grabbed so far, so after five grabs it is 5 and the current
  // frame has index 4.
  EXPECT_EQ(reader.get(cv::CAP_PROP_POS_FRAMES), 5);
  // Frame 4 (the last grabbed), then back to 1, forward to 6, and the last one.
  for (const int at : {5, 2, 7, 8}) {
    SCOPED_TRACE(at);
    // No grab comes between set and retrieve: position 2 alone must give the frame at index 1.
    // Retrieving must not move the position either.
    ASSERT_TRUE(reader.set(cv::CAP_PROP_POS_FRAMES, at));
    ASSERT_TRUE(reader.retrieve(frame));
    EXPECT_EQ(cv::norm(frame, expected[at - 1], cv::NORM_INF), 0);
    EXPECT_EQ(reader.get(cv::CAP_PROP_POS_FRAMES), at);
  }
  // A failed grab at the end leaves the position at 8 instead of counting on.
  EXPECT_FALSE(reader.grab()) << "past the last frame";
  EXPECT_EQ(reader.get(cv::CAP_PROP_POS_FRAMES), 8);
  // Position 0 has no frame before it to retrieve, so read is used, which advances first and gives
  // index 0.
  ASSERT_TRUE(reader.set(cv::CAP_PROP_POS_FRAMES, 0));
  ASSERT_TRUE(reader.read(frame));
  EXPECT_EQ(cv::norm(frame, expected[0], cv::NORM_INF), 0);
}

TEST(TemplateReader, AFarJumpSeeksAndGivesTheFramesOfAPlayFromTheStart) {
  const auto dir = testing::ScratchDir("template_reader_seek");
  testing::ClipOptions options;
  options.frames = 120;
  options.motion = testing::ClipMotion::Horizontal;
  options.faceHeight = 60;
  // H.264 with B-frames and a key frame every 25 frames, as cameras and editors write them.
  const auto clip = testing::ReencodeClip(testing::MakeFaceClip(dir / "pan.avi", options),
                                          {"-c:v", "libx264", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p"},
                                          dir / "pan.mp4");
  std::vector<cv::Mat> expected;
  // The reference is a plain play from start to end, so it involves no seek whose landing point
  // could be wrong.
  engine::VideoDecoder plain;
  ASSERT_TRUE(plain.Open(clip.string(), 1));
  for (cv::Mat frame; plain.Read(frame);) expected.push_back(frame.clone());
  ASSERT_EQ(expected.size(), 120u);
  TemplateReader reader;
  ASSERT_TRUE(reader.open(clip.string()));
  cv::Mat frame;
  // These are a far jump ahead, a jump back, a single step, the last frame and a far jump back.
  // Most targets lie between key frames: position 60 is index 59, which needs decoding on from the
  // key frame at 50. With B-frames stored out of display order, landing one frame off would show
  // as a pixel difference.
  for (const int at : {101, 60, 61, 120, 30}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(reader.set(cv::CAP_PROP_POS_FRAMES, at));
    ASSERT_TRUE(reader.retrieve(frame));
    EXPECT_EQ(cv::norm(frame, expected[at - 1], cv::NORM_INF), 0);
  }
}

TEST(TemplateReader, AStillPictureIsATemplateOfItselfRepeated) {
  const auto dir = testing::ScratchDir("template_reader_still");
  const cv::Mat picture = testing::MakeFaceFrame({}, 0);
  cv::Mat bgr;
  // The made frame is RGB, while imwrite takes BGR and the reader gives BGR back. PNG loses
  // nothing, so the frames can be compared exactly with this Mat.
  cv::cvtColor(picture, bgr, cv::COLOR_RGB2BGR);
  const auto path = dir / "still.png";
  ASSERT_TRUE(cv::imwrite(path.string(), bgr));
  TemplateReader reader;
  ASSERT_TRUE(reader.open(path.string()));
  EXPECT_TRUE(reader.still());
  EXPECT_EQ(reader.get(cv::CAP_PROP_FRAME_COUNT), kStillFrames);
  EXPECT_EQ(reader.get(cv::CAP_PROP_FRAME_WIDTH), picture.cols);
  cv::Mat frame;
  int frames = 0;
  // The loop relies on the still running out: read has to return false after kStillFrames frames,
  // and every one before that must be the same picture.
  while (reader.read(frame)) {
    ++frames;
    EXPECT_EQ(cv::norm(frame, bgr, cv::NORM_INF), 0);
  }
  EXPECT_EQ(frames, kStillFrames);
}

}  // namespace
}  // namespace facereel
