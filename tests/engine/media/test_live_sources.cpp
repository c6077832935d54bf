// The live sources: a video file played as a camera, and the microphone's clip written in step with
// the clock from a file or from a device that falls behind.
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/videoio.hpp>

#include "engine/audio/audio_source.h"
#include "engine/media/web_cam.h"
#include "engine/scene/engine.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel::engine {
namespace {
namespace fs = std::filesystem;

TEST(WebCamFile, OnAFixedStepClockGivesOneFileFramePerReadAndStartsAgainAfterTheLast) {
  const fs::path clip = testing::ScratchDir("webcam_file") / "levels.avi";
  {
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(64, 48));
    for (int level : {20, 80, 140, 200}) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(level)));
  }
  auto camera = OpenWebCamFile(clip.string());
  EXPECT_EQ(camera->name(), "levels.avi");
  Clock clock(ClockMode::FixedStep, 30);
  std::vector<int> levels;
  cv::Mat frame;
  for (int i = 0; i < 10; ++i) {
    clock.Tick();
    ASSERT_TRUE(camera->Read(clock, frame));
    levels.push_back(static_cast<int>(std::lround(cv::mean(frame)[0] / 60.0)));
  }
  // 20, 80, 140, 200 in steps of 60: 0, 1, 2, 3.
  EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));

  const fs::path note = clip.parent_path() / "note.txt";
  std::ofstream(note) << "not a video";
  EXPECT_THROW(OpenWebCamFile(note.string()), std::runtime_error);
}

// Zero crossings per second / 2 over one second of mono samples from `from`.
double Pitch(const std::vector<float>& samples, size_t from, int rate) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + rate; ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  return crossings / 2.0;
}

// A source that plays the microphone's clip from the frame the microphone starts hears the file from
// its start, and after the clip's 10 s wrap the file's later sound, not the first lap again.
TEST(Microphone, ASourcePlayingTheClipHearsTheFileInStepWithTheClock) {
  const fs::path chirp =
      testing::MakeChirpWav(testing::ScratchDir("microphone_file") / "chirp.wav", 14, 200, 900);
  Engine engine;
  auto& source = engine.world().CreateObject("mic")->AddComponent<AudioSource>();
  std::vector<float> heard;  // left channel at 48 kHz
  source.AddTap(
      [&](std::span<const float> s, int channels, int) {
        for (size_t i = 0; i < s.size(); i += channels) heard.push_back(s[i]);
      },
      true);
  engine.microphone().SetBackingFile(chirp.string());
  engine.RunFrames(5);
  heard.clear();
  source.clip = engine.microphone().Start("", true, 10, 44100);
  ASSERT_NE(source.clip, nullptr);
  source.loop = true;
  source.Play();
  engine.RunFrames(13 * 30);
  EXPECT_EQ(engine.microphone().GetPosition(""), (13 * 44100) % (10 * 44100));
  ASSERT_GE(heard.size(), 13u * 48000);
  // The chirp rises 50 Hz a second: a second from t sits at 200 + 50 (t + 0.5) Hz.
  for (int t : {1, 6, 11})
    EXPECT_NEAR(Pitch(heard, t * 48000, 48000), 200 + 50 * (t + 0.5), 4) << "at " << t << " s";
}

// A device that delivers less than the clock asks for leaves silence in the clip.
TEST(Microphone, ADeviceThatFallsBehindLeavesSilenceNotAnOlderLap) {
  class Starved final : public MicrophoneDevice {
   public:
    std::string name() const override { return "starved"; }
    void GetCaps(int& minFreq, int& maxFreq) const override { minFreq = maxFreq = 0; }
    void Start(int) override {}
    size_t Read(std::span<float> out) override {
      const size_t n = reads_++ < 25 ? out.size() : 0;
      std::fill_n(out.begin(), n, 0.25f);
      return n;
    }
    void Stop() override {}

   private:
    int reads_ = 0;
  };
  Engine engine;
  engine.microphone().SetDevice(std::make_unique<Starved>());
  EXPECT_EQ(engine.microphone().devices(), std::vector<std::string>{"starved"});
  auto clip = engine.microphone().Start("", true, 1, 3000);
  // 44 frames of 100 samples after the first: the device delivers for 25 of them, then nothing.
  engine.RunFrames(45);
  EXPECT_EQ(engine.microphone().GetPosition(""), 4400 - 3000);
  const auto& ring = clip->samples();
  EXPECT_EQ(ring[2000], 0.25f);  // the first lap's sound where the second has not come yet
  EXPECT_EQ(ring[2800], 0.0f);   // never delivered
  EXPECT_EQ(ring[50], 0.0f);     // the second lap wrote silence over the first lap's sound
}

}  // namespace
}  // namespace facereel::engine
