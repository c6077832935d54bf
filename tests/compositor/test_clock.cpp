// The playback clock, the delayed start of audio and recording, and the play and back handlers, on
// hosted sessions. The engine runs at a fixed step of 30 frames a second, so one session second is 30
// frames and every clock tick lands on a known frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "compositor/compositor_probe.h"
#include "support/clips.h"
#include "support/fixtures.h"
#include "support/session_fixture.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using engine::RuntimePlatform;
using testing::SessionFixture;
using testing::SessionFixtureOptions;
using testing::StartParameters;

constexpr long long kSecond = 30;  // frames
constexpr const char* kRecordTick = "Visibleplaybuttonrecordstarttime :::";
constexpr const char* kPreviewTick = "videostarttime :::";
// Logged by mask preparation once it has started the clock and the delayed start.
constexpr const char* kPrepared = "loading called ";

struct Line {
  long long frame;
  std::string text;
};

// A hosted session stepped one frame at a time; every log line is kept with the frame it came in.
class ClockSession {
 public:
  // Makes the session's inputs in a folder of its own, as test processes run side by side: a short
  // static clip (the video ends long before most sessions do, which keeps the frames cheap), a photo of
  // another person and a tone longer than any session here.
  explicit ClockSession(const std::string& name) {
    const fs::path dir = testing::ScratchDir(name);
    testing::ClipOptions options;
    options.frames = 15;
    clip = testing::MakeFaceClip(dir / "clip.avi", options);
    photo = testing::FacePhoto("2009_004587.jpg");
    tone = testing::MakeToneWav(dir / "tone.wav", 6);
    outputDirectory = dir / "out";
    fs::create_directories(outputDirectory);
  }

  // Starts the hosted scene; the host answers its splash call with `messages`.
  void Start(std::vector<HostMessage> messages, nlohmann::json settings = nlohmann::json::object(),
             bool screenShown = true) {
    SessionFixtureOptions options;
    options.screenShown = screenShown;
    options.messages = std::move(messages);
    options.outputDirectory = outputDirectory.string();
    options.settings = std::move(settings);
    fixture = std::make_unique<SessionFixture>(options);
    Collect();
  }

  std::string RecordedStart(int length) const {
    return StartParameters(clip.string(), photo.string(), length, tone.string(), "0", 180, 320);
  }
  HostMessage Recorded(int length) const {
    return {"VideoCaptureVizorel", "fromandroidmain", RecordedStart(length)};
  }
  HostMessage Preview() const { return {"VideoCaptureVizorel", "fromandroidwithoutpath", clip.string()}; }

  VideoCaptureVizorel& compositor() { return fixture->compositor(); }
  ReplayCam& replayCam() { return fixture->replayCam(); }
  HeadlessHost& host() { return *fixture->host; }
  long long frame() { return fixture->engine.clock().frameCount(); }

