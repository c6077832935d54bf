// facereel live end to end: a clip with a face played as the camera and a tone file as the
// microphone, recorded with the default press, and the camera and microphone a user can get wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "engine/audio/audio_decoder.h"
#include "support/clips.h"
#include "support/e2e_run.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace testing::e2e;

// Runs the facereel program's live command as a separate process and judges it by its exit code,
// its output streams and the files it leaves. The fixture prepares a camera clip, a photo and a
// tone file in a folder named after the test, and both tests build their command lines from these.
// The first test decodes the finished MP4 and checks its stream facts, then its sound, then one
// picture. The second swaps one bad value at a time into a good command line and expects an error
// with an empty output folder.
constexpr double kMicrophoneHz = 523;
// One press at 1 s: the countdown starts 0.2 s later and ends the recording 15 s after that.
constexpr double kRecordedSeconds = 15.2;

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::ScratchDir(std::string("e2e_live_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    clipOptions_.frames = 45;  // shorter than the recording: the camera file loops
    camera_ = testing::MakeFaceClip(dir_ / "camera.mp4", clipOptions_);
    photo_ = testing::FacePhoto("2009_004587.jpg");
    // The 20 s of tone outlast the 15.2 s recording, so the sound check can expect the tone up to
    // the end.
    microphone_ = testing::MakeToneWav(dir_ / "microphone.wav", 20, kMicrophoneHz);
  }

  fs::path dir_, camera_, photo_, microphone_;
  testing::ClipOptions clipOptions_;
};

TEST_F(LiveTest, RecordsTheCameraWithTheFaceChangedAndTheMicrophonesSoundAtPortraitSize) {
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  const fs::path output = outDir / "live.mp4";
  // Neither size nor length is given, so the 1080x1920 and 15.2 s expected below are the command's
  // defaults.
  const Outcome run = RunFacereel({"live", "--camera", camera_.string(), "--photo", photo_.string(),
                                   "--microphone", microphone_.string(), "-o", output.string(), "-q"},
                                  dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, output.string() + "\n");
  EXPECT_THAT(FolderEntries(outDir), ::testing::ElementsAre("live.mp4"));

  const MediaFacts facts = Probe(output);
  EXPECT_EQ(facts.video.codec, "h264");
  EXPECT_EQ(facts.video.width, 1080);
  EXPECT_EQ(facts.video.height, 1920);
  EXPECT_NEAR(facts.video.frameRate, 30, 0.01);
  EXPECT_NEAR(facts.video.seconds, kRecordedSeconds, 0.1);
  EXPECT_EQ(facts.audio.codec, "aac");
  EXPECT_NEAR(facts.audio.seconds, facts.video.seconds, 0.1);

  // The sound is the microphone file's tone, at its pitch and level, from start to end.
  const engine::DecodedAudio sound = engine::DecodeAudioFile(output.string(), 48000, 1);
  // Stops here on a short track, because the loop below would check few windows or none and still
  // pass.
  ASSERT_GT(sound.seconds(), 15);
  const size_t second = 48000;
  // Measures one-second windows that start 7 s apart: at 0.1, 7.1 and 14.1 s for a 15.2 s track.
  // Starting past sample 0 also keeps the read of samples[i - 1] in range.
  for (size_t from = second / 10; from + second <= sound.samples.size(); from += 7 * second) {
    double energy = 0;
    int crossings = 0;
    for (size_t i = from; i < from + second; ++i) {
      energy += sound.samples[i] * sound.samples[i];
      if ((sound.samples[i - 1] < 0) != (sound.samples[i] < 0)) ++crossings;
    }
    // A sine with a peak of 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR(std::sqrt(energy / second), 0.5 / std::sqrt(2.0), 0.05) << "at sample " << from;
    // A tone crosses zero twice per period, so 523 Hz gives about 1046 crossings in the window,
    // and half of that is the pitch.
    EXPECT_NEAR(crossings / 2.0, kMicrophoneHz, kMicrophoneHz * 0.02) << "at sample " << from;
  }

  // Frames from the middle: the camera's picture where it was, with another face on the face.
  cv::VideoCapture video(output.string());
  ASSERT_TRUE(video.isOpened());
  cv::Mat bgr;
  // Frame 200 is about 6.7 s in at 30 fps, well after the 45-frame camera clip has started over.
  video.set(cv::CAP_PROP_POS_FRAMES, 200);
  ASSERT_TRUE(video.read(bgr));
  const cv::Rect onScreen = ScreenRectOfFrame(1080, 1920);
  cv::Mat shown, rgb;
  cv::resize(bgr(onScreen), shown, cv::Size(testing::kClipWidth, testing::kClipHeight), 0, 0, cv::INTER_AREA);
  cv::cvtColor(shown, rgb, cv::COLOR_BGR2RGB);
  const cv::Mat cameraFrame = testing::MakeFaceFrame(clipOptions_, 0);
  const int side = clipOptions_.faceHeight;
  const cv::Rect faceBox(testing::kClipWidth / 2 - side / 2, testing::kClipHeight / 2 - side / 2, side, side);
  // Two masks, one for where the picture must change and one for where it must not. With a side of
  // 100 in a 320x240 clip, the face box starts at (110, 70), the middle is 50x50 at (135, 95), and
  // the background leaves out 200x200 at (60, 20). The doubled box must fit inside the frame, or
  // taking the sub-matrix throws.
  cv::Mat middle = cv::Mat::zeros(rgb.size(), CV_8U), background(rgb.size(), CV_8U, cv::Scalar(255));
  middle(cv::Rect(faceBox.x + side / 4, faceBox.y + side / 4, side / 2, side / 2)).setTo(255);
  background(cv::Rect(faceBox.x - side / 2, faceBox.y - side / 2, side * 2, side * 2)).setTo(0);
  EXPECT_GT(MeanAbsDifference(rgb, cameraFrame, middle), 20);
  EXPECT_LT(MeanAbsDifference(rgb, cameraFrame, background), 8);
}

