// A window on a media file: the engine's readers give only its part of the file, picture and sound
// alike, and frame 0 of the window is the file's frame at the window's start.
#include "engine/media/media_window.h"

#include <gtest/gtest.h>

#include "engine/audio/audio_decoder.h"
#include "engine/media/video_decoder.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel::engine {
namespace {

namespace fs = std::filesystem;

std::vector<cv::Mat> ReadAll(const fs::path& clip) {
  VideoDecoder video;
  std::vector<cv::Mat> frames;
  EXPECT_TRUE(video.Open(clip.string(), 1));
  for (cv::Mat frame; video.Read(frame);) frames.push_back(frame.clone());
  return frames;
}

TEST(MediaWindow, TheDecoderGivesTheWindowsFramesOnlyAndCountsThem) {
  const fs::path dir = testing::ScratchDir("media_window");
  testing::ClipOptions options;
  options.frames = 20;
  options.fps = 10;
  options.motion = testing::ClipMotion::Horizontal;
  const fs::path clip = testing::MakeFaceClip(dir / "clip.avi", options);
  const std::vector<cv::Mat> whole = ReadAll(clip);
  ASSERT_EQ(whole.size(), 20u);
  const struct {
    MediaWindow window;
    size_t first, count;
  } cases[]{
      {{0.5, 1.2}, 5, 7},              // whole frames: 0.5 s is frame 5, 1.2 s frame 12
      {{1.04, std::nullopt}, 10, 10},  // to the end; a time between frames rounds to the nearest
      {{0, 0.3}, 0, 3},
      {{1.5, 9.0}, 15, 5},  // an end past the file's: the file's end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const ScopedMediaWindow window(clip.string(), c.window);
    VideoDecoder video;
    ASSERT_TRUE(video.Open(clip.string(), 1));
    EXPECT_EQ(video.FrameCount(), static_cast<long long>(c.count));
    const std::vector<cv::Mat> part = ReadAll(clip);
    ASSERT_EQ(part.size(), c.count);
    for (size_t i = 0; i < part.size(); ++i)
      EXPECT_EQ(cv::norm(part[i], whole[c.first + i], cv::NORM_INF), 0);
  }
  EXPECT_EQ(ReadAll(clip).size(), 20u) << "the window ends with its registration";
}

TEST(MediaWindow, TheSoundDecoderKeepsTheWindowsSeconds) {
  const fs::path dir = testing::ScratchDir("media_window_sound");
  const fs::path sweep = testing::MakeChirpWav(dir / "sweep.wav", 2, 200, 3000);
  const DecodedAudio whole = DecodeAudioFile(sweep.string(), 8000, 1);
  const ScopedMediaWindow window(sweep.string(), {0.5, 1.25});
  const DecodedAudio part = DecodeAudioFile(sweep.string(), 8000, 1);
  ASSERT_EQ(part.frameCount(), 6000u);
  for (size_t i = 0; i < part.samples.size(); i += 97) EXPECT_EQ(part.samples[i], whole.samples[4000 + i]);
}

}  // namespace
}  // namespace facereel::engine