  void Step(long long frames = 1) {
    for (long long i = 0; i < frames; ++i) {
      fixture->engine.Step();
      Collect();
    }
  }
  // Steps until the condition holds; false when it did not within maxFrames.
  bool StepUntil(const std::function<bool()>& condition, long long maxFrames) {
    for (long long i = 0; i < maxFrames; ++i) {
      if (condition()) return true;
      Step();
    }
    return condition();
  }
  bool StepUntilLogged(const std::string& text, long long maxFrames) {
    return StepUntil([&] { return !FramesOf(text).empty(); }, maxFrames);
  }
  // Steps until mask preparation has run `count` times. The audio track loads on a worker thread
  // and idle frames are far quicker than that, so the wait is paced in wall-clock time; what the
  // tests check is counted from the preparation's frame, never from the load.
  bool WaitForPreparation(size_t count = 1) {
    for (int i = 0; i < 10000 && FramesOf(kPrepared).size() < count; ++i) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return FramesOf(kPrepared).size() >= count;
  }
  // Frames of the lines equal to text.
  std::vector<long long> FramesOf(const std::string& text) const {
    std::vector<long long> frames;
    for (const Line& l : lines)
      if (l.text == text) frames.push_back(l.frame);
    return frames;
  }
  // Lines that start with prefix, in order.
  std::vector<Line> Starting(const std::string& prefix) const {
    std::vector<Line> found;
    for (const Line& l : lines)
      if (l.text.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }

  fs::path clip, photo, tone, outputDirectory;
  std::unique_ptr<SessionFixture> fixture;
  std::vector<Line> lines;

 private:
  void Collect() {
    for (auto& text : fixture->log.texts()) lines.push_back({frame(), std::move(text)});
    fixture->log.Clear();
  }
};

bool Shown(const engine::SceneObjectHandle& object) {
  auto o = object.lock();
  return o && o->activeSelf();
}

std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

int CountFrames(const std::string& path) {
  cv::VideoCapture video(path);
  int frames = 0;
  for (cv::Mat image; video.read(image);) ++frames;
  return frames;
}

// Ticks of one chain: the counter values it logged and the frames they came in.
std::vector<std::pair<long long, std::string>> Ticks(const ClockSession& s, const char* label) {
  std::vector<std::pair<long long, std::string>> ticks;
  for (const Line& l : s.Starting(label))
    ticks.emplace_back(l.frame, l.text.substr(std::string(label).size()));
  return ticks;
}

class RecordedLength : public ::testing::TestWithParam<int> {};

// The clock ticks once a second from mask preparation; the recorder starts with the first tick and is
// stopped by the tick that brings the counter to the length, so the file spans length - 1 seconds.
TEST_P(RecordedLength, StopsTheRecorderAtTheTickThatReachesTheLength) {
  const int length = GetParam();
  ClockSession s("clock_length_" + std::to_string(length));
  s.Start({s.Recorded(length)});
  ASSERT_TRUE(s.WaitForPreparation());
  const long long prepared = s.FramesOf(kPrepared).front();
  ASSERT_TRUE(s.StepUntil([&] { return s.host().playedVideo().has_value(); }, (length + 3) * kSecond));
  s.Step(2 * kSecond);  // nothing ticks after the end

  std::vector<std::pair<long long, std::string>> expected;
  for (int k = 1; k <= length; ++k) expected.emplace_back(prepared + k * kSecond, std::to_string(k));
  EXPECT_EQ(Ticks(s, kRecordTick), expected);
  EXPECT_TRUE(s.Starting(kPreviewTick).empty());
  EXPECT_THAT(s.FramesOf("MYTest_in only start"), ::testing::ElementsAre(prepared + kSecond));
  EXPECT_THAT(s.FramesOf("PlayAudioFileif"), ::testing::ElementsAre(prepared + kSecond));
  EXPECT_THAT(s.FramesOf("stop"), ::testing::ElementsAre(prepared + length * kSecond));
  EXPECT_EQ(s.FramesOf("StopRecrording").size(), static_cast<size_t>(length));
  EXPECT_TRUE(s.FramesOf("pause").empty());

  EXPECT_FALSE(s.replayCam().startply);
  EXPECT_EQ(s.replayCam().videoRecordernew, nullptr);
  EXPECT_FALSE(s.compositor().source->isPlaying());
  EXPECT_EQ(s.compositor().videostarttime, length);
  EXPECT_EQ(s.host().playedVideo(), s.host().announcedPath());
  EXPECT_EQ(Files(s.outputDirectory), std::vector<std::string>{fs::path(*s.host().playedVideo()).filename()});
  EXPECT_NEAR(CountFrames(*s.host().playedVideo()), (length - 1) * kSecond, 2);
}

INSTANTIATE_TEST_SUITE_P(PlaybackClock, RecordedLength, ::testing::Values(2, 11));

// A recorded session shows its template from the first frame a second after the preparation. On a
// screen nobody sees (a render to a file) the template waits at its first frame until then, composed
// once; on a shown screen it plays through that second. Both record from the first frame on.
TEST(PlaybackClock, AnUnseenSessionHoldsItsFirstFrameUntilTheRecordingStarts) {
  struct Case {
    bool screenShown;
    double positionBeforeRecording;  // the template frame to be read next
  };
  for (const Case c : {Case{false, 1}, Case{true, 15}}) {
    SCOPED_TRACE(c.screenShown ? "shown" : "unseen");
    ClockSession s(std::string("clock_hold_") + (c.screenShown ? "shown" : "unseen"));
    s.Start({s.Recorded(3)}, nlohmann::json::object(), c.screenShown);
    ASSERT_TRUE(s.WaitForPreparation());
    const long long recordingStarts = s.FramesOf(kPrepared).front() + kSecond;
    const TemplateReader* capture = CompositorProbe(s.compositor()).capture();
    ASSERT_NE(capture, nullptr);
    s.Step(recordingStarts - 1 - s.frame());
    EXPECT_EQ(capture->get(cv::CAP_PROP_POS_FRAMES), c.positionBeforeRecording);
    EXPECT_EQ(s.replayCam().videoRecordernew, nullptr);
    s.Step(3);
    EXPECT_NE(s.replayCam().videoRecordernew, nullptr);
    EXPECT_EQ(capture->get(cv::CAP_PROP_POS_FRAMES), 3);
  }
}

// Each chain adds one to the shared counter per second, so two chains end a session in half its
// length; every run that finds the counter at or past the length ends its chain.
TEST(PlaybackClock, TwoChainsAdvanceTheCounterByTwoASecond) {
  ClockSession s("clock_two_chains");
  s.Start({});  // hosted, no session: only the chains run
  auto& c = s.compositor();
  c.videolenth = "6";
  c.videostarttime = 0;
  const long long start = s.frame();
  c.StartRoutine(c.Visibleplaybutton(c.videolenth));
  s.Step(kSecond / 2);
  c.StartRoutine(c.Visibleplaybutton(c.videolenth));
  s.Step(5 * kSecond);

  const std::vector<std::pair<long long, std::string>> expected{
      {start + 30, "1"}, {start + 45, "2"},  {start + 60, "3"}, {start + 75, "4"},
      {start + 90, "5"}, {start + 105, "6"}, {start + 120, "7"}};
  EXPECT_EQ(Ticks(s, kPreviewTick), expected);
  EXPECT_THAT(s.FramesOf("pause"), ::testing::ElementsAre(start + 105, start + 120));
  EXPECT_EQ(c.videostarttime, 7);
}

// A recording request during a preview: the preview tick already waiting still comes, starts no
// further run, and the recording session's own chain runs the full length.
TEST(PlaybackClock, ARecordingRequestedWhileAPreviewRunsTakesTheClockOver) {
  ClockSession s("clock_preview_then_record");
  s.Start({s.Preview()}, {{"VideoCaptureVizorel", {{"videolenth", "5"}}}});
  ASSERT_TRUE(s.WaitForPreparation());
  const long long preview = s.FramesOf(kPrepared).front();
  s.Step(preview + 3 * kSecond - 1 - s.frame());
  // The request comes in the last frame before the preview's third tick, so that tick is resumed
  // before the audio track can have loaded.
  s.compositor().fromandroidmain(s.RecordedStart(3));
  ASSERT_TRUE(s.WaitForPreparation(2));
  const long long recorded = s.FramesOf(kPrepared).back();
  ASSERT_TRUE(s.StepUntil([&] { return s.host().playedVideo().has_value(); }, 5 * kSecond));
  s.Step(2 * kSecond);

  // The start message set the counter back to 0 before the preview's last tick.
  const std::vector<std::pair<long long, std::string>> previewTicks{
      {preview + 30, "1"}, {preview + 60, "2"}, {preview + 90, "1"}};
  EXPECT_EQ(Ticks(s, kPreviewTick), previewTicks);
  ASSERT_GE(recorded, preview + 90);
  const std::vector<std::pair<long long, std::string>> recordTicks{
      {recorded + 30, "1"}, {recorded + 60, "2"}, {recorded + 90, "3"}};
  EXPECT_EQ(Ticks(s, kRecordTick), recordTicks);
  EXPECT_THAT(s.FramesOf("stop"), ::testing::ElementsAre(recorded + 90));
  EXPECT_EQ(s.host().playedVideo(), s.host().announcedPath());
  EXPECT_NEAR(CountFrames(*s.host().playedVideo()), 2 * kSecond, 2);
  // The preview's recorder, replaced by the new start, is neither handed to the host nor kept.
  ASSERT_EQ(s.Starting("Saved recording to: ").size(), 1u);
  EXPECT_EQ(s.Starting("Saved recording to: ")[0].text, "Saved recording to: " + *s.host().playedVideo());
  EXPECT_EQ(Files(s.outputDirectory),
            std::vector<std::string>{fs::path(*s.host().playedVideo()).filename().string()});
}

// Back resets the counter and silences the audio, but the recording and its clock go on: the
// recorder stops when the counter reaches the length again.
TEST(PlaybackClock, BackDuringARecordingRestartsTheCountAndKeepsTheRecorder) {
  ClockSession s("clock_back");
  s.Start({s.Recorded(3)});
  ASSERT_TRUE(s.WaitForPreparation());
  const long long prepared = s.FramesOf(kPrepared).front();
  s.Step(prepared + 2 * kSecond - s.frame());
  auto& c = s.compositor();
  ASSERT_EQ(c.videostarttime, 2);
  ASSERT_TRUE(c.source->isPlaying());

  s.fixture->engine.input().PressKey(engine::KeyCode::Escape);
  s.Step();
  EXPECT_EQ(c.videostarttime, 0);
  EXPECT_FALSE(c.source->isPlaying());
  EXPECT_EQ(c.source->clip, nullptr);
  EXPECT_THAT(s.FramesOf("pause"), ::testing::ElementsAre(prepared + 2 * kSecond + 1));
  EXPECT_TRUE(Shown(c.loading));
  EXPECT_TRUE(s.host().wentBack());
  EXPECT_TRUE(s.replayCam().startply);
  EXPECT_NE(s.replayCam().videoRecordernew, nullptr);

  ASSERT_TRUE(s.StepUntil([&] { return s.host().playedVideo().has_value(); }, 5 * kSecond));
  const std::vector<std::pair<long long, std::string>> expected{{prepared + 30, "1"},
                                                                {prepared + 60, "2"},
                                                                {prepared + 90, "1"},
                                                                {prepared + 120, "2"},
                                                                {prepared + 150, "3"}};
  EXPECT_EQ(Ticks(s, kRecordTick), expected);
  EXPECT_THAT(s.FramesOf("stop"), ::testing::ElementsAre(prepared + 150));
  EXPECT_NEAR(CountFrames(*s.host().playedVideo()), 4 * kSecond, 2);
}

struct AudioAtStartCase {
  const char* name;
  bool alreadyPlaying;
};

class AudioAtDelayedStart : public ::testing::TestWithParam<AudioAtStartCase> {};

// The delayed start plays the track from `starttime`, unless something already plays: then the
// source is left as it is, and only the recorder starts.
TEST_P(AudioAtDelayedStart, StartsTheTrackUnlessItAlreadyPlays) {
  constexpr int kStartTime = 3;
  ClockSession s(std::string("clock_audio_") + GetParam().name);
  s.Start({s.Recorded(2)}, {{"VideoCaptureVizorel", {{"starttime", kStartTime}}}});
  ASSERT_TRUE(s.WaitForPreparation());
  const long long prepared = s.FramesOf(kPrepared).front();
  engine::AudioSource& source = *s.compositor().source.get();
  ASSERT_FALSE(source.isPlaying());
  if (GetParam().alreadyPlaying) {
    source.clip = s.compositor().audioClip;
    source.set_time(0);
    source.Play();
  }
  s.Step(prepared + kSecond - s.frame());

  EXPECT_THAT(s.FramesOf("MYTest_in only start"), ::testing::ElementsAre(prepared + kSecond));
  EXPECT_TRUE(source.isPlaying());
  EXPECT_EQ(source.clip, s.compositor().audioClip);
  if (GetParam().alreadyPlaying) {
    EXPECT_THAT(s.FramesOf("PlayAudioFileelse"), ::testing::ElementsAre(prepared + kSecond));
    EXPECT_TRUE(s.FramesOf("PlayAudioFileif").empty());
    EXPECT_NEAR(source.time(), 1.0, 0.1);  // a second of playback since it was started here
  } else {
    EXPECT_THAT(s.FramesOf("PlayAudioFileif"), ::testing::ElementsAre(prepared + kSecond));
    EXPECT_TRUE(s.FramesOf("PlayAudioFileelse").empty());
    EXPECT_NEAR(source.time(), kStartTime, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(PlaybackClock, AudioAtDelayedStart,
                         ::testing::Values(AudioAtStartCase{"idle", false},
                                           AudioAtStartCase{"playing", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// After a preview ends the play button shows; pressing it plays the video again from its first
// frame, with no sound and no new clock.
TEST(PlaybackClock, ThePlayButtonAfterAPreviewReplaysTheVideoSilently) {
  ClockSession s("clock_play_button");
  s.Start({s.Preview()}, {{"VideoCaptureVizorel", {{"videolenth", "2"}}}});
  ASSERT_TRUE(s.StepUntilLogged("pause", 5 * kSecond));
  auto& c = s.compositor();
  EXPECT_TRUE(Shown(c.play));
  EXPECT_FALSE(c.source->isPlaying());
  const size_t ticks = s.Starting(kPreviewTick).size();
  ASSERT_EQ(ticks, 2u);

  c.playbutton();
  EXPECT_FALSE(Shown(c.play));
  EXPECT_EQ(c.TemplatePosition(), 0);
  s.Step(5);
  EXPECT_EQ(c.TemplatePosition(), 5);  // one template frame per engine frame
  EXPECT_FALSE(Shown(c.play));
  EXPECT_FALSE(c.source->isPlaying());

  s.Step(3 * kSecond);
  EXPECT_EQ(s.Starting(kPreviewTick).size(), ticks);
  EXPECT_EQ(c.videostarttime, 2);
  EXPECT_FALSE(c.source->isPlaying());
  EXPECT_EQ(s.FramesOf("PlayAudioFileif").size(), 1u);  // the delayed start's, before the end
  EXPECT_TRUE(Shown(c.play));                           // the clip has ended again
}

}  // namespace
}  // namespace facereel