// The warnings on the terminal: none for a microphone the user said not to use, and one for a
// recording that a second press within the countdown's delay left running to the session's end.
TEST_F(LiveTest, TheTerminalWarnsOnceOfARecordingLeftRunningAndNotOfAMicrophoneTurnedOff) {
  const fs::path output = dir_ / "live.mp4";
  const Outcome run =
      RunFacereel({"live", "--camera", camera_.string(), "--photo", photo_.string(), "--microphone", "none",
                   "--press", "1", "--press", "1.05", "-o", output.string(), "-q"},
                  dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, ::testing::Not(HasSubstr("microphone")));
  const std::string leftRunning = "the record button left the recording running";
  const size_t first = run.err.find(leftRunning);
  ASSERT_NE(first, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(leftRunning, first + 1), std::string::npos) << run.err;
  EXPECT_TRUE(Probe(output).video.present);
}

TEST_F(LiveTest, ACameraOrMicrophoneThatIsNotThereFailsWithItsMessageAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    int exitCode;
  };
  const fs::path note = dir_ / "note.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // program runs.
  std::ofstream(note) << "not a video\n";
  const Case cases[] = {
      // The line ends there: the camera module was loaded and found no device (see test_camera_device).
      {"no such device", {"--camera", "97"}, "the camera /dev/video97 cannot be opened\n", 1},
      {"not a file", {"--camera", (dir_ / "missing.mp4").string()}, "is neither a device number nor", 2},
      {"not a video", {"--camera", note.string()}, "has no frame that can be decoded", 1},
      {"unknown microphone",
       {"--microphone", "Studio Mic 9"},
       "no microphone or audio file 'Studio Mic 9'",
       2},
      {"undecodable microphone file", {"--microphone", note.string()}, "cannot be decoded", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path outDir = dir_ / "out";
    // The cases share one output folder, so it is emptied first and a leftover can only come from
    // the current case.
    fs::remove_all(outDir);
    fs::create_directories(outDir);
    std::vector<std::string> args{"live",
                                  "--camera",
                                  camera_.string(),
                                  "--photo",
                                  photo_.string(),
                                  "-o",
                                  (outDir / "live.mp4").string(),
                                  "-q"};
    // Overrides come as option and value pairs. An option already in the command line, such as
    // --camera, gets its value replaced; --microphone is not there, so the pair is appended.
    for (size_t i = 0; i + 1 < c.args.size(); i += 2) {
      auto at = std::find(args.begin(), args.end(), c.args[i]);
      if (at != args.end())
        *(at + 1) = c.args[i + 1];
      else
        args.insert(args.end(), {c.args[i], c.args[i + 1]});
    }
    const Outcome run = RunFacereel(args, dir_);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_TRUE(FolderEntries(outDir).empty());
  }
}

}  // namespace
}  // namespace facereel
