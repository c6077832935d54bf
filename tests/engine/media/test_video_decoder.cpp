#include "engine/media/video_decoder.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel::engine {
namespace {

namespace fs = std::filesystem;

struct DecoderCase {
  const char* name;
  // Made from the Motion-JPEG face clip; empty options: the face clip itself.
  std::vector<std::string> options;
};

// Every frame, its size and the stream's facts are what OpenCV's FFmpeg reader gives, bit for bit, for
// H.264 (of a size that is no multiple of 16, so the decoder's coded size is larger), Motion-JPEG,
// MPEG-4, and display rotations of a quarter turn either way and a half turn; with one decoding thread
// and with several. The frames in R, G, B (RetrieveRgb) are the same with their channels reordered.
TEST(VideoDecoder, GivesTheFramesAndFactsOfOpenCvsReader) {
  const fs::path dir = testing::ScratchDir("video_decoder");
  testing::ClipOptions clip;
  clip.frames = 12;
  clip.motion = testing::ClipMotion::Horizontal;
  const fs::path avi = testing::MakeFaceClip(dir / "face.avi", clip);
  const DecoderCase cases[] = {
      {"mjpeg", {}},
      {"h264_odd_size", {"-vf", "crop=318:238:1:1", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2"}},
      {"mpeg4", {"-c:v", "mpeg4"}},
      {"rotated_90", {"-c:v", "libx264", "-metadata:s:v:0", "rotate=90"}},
      {"rotated_270", {"-c:v", "libx264", "-metadata:s:v:0", "rotate=270"}},
      {"rotated_180", {"-c:v", "libx264", "-metadata:s:v:0", "rotate=180"}},
  };
  for (const DecoderCase& c : cases) {
    const fs::path path =
        c.options.empty() ? avi : testing::ReencodeClip(avi, c.options, dir / (std::string(c.name) + ".mp4"));
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      cv::VideoCapture reference(path.string(), cv::CAP_FFMPEG);
      ASSERT_TRUE(reference.isOpened());
      VideoDecoder decoder, rgbDecoder;
      ASSERT_TRUE(decoder.Open(path.string(), threads));
      ASSERT_TRUE(rgbDecoder.Open(path.string(), threads));
      EXPECT_EQ(decoder.Width(), reference.get(cv::CAP_PROP_FRAME_WIDTH));
      EXPECT_EQ(decoder.Height(), reference.get(cv::CAP_PROP_FRAME_HEIGHT));
      EXPECT_EQ(decoder.Fps(), reference.get(cv::CAP_PROP_FPS));
      EXPECT_EQ(decoder.FrameCount(), reference.get(cv::CAP_PROP_FRAME_COUNT));
      EXPECT_EQ(decoder.TimeBase(), reference.get(cv::CAP_PROP_POS_AVI_RATIO));
      cv::Mat expected, got, rgb, expectedRgb;
      int frames = 0;
      while (reference.read(expected)) {
        ASSERT_TRUE(decoder.Read(got)) << "frame " << frames;
        ASSERT_EQ(got.size(), expected.size()) << "frame " << frames;
        ASSERT_EQ(got.type(), CV_8UC3);
        ASSERT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << "frame " << frames;
        ASSERT_TRUE(rgbDecoder.Grab() && rgbDecoder.RetrieveRgb(rgb)) << "frame " << frames;
        cv::cvtColor(expected, expectedRgb, cv::COLOR_BGR2RGB);
        ASSERT_EQ(rgb.size(), expected.size()) << "frame " << frames;
        ASSERT_EQ(cv::norm(rgb, expectedRgb, cv::NORM_INF), 0) << "frame " << frames << " in R, G, B";
        ++frames;
      }
      EXPECT_EQ(frames, clip.frames);
      EXPECT_FALSE(decoder.Read(got)) << "a frame past the end";
    }
  }
}

// Frames fitted to a smaller size come out at that size, turned as the stream says, and show what
// the frame at its own size shows scaled down by area; the stream's facts stay its own.
TEST(VideoDecoder, FitsLargeFramesWhileConverting) {
  const fs::path dir = testing::ScratchDir("video_decoder_fit");
  testing::ClipOptions clip;
  clip.frames = 3;
  clip.width = 640;
  clip.height = 480;
  const fs::path avi = testing::MakeFaceClip(dir / "face.avi", clip);
  const fs::path turned =
      testing::ReencodeClip(avi, {"-c:v", "libx264", "-metadata:s:v:0", "rotate=90"}, dir / "turned.mp4");
  for (const auto& [file, fit] :
       {std::pair{avi, cv::Size(320, 240)}, std::pair{turned, cv::Size(240, 320)}}) {
    SCOPED_TRACE(file.string());
    VideoDecoder whole, fitted;
    ASSERT_TRUE(whole.Open(file.string(), 1));
    fitted.FitFrames(fit);
    ASSERT_TRUE(fitted.Open(file.string(), 1));
    VideoDecoder fittedRgb;
    fittedRgb.FitFrames(fit);
    ASSERT_TRUE(fittedRgb.Open(file.string(), 1));
    cv::Mat big, small, expected, smallRgb, swapped;
    ASSERT_TRUE(whole.Read(big));
    ASSERT_TRUE(fitted.Read(small));
    ASSERT_TRUE(fittedRgb.Grab() && fittedRgb.RetrieveRgb(smallRgb));
    cv::cvtColor(small, swapped, cv::COLOR_BGR2RGB);
    EXPECT_EQ(cv::norm(smallRgb, swapped, cv::NORM_INF), 0) << "fitted in R, G, B";
    EXPECT_EQ(fitted.Width(), whole.Width());
    EXPECT_EQ(small.size(), fit);
    cv::resize(big, expected, fit, 0, 0, cv::INTER_AREA);
    EXPECT_LT(cv::norm(small, expected, cv::NORM_L1) / static_cast<double>(small.total() * 3), 3.0);
  }
}

TEST(VideoDecoder, RefusesWhatIsNoVideo) {
  const fs::path dir = testing::ScratchDir("video_decoder_refuses");
  const fs::path tone = testing::MakeToneWav(dir / "tone.wav", 0.5);
  const fs::path text = dir / "text.mp4";
  std::FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("not a video", f);
  std::fclose(f);
  for (const fs::path& path : {dir / "missing.mp4", tone, text}) {
    SCOPED_TRACE(path.string());
    VideoDecoder decoder;
    EXPECT_FALSE(decoder.Open(path.string(), 1));
    EXPECT_FALSE(decoder.IsOpen());
    cv::Mat frame;
    EXPECT_FALSE(decoder.Read(frame));
    EXPECT_EQ(decoder.FrameCount(), 0);
  }
}

}  // namespace
}  // namespace facereel::engine
