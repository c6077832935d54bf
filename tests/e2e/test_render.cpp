// The facereel executable end to end: a real render of a clip made at test time, and the inputs a
// user can get wrong, each of which must fail with its message and leave nothing behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "compositor/video_capture_vizorel.h"
#include "engine/audio/audio_decoder.h"
#include "engine/media/ffmpeg_error.h"
#include "support/clips.h"
#include "support/e2e_run.h"
#include "support/fixtures.h"
#include "support/image_bytes.h"

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace facereel {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace testing::e2e;

constexpr int kWidth = 360, kHeight = 640;
constexpr int kLength = 3;
// --length N gives N seconds of video.
constexpr double kRecordedSeconds = kLength;
constexpr double kToneHz = 440;

class RenderTest : public ::testing::Test {
 protected:
  // Each test makes its inputs in a folder of its own: test processes run side by side.
  void SetUp() override {
    dir_ = testing::ScratchDir(std::string("e2e_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Static, so that every recorded frame shows the same template picture. Long enough to cover the
    // recording, which rewinds the video when it starts.
    clipOptions_.frames = 75;
    clip_ = testing::MakeFaceClip(dir_ / "template.mp4", clipOptions_);
    photo_ = testing::FacePhoto("2009_004587.jpg");
    tone_ = testing::MakeToneWav(dir_ / "tone.wav", kLength + 1, kToneHz);
  }

  std::vector<std::string> RenderArgs(const fs::path& output) const {
    return {"render",  "--video",      clip_.string(),  "--photo", photo_.string(),
            "--audio", tone_.string(), "--length",      "3",       "--size",
            "360x640", "-o",           output.string(), "-q"};
  }

  fs::path dir_, clip_, photo_, tone_;
  testing::ClipOptions clipOptions_;
};

TEST_F(RenderTest, RendersTheFaceIntoTheTemplateWithSoundAtTheAskedSize) {
  const fs::path& dir = dir_;
  const fs::path outDir = dir / "out";
  fs::create_directories(outDir);
  const fs::path output = outDir / "session.mp4";

  const Outcome run = RunFacereel(RenderArgs(output), dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, output.string() + "\n");
  ASSERT_TRUE(fs::exists(output));
  // Nothing else: no time-stamped recording, no partial file.
  EXPECT_THAT(FolderEntries(outDir), ::testing::ElementsAre("session.mp4"));

  const MediaFacts facts = Probe(output);
  ASSERT_TRUE(facts.video.present);
  EXPECT_EQ(facts.video.width, kWidth);
  EXPECT_EQ(facts.video.height, kHeight);
  EXPECT_NEAR(facts.video.frameRate, 30, 0.01);
  EXPECT_NEAR(facts.video.seconds, kRecordedSeconds, 0.1);
  ASSERT_TRUE(facts.audio.present);
  EXPECT_NEAR(facts.audio.seconds, facts.video.seconds, 0.1);

  // The sound is the tone: loud, and at its pitch (two zero crossings per period).
  const engine::DecodedAudio sound = engine::DecodeAudioFile(output.string(), 48000, 1);
  EXPECT_NEAR(sound.seconds(), kRecordedSeconds, 0.1);
  double energy = 0;
  int crossings = 0;
  for (size_t i = 0; i < sound.samples.size(); ++i) {
    energy += sound.samples[i] * sound.samples[i];
    if (i > 0 && (sound.samples[i - 1] < 0) != (sound.samples[i] < 0)) ++crossings;
  }
  ASSERT_GT(sound.samples.size(), 0u);
  EXPECT_GT(std::sqrt(energy / sound.samples.size()), 0.2);
  EXPECT_NEAR(crossings / sound.seconds() / 2, kToneHz, kToneHz * 0.03);

  cv::VideoCapture video(output.string());
  ASSERT_TRUE(video.isOpened());
  std::vector<cv::Mat> frames;
  for (cv::Mat bgr; video.read(bgr);) frames.push_back(bgr.clone());
  EXPECT_NEAR(static_cast<double>(frames.size()), kRecordedSeconds * 30, 2);
  ASSERT_GT(frames.size(), 40u);

  // A frame from the middle, the template's part of the screen scaled back to template pixels.
  const cv::Rect onScreen = ScreenRectOfFrame(kWidth, kHeight);
  cv::Mat shown, rgb;
  cv::resize(frames[frames.size() / 2](onScreen), shown, cv::Size(testing::kClipWidth, testing::kClipHeight),
             0, 0, cv::INTER_AREA);
  cv::cvtColor(shown, rgb, cv::COLOR_BGR2RGB);
  const cv::Mat templateFrame = testing::MakeFaceFrame(clipOptions_, 0);

  // The clip centres a face box of faceHeight pixels. Its middle is covered by the other person's
  // face; the mask (with its forehead) stays well inside the box grown by half its size.
  const int side = clipOptions_.faceHeight;
  const cv::Rect faceBox(testing::kClipWidth / 2 - side / 2, testing::kClipHeight / 2 - side / 2, side, side);
  const cv::Rect faceMiddle(faceBox.x + side / 4, faceBox.y + side / 4, side / 2, side / 2);
  cv::Mat middle = cv::Mat::zeros(rgb.size(), CV_8U),
          background = cv::Mat(rgb.size(), CV_8U, cv::Scalar(255));
  middle(faceMiddle).setTo(255);
  const cv::Rect grown(faceBox.x - side / 2, faceBox.y - side / 2, side * 2, side * 2);
  background(grown & cv::Rect(0, 0, rgb.cols, rgb.rows)).setTo(0);
  EXPECT_GT(MeanAbsDifference(rgb, templateFrame, middle), 20);
  EXPECT_LT(MeanAbsDifference(rgb, templateFrame, background), 8);

  // Above and below the fitted frame the screen is the camera's clear colour.
  const cv::Mat& middleFrame = frames[frames.size() / 2];
  for (const cv::Rect strip : {cv::Rect(0, 0, kWidth, onScreen.y - 2),
                               cv::Rect(0, onScreen.br().y + 2, kWidth, kHeight - onScreen.br().y - 2)}) {
    cv::Mat grey;
    cv::cvtColor(middleFrame(strip), grey, cv::COLOR_BGR2GRAY);
    double brightest = 0;
    cv::minMaxLoc(grey, nullptr, &brightest);
    EXPECT_LT(brightest, 24) << strip;
  }
}

// A face at the top of a landscape template on a portrait screen: its forehead, and the part of the face
// the frame cuts off, reach above the frame. The mask is drawn on the frame only, never over the bar
// above it, while the face itself is still replaced.
TEST_F(RenderTest, AFaceCutByTheFramesTopEdgeIsNotDrawnOverTheBarAboveIt) {
  const int side = clipOptions_.faceHeight;
  const double up = testing::kClipHeight / 2.0 - side / 2.0 + 0.2 * side;  // a fifth of the box cut off
  cv::Mat raised, bgr;
  cv::warpAffine(testing::MakeFaceFrame(clipOptions_, 0), raised, cv::Matx23d(1, 0, 0, 0, 1, -up),
                 cv::Size(testing::kClipWidth, testing::kClipHeight), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::cvtColor(raised, bgr, cv::COLOR_RGB2BGR);
  const fs::path clip = dir_ / "raised.avi";
  {
    cv::VideoWriter writer(clip.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           bgr.size());
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < clipOptions_.frames; ++i) writer.write(bgr);
  }
  const fs::path output = dir_ / "raised.mp4";
  std::vector<std::string> args = RenderArgs(output);
  args[2] = clip.string();
  const Outcome run = RunFacereel(args, dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  cv::VideoCapture video(output.string());
  cv::Mat frame;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(video.read(frame));
  const cv::Rect onScreen = ScreenRectOfFrame(kWidth, kHeight);
  cv::Mat shown;
  cv::resize(frame(onScreen), shown, bgr.size(), 0, 0, cv::INTER_AREA);
  const cv::Rect visibleFace(testing::kClipWidth / 2 - side / 4, 0, side / 2, side / 2);
  cv::Mat faceArea = cv::Mat::zeros(bgr.size(), CV_8U);
  faceArea(visibleFace).setTo(255);
  EXPECT_GT(MeanAbsDifference(shown, bgr, faceArea), 15) << "the face was not replaced";

  cv::Mat grey;
  cv::cvtColor(frame(cv::Rect(0, 0, kWidth, onScreen.y - 2)), grey, cv::COLOR_BGR2GRAY);
  double brightest = 0;
  cv::minMaxLoc(grey, nullptr, &brightest);
  EXPECT_LT(brightest, 24) << "the mask was drawn over the bar above the frame";
}

// A song of ordinary length takes the engine far more idle frames to load than the short session
// needs; the render still finishes, with the song's start as its sound.
TEST_F(RenderTest, ASongAMinuteLongIsNoObstacle) {
  const fs::path song = testing::MakeToneWav(dir_ / "song.wav", 60, kToneHz);
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  std::vector<std::string> args = RenderArgs(outDir / "session.mp4");
  *(std::find(args.begin(), args.end(), "--audio") + 1) = song.string();

  const Outcome run = RunFacereel(args, dir_);
  fs::remove(song);  // 11 MB the build tree need not keep
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const MediaFacts facts = Probe(outDir / "session.mp4");
  EXPECT_NEAR(facts.video.seconds, kRecordedSeconds, 0.1);
  EXPECT_NEAR(facts.audio.seconds, facts.video.seconds, 0.1);
}

struct BadInput {
  const char* name;
  // Edits the arguments of a good render (pairs: option, value) before the run.
  std::vector<std::pair<std::string, std::string>> replace;
  std::string message;                  // on stderr
  int exitCode;                         // 2: refused before the session starts; 1: the session failed
  std::vector<std::string> extra = {};  // arguments added at the end
  // Puts what -o is to name into the output folder (a file, a FIFO, a link) and returns it; the
  // output is then that path instead of a new name.
  std::function<fs::path(const fs::path& outDir)> output = {};
  // When set, the run peaks below this much resident memory: generous, for sanitizer builds too, and
  // still far below what decoding the picture would take.
  long peakMegabytes = 0;
  const char* settingsEnv = nullptr;  // FACEREEL_SETTINGS for the run
};

// Names and sizes of a folder's entries, links and FIFOs included, to show that a run changed nothing.
std::map<std::string, std::uintmax_t> FolderState(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> state;
  for (const auto& entry : fs::directory_iterator(dir))
    state[entry.path().filename().string()] =
        entry.is_regular_file() && !entry.is_symlink() ? entry.file_size() : 0;
  return state;
}

TEST_F(RenderTest, BadInputsFailWithTheirMessageAndLeaveNoFile) {
  const fs::path& bad = dir_;
  const fs::path textJpg = bad / "note.jpg";
  std::ofstream(textJpg) << "this is a note, not a picture\n";
  const fs::path plain = bad / "plain.png";
  cv::Mat picture(240, 320, CV_8UC3);
  cv::randu(picture, 0, 40);
  picture += cv::Scalar(90, 140, 170);
  ASSERT_TRUE(cv::imwrite(plain.string(), picture));
  const fs::path garbage = bad / "garbage.mp4";
  {
    std::ofstream out(garbage, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919 + 13) % 251));
  }

  const fs::path noise = bad / "noise.mp4";
  {
    std::ofstream out(noise, std::ios::binary);
    std::mt19937 random(19);
    for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(random()));
  }

  const fs::path junkMessages = bad / "junk.txt";
  std::ofstream(junkMessages, std::ios::binary) << std::string("\x01\x1b[2Jrm\xff\xfe", 10) << "\n";

  const fs::path folderMask = bad / "folder-mask.json", hugeMask = bad / "huge-mask.json";
  std::ofstream(folderMask) << R"({"VideoCaptureVizorel": {"faceMaskDatas": [{"image": "."}]}})";
  std::ofstream(hugeMask)
      << R"({"VideoCaptureVizorel": {"faceMaskDatas": [{"faceRect": [1e308, 0, 1, 1]}]}})";

  const fs::path deepSettings = bad / "deep.json";
  std::ofstream(deepSettings) << std::string(200000, '[');
  const fs::path misspelt = bad / "misspelt.json";
  std::ofstream(misspelt) << R"({"VideoCaptureVizorel": {"makeMouthTransparant": false}})";

  const fs::path group = bad / "group.png";
  cv::Mat groupPicture;
  cv::cvtColor(testing::MakeGroupPhoto(testing::SevenFaceGroupPhoto()), groupPicture, cv::COLOR_RGB2BGR);
  ASSERT_TRUE(cv::imwrite(group.string(), groupPicture));

  // A photo whose header states 30000 x 30000 pixels: 3.6 GB decoded.
  const fs::path bomb = bad / "bomb.png";
  testing::WriteBytes(bomb, testing::PngStating(30000, 30000));
  const fs::path bombMask = bad / "bomb-mask.json";
  std::ofstream(bombMask) << R"({"VideoCaptureVizorel": {"faceMaskDatas": [{"image": "bomb.png"}]}})";
  testing::ClipOptions slideShow;
  slideShow.fps = 0.5;
  slideShow.frames = 3;
  const fs::path slow = testing::MakeFaceClip(bad / "slide-show.mp4", slideShow);
  const fs::path fifo = bad / "settings.fifo";
  mkfifo(fifo.c_str(), 0644);

  const std::string absentVideo = (bad / "absent.mp4").string(), absentPhoto = (bad / "absent.jpg").string();
  const BadInput cases[] = {
      {"photo a decompression bomb",
       {{"--photo", bomb.string()}},
       "the face photo is 30000 x 30000 pixels, beyond the limit of 64 megapixels (the setting "
       "maxPhotoMegapixels): " +
           bomb.string(),
       1,
       {},
       {},
       1000},
      {"mask image a decompression bomb",
       {},
       "mask record 0 image file is 30000 x 30000 pixels, beyond the limit of 64 megapixels",
       2,
       {"--settings", bombMask.string()},
       {},
       1000},
      {"settings a FIFO",
       {},
       "the settings file '" + fifo.string() + "' is a FIFO, not a file to read",
       2,
       {"--settings", fifo.string()}},
      {"settings from the environment a FIFO",
       {},
       "the settings file '" + fifo.string() + "' is a FIFO, not a file to read",
       2,
       {},
       {},
       0,
       fifo.c_str()},
      {"settings a folder",
       {},
       "the settings file '" + bad.string() + "' is a folder, not a file to read",
       2,
       {"--settings", bad.string()}},
      {"log a FIFO",
       {},
       "the log file '" + fifo.string() + "' is a FIFO, not a file to write",
       2,
       {"--log", fifo.string()}},
      {"a template of half a frame a second",
       {{"--video", slow.string()}},
       "the template's frame rate is 0.5 frames per second, below the recording's 1 at least: give --fps "
       "(1 to 240)",
       2},
      {"a message nothing takes",
       {},
       "--message: nothing in the scene takes the method 'foo' (the methods are ",
       2,
       {"--message", "foo=bar"}},
      {"maxFrame below what --max-frame takes",
       {},
       "the setting VideoCaptureVizorel.maxFrame must be at least 16 (got 2)",
       2,
       {"--set", "maxFrame=2"}},

      {"missing video",
       {{"--video", absentVideo}},
       "the template video '" + absentVideo + "' is not a readable file",
       2},
      {"missing photo",
       {{"--photo", absentPhoto}},
       "the photo '" + absentPhoto + "' is not a readable file",
       2},
      {"undecodable photo",
       {{"--photo", textJpg.string()}},
       "The face photo is not an image that can be decoded: " + textJpg.string(),
       1},
      {"photo without a face",
       {{"--photo", plain.string()}},
       "no face was found in the photo (320 x 240 pixels, searched for faces down to 20 x 20 pixels)",
       1},
      {"a face the photo does not have",
       {{"--photo", group.string()}},
       "--photo-face asks for face 8 of the photo, counted largest first, but 7 faces were found in it (1000 "
       "x "
       "500 pixels, searched for faces down to 50 x 50 pixels)",
       2,
       {"--photo-face", "8"}},
      {"video that cannot be opened",
       {{"--video", garbage.string()}},
       "the template video cannot be opened",
       1},
      {"random bytes as video",
       {{"--video", noise.string()}},
       "the template video cannot be opened: " + noise.string(),
       1},
      {"photo as the template of a video",
       {{"--video", plain.string()}},
       "a still picture as the template makes a picture: -o OUT.jpg, .png or .webp",
       2},
      {"a setting of the wrong type",
       {},
       "--set: the setting VideoCaptureVizorel.enableNoiseFilter must be true or false (got 'yes')",
       2,
       {"--set", "enableNoiseFilter=yes"}},
      {"a misspelt setting",
       {},
       "the settings file " + misspelt.string() +
           ": unknown setting VideoCaptureVizorel.makeMouthTransparant (did you mean "
           "VideoCaptureVizorel.makeMouthTransparent?)",
       2,
       {"--settings", misspelt.string()}},
      {"mask number beyond the records",
       {},
       "the setting StackManger.facemasknumber must be from 0 to 0, the position of a mask record (got 99)",
       2,
       {"--set", "StackManger.facemasknumber=99"}},
      {"mask image a folder",
       {},
       "VideoCaptureVizorel.faceMaskDatas: mask record 0 field \"image\" must name an image file, not a "
       "folder",
       2,
       {"--settings", folderMask.string()}},
      {"mask coordinate 1e308",
       {},
       "mask record 0 field \"faceRect\": coordinates must lie from -65536 to 65536",
       2,
       {"--settings", hugeMask.string()}},
      {"messages file a folder",
       {},
       "the messages file '" + bad.string() + "' is not a regular file",
       2,
       {"--messages-file", bad.string()}},
      {"binary messages file",
       {},
       "--message takes [Object.]method=argument, got '\\x01\\x1B[2Jrm\\xFF\\xFE\\x00'",
       2,
       {"--messages-file", junkMessages.string()}},
      {"length 1",
       {{"--length", "1"}},
       "the length must be auto or a whole number of seconds from 2 to 3600 (got 1)",
       2},
      {"length beyond an hour", {{"--length", "3601"}}, "from 2 to 3600 (got 3601)", 2},
      {"length at the int limit", {{"--length", "2147483647"}}, "from 2 to 3600 (got 2147483647)", 2},
      {"size beyond the level", {{"--size", "65536x65536"}}, "--size: the size 65536 x 65536 is beyond", 2},
      {"size too wide", {{"--size", "8704x16"}}, "and 8688 pixels a side", 2},
      {"size too small", {{"--size", "1x640"}}, "--size: the size 1 x 640 is too small", 2},
      {"start message with a huge screen",
       {},
       "fromandroidmain: the size 65536 x 65536 is beyond what H.264 level 5.2 allows",
       1,
       {"--message", "fromandroidmain=" + clip_.string() + "#" + photo_.string() + "#3#" + tone_.string() +
                         "#0#65536#65536"}},
      {"back pressed after the start message",
       {},
       "the session was ended with the back key before the recording was finished",
       1,
       {"--message",
        "fromandroidmain=" + clip_.string() + "#" + photo_.string() + "#3#" + tone_.string() + "#0#360#640",
        "--message", "ReplayCam.OnBackButtonClick="}},
      {"length abc", {{"--length", "abc"}}, "the length must be auto or a whole number of seconds", 2},
      {"length 0", {{"--length", "0"}}, "from 2 to 3600 (got 0)", 2},
      {"size 0x10", {{"--size", "0x10"}}, "the size must be two positive integers, WxH (got '0x10')", 2},
      {"size wide", {{"--size", "wide"}}, "the size must be two positive integers, WxH (got 'wide')", 2},
      {"size with a sign",
       {{"--size", "+320x240"}},
       "the size must be two positive integers, WxH (got '+320x240')",
       2},
      {"size with a blank",
       {{"--size", "320x 240"}},
       "the size must be two positive integers, WxH (got '320x 240')",
       2},
      {"output a device",
       {{"-o", "/dev/null"}},
       "the output '/dev/null' is a device, not a file to write",
       2},
      {"output a FIFO",
       {},
       "is a FIFO, not a file to write",
       2,
       {},
       [](const fs::path& out) {
         mkfifo((out / "pipe.mp4").c_str(), 0644);
         return out / "pipe.mp4";
       }},
      {"output a symbolic link",
       {},
       "is a symbolic link; give the file itself or a new name",
       2,
       {"-y"},
       [](const fs::path& out) {
         std::ofstream(out / "kept.mp4") << "kept";
         fs::create_symlink("kept.mp4", out / "link.mp4");
         return out / "link.mp4";
       }},
      {"output is the photo",
       {{"--photo", (bad / "output is the photo" / "out" / "me.jpg").string()}},
       "is the photo; give another name",
       2,
       {"-y"},
       [&](const fs::path& out) {
         fs::copy_file(photo_, out / "me.jpg");
         return out / "me.jpg";
       }},
      {"existing output without -y",
       {},
       "already exists; not replaced (-y replaces it)",
       2,
       {},
       [](const fs::path& out) {
         std::ofstream(out / "old.mp4") << "an earlier render";
         return out / "old.mp4";
       }},
      {"existing output with -n",
       {},
       "already exists; not replaced (-n)",
       2,
       {"-n"},
       [](const fs::path& out) {
         std::ofstream(out / "old.mp4") << "an earlier render";
         return out / "old.mp4";
       }},
      {"-y with -n", {}, "-y excludes -n", 2, {"-y", "-n"}},
      {"output name too long",
       {},
       "the output name is too long for the file system",
       2,
       {},
       [](const fs::path& out) { return out / (std::string(300, 'n') + ".mp4"); }},
      {"output folder missing",
       {},
       "does not exist",
       2,
       {},
       [](const fs::path& out) { return out / "absent" / "session.mp4"; }},
      {"faces that are no numbers",
       {},
       "--faces: the faces to replace are 'all' or numbers",
       2,
       {"--faces", "first"}},
      {"face zero", {}, "--faces: the faces to replace are 'all' or numbers", 2, {"--faces", "0,2"}},
      {"an unknown face order",
       {},
       "--face-order takes left-right, right-left",
       2,
       {"--face-order", "tallest"}},
      {"a mapped photo that is missing",
       {},
       "--map: the photo '" + (bad / "absent.jpg").string() + "' is not a readable file",
       2,
       {"--map", "1=" + (bad / "absent.jpg").string()}},
      {"a map entry without a number", {}, "--map: a face map entry is N=photo", 2, {"--map", "anna.jpg"}},
      {"a picture as the output of a video",
       {},
       "a video template makes a video",
       2,
       {},
       [](const fs::path& out) { return out / "session.png"; }},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = bad / std::string(c.name);
    const fs::path outDir = dir / "out";
    fs::create_directories(outDir);
    std::vector<std::string> args = RenderArgs(c.output ? c.output(outDir) : outDir / "session.mp4");
    for (const auto& [option, value] : c.replace) *(std::find(args.begin(), args.end(), option) + 1) = value;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto before = FolderState(outDir);

    if (c.settingsEnv) setenv("FACEREEL_SETTINGS", c.settingsEnv, 1);
    const Outcome run = RunFacereel(args, dir);
    unsetenv("FACEREEL_SETTINGS");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(FolderState(outDir), before);
    if (c.peakMegabytes > 0) {
      EXPECT_LT(run.peakMegabytes, c.peakMegabytes);
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Start messages given again and again restart the session each time: the command ends with one
// recording of the whole session and nothing else in the folder.
TEST_F(RenderTest, RepeatedStartMessagesGiveOneWholeRecording) {
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  // The start message's length is the session's: its first second comes before the recording.
  const std::string start = "fromandroidmain=" + clip_.string() + "#" + photo_.string() + "#" +
                            std::to_string(kLength + 1) + "#" + tone_.string() + "#0#" +
                            std::to_string(kWidth) + "#" + std::to_string(kHeight);
  const fs::path messages = dir_ / "messages.txt";
  {
    std::ofstream out(messages);
    // Written on Windows: the line ends are not part of the messages.
    for (int i = 0; i < 50; ++i) out << start << "\r\n";
  }
  std::vector<std::string> args = RenderArgs(outDir / "session.mp4");
  args.insert(args.end(), {"--messages-file", messages.string(), "--message", start});

  const Outcome run = RunFacereel(args, dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(FolderEntries(outDir), ::testing::ElementsAre("session.mp4"));
  const MediaFacts facts = Probe(outDir / "session.mp4");
  EXPECT_NEAR(facts.video.seconds, kRecordedSeconds, 0.1);
  EXPECT_NEAR(facts.audio.seconds, kRecordedSeconds, 0.1);
}

// Waits up to 30 s for a file whose name holds `part` to appear in `dir`; returns its name or "".
std::string AwaitEntry(const fs::path& dir, const std::string& part) {
  for (int i = 0; i < 3000; ++i) {
    for (const auto& name : FolderEntries(dir))
      if (name.find(part) != std::string::npos) return name;
    usleep(10000);
  }
  return {};
}

// Interrupted while recording, a render removes its partial file and exits as shells expect; killed
// outright it cannot, and the next render in that folder removes what it left.
TEST_F(RenderTest, InterruptedRendersLeaveNothingBehind) {
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  std::vector<std::string> args = RenderArgs(outDir / "session.mp4");
  *(std::find(args.begin(), args.end(), "--length") + 1) = "30";

  for (const auto& [signal, exitCode, message] :
       {std::tuple{SIGINT, 130, "interrupted"}, std::tuple{SIGTERM, 143, "terminated"},
        std::tuple{SIGUSR1, 128 + SIGUSR1, "stopped by SIGUSR1"},
        std::tuple{SIGALRM, 128 + SIGALRM, "stopped by SIGALRM"}}) {
    SCOPED_TRACE(message);
    const pid_t pid = StartFacereel(args, dir_);
    ASSERT_THAT(AwaitEntry(outDir, ".partial-"), HasSubstr(".partial-" + std::to_string(pid) + "-"));
    kill(pid, signal);
    const Outcome run = FinishFacereel(pid, dir_);
    EXPECT_EQ(run.exitCode, exitCode);
    EXPECT_THAT(run.err, HasSubstr(std::string("facereel: error: ") + message));
    EXPECT_TRUE(fs::is_empty(outDir)) << ::testing::PrintToString(FolderEntries(outDir));
  }

  const pid_t killed = StartFacereel(args, dir_);
  const std::string left = AwaitEntry(outDir, ".partial-");
  ASSERT_FALSE(left.empty());
  kill(killed, SIGKILL);
  EXPECT_EQ(FinishFacereel(killed, dir_).exitCode, 128 + SIGKILL);
  EXPECT_THAT(FolderEntries(outDir), ::testing::ElementsAre(left));
  // A file of a process that still runs is not touched.
  const std::string running =
      "." + left.substr(1, left.find(".partial-") - 1) + ".partial-" + std::to_string(getpid()) + "-0000abcd";
  std::ofstream(outDir / running) << "in progress";

  const Outcome next = RunFacereel(RenderArgs(outDir / "session.mp4"), dir_);
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_THAT(FolderEntries(outDir), ::testing::UnorderedElementsAre("session.mp4", running));
}

// A closed pipe on stderr (`render ... 2>&1 | head -c 20`) costs the lines written to it, not the
// render; a file past the size limit fails the recording, which leaves nothing behind.
TEST_F(RenderTest, AClosedPipeOrAFileSizeLimitEndsNoRenderHalfway) {
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  std::vector<std::string> args = RenderArgs(outDir / "session.mp4");
  args.pop_back();  // not -q: the progress bar writes to the closed pipe too
  std::string binary = FACEREEL_BINARY;
  std::vector<char*> argv{binary.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  close(pipeEnds[0]);  // no reader: the first write to stderr meets a closed pipe
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(FolderEntries(outDir), ::testing::ElementsAre("session.mp4"));
  fs::remove(outDir / "session.mp4");

  // 64 KB: the recording passes it within its first second.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit lowered = saved;
  lowered.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &lowered);
  const pid_t limited = StartFacereel(RenderArgs(outDir / "session.mp4"), dir_);
  setrlimit(RLIMIT_FSIZE, &saved);
  const Outcome run = FinishFacereel(limited, dir_);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("File too large"));
  EXPECT_TRUE(fs::is_empty(outDir)) << ::testing::PrintToString(FolderEntries(outDir));
}

// Runs facereel on a terminal of its own and answers `answer` to the first question it asks.
Outcome RunOnTerminal(std::vector<std::string> args, const std::string& answer) {
  std::string binary = FACEREEL_BINARY;
  std::vector<char*> argv{binary.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  if (pid < 0) return outcome;
  bool answered = false;
  char buffer[512];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
    outcome.err.append(buffer, static_cast<size_t>(n));
    if (!answered && outcome.err.find("[y/N]") != std::string::npos) {
      answered = write(terminal, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// On a terminal an existing output is replaced only when the user says yes to the question.
TEST_F(RenderTest, AnExistingOutputIsReplacedOnlyWhenTheUserSaysYes) {
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  const fs::path output = outDir / "session.mp4";
  std::ofstream(output) << "an earlier render";

  const Outcome no = RunOnTerminal(RenderArgs(output), "n\n");
  EXPECT_EQ(no.exitCode, 2);
  EXPECT_THAT(no.err, HasSubstr("File '" + output.string() + "' already exists. Overwrite? [y/N]"));
  EXPECT_EQ(ReadText(output), "an earlier render");

  const Outcome yes = RunOnTerminal(RenderArgs(output), "y\n");
  ASSERT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_THAT(FolderEntries(outDir), ::testing::ElementsAre("session.mp4"));
  EXPECT_TRUE(Probe(output).video.present);
}

// A sound track that cannot be decoded does not cost the user the video: it is made silent, with a
// warning.
TEST_F(RenderTest, AnUndecodableSoundTrackGivesASilentVideoAndAWarning) {
  const fs::path& dir = dir_;
  const fs::path noise = dir / "noise.m4a";
  std::ofstream(noise) << "not a sound track\n";
  const fs::path outDir = dir / "out";
  fs::create_directories(outDir);
  std::vector<std::string> args = RenderArgs(outDir / "session.mp4");
  *(std::find(args.begin(), args.end(), "--audio") + 1) = noise.string();

  const Outcome run = RunFacereel(args, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr(std::string("facereel: warning: ") + kAudioUndecodableMessage));
  EXPECT_THAT(FolderEntries(outDir), ::testing::ElementsAre("session.mp4"));
  const MediaFacts facts = Probe(outDir / "session.mp4");
  EXPECT_NEAR(facts.video.seconds, kRecordedSeconds, 0.1);
  // The recording keeps its sound track, silent, so players treat it like any other.
  ASSERT_TRUE(facts.audio.present);
  EXPECT_NEAR(facts.audio.seconds, facts.video.seconds, 0.1);
  const engine::DecodedAudio sound = engine::DecodeAudioFile((outDir / "session.mp4").string(), 48000, 1);
  float peak = 0;
  for (float s : sound.samples) peak = std::max(peak, std::abs(s));
  EXPECT_LT(peak, 1e-3);
}

// ---- Templates as they are ----------------------------------------------------------------------

constexpr int kCodeBits = 6;

// A square per bit of the frame's number along the top edge, white for 1: each frame says which it is.
cv::Rect CodeSquare(int bit, cv::Size frame) {
  const int side = frame.height / 12;
  return {bit * side, 0, side, side};
}

fs::path WriteNumberedClip(const fs::path& path, const testing::ClipOptions& options) {
  cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'),
                         options.fps, cv::Size(options.width, options.height));
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + path.string());
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
  for (int i = 0; i < options.frames; ++i) {
    cv::Mat bgr;
    cv::cvtColor(testing::MakeFaceFrame(options, i), bgr, cv::COLOR_RGB2BGR);
    for (int bit = 0; bit < kCodeBits; ++bit)
      bgr(CodeSquare(bit, bgr.size())).setTo(cv::Scalar::all((i >> bit) & 1 ? 255 : 0));
    writer.write(bgr);
  }
  return path;
}

int ReadFrameNumber(const cv::Mat& bgr) {
  int number = 0;
  for (int bit = 0; bit < kCodeBits; ++bit) {
    const cv::Rect square = CodeSquare(bit, bgr.size());
    const cv::Rect inner(square.x + square.width / 4, square.y + square.height / 4, square.width / 2,
                         square.height / 2);
    const cv::Scalar mean = cv::mean(bgr(inner));
    if ((mean[0] + mean[1] + mean[2]) / 3 > 128) number |= 1 << bit;
  }
  return number;
}

// With the defaults a template is recorded whole, once, at its own size and frame rate: the MP4 has
// the template's frames, the k-th showing template frame k, and its sound ends with them. Another
// rate keeps the template's speed.
TEST_F(RenderTest, ATemplateIsRecordedWholeAtItsOwnSizeAndFrameRate) {
  struct Case {
    int width, height;
    double fps;
    int frames;
    std::vector<std::string> extra;
    double outputFps;
  } cases[] = {
      {640, 480, 24, 36, {}, 24},
      {1280, 720, 30, 20, {}, 30},
      {640, 480, 24, 36, {"--fps", "30"}, 30},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "@" +
                             std::to_string(static_cast<int>(c.fps)) +
                             (c.extra.empty() ? "" : " " + c.extra[1]);
    SCOPED_TRACE(name);
    testing::ClipOptions options;
    options.photos = {"Tom_Cruise_avp_2014_4.jpg"};
    options.width = c.width;
    options.height = c.height;
    options.fps = c.fps;
    options.frames = c.frames;
    options.faceHeight = c.height * 100 / 240;
    options.motion = testing::ClipMotion::Horizontal;
    const fs::path clip = WriteNumberedClip(dir_ / (name + ".mp4"), options);
    const fs::path output = dir_ / (name + " out.mp4");
    std::vector<std::string> args{"render",  "--video",      clip.string(), "--photo",       photo_.string(),
                                  "--audio", tone_.string(), "-o",          output.string(), "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = RunFacereel(args, dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const double step = c.fps / c.outputFps;  // template frames per recorded frame
    const int expectedFrames = static_cast<int>(std::ceil(c.frames / step - 1e-9));
    const MediaFacts facts = Probe(output);
    EXPECT_EQ(facts.video.width, c.width);
    EXPECT_EQ(facts.video.height, c.height);
    EXPECT_NEAR(facts.video.frameRate, c.outputFps, 0.01);
    EXPECT_NEAR(facts.video.seconds, c.frames / c.fps, 1 / c.outputFps);
    ASSERT_TRUE(facts.audio.present);
    EXPECT_NEAR(facts.audio.seconds, facts.video.seconds, 0.1);

    cv::VideoCapture video(output.string());
    std::vector<int> shown, expected;
    for (cv::Mat bgr; video.read(bgr);) shown.push_back(ReadFrameNumber(bgr));
    for (int k = 0; k < expectedFrames; ++k)
      expected.push_back(static_cast<int>(std::floor(k * step + 1e-9)));
    EXPECT_EQ(shown, expected);
  }
}

// Output frame k shows template frame k, and the video holds the template's frames, whatever
// container FFmpeg reads them from; each with its sound track a little longer than the picture,
// as muxers leave it. The AVI is MPEG-4 part 2 with AC-3 at 23.976 fps, as cameras and old rips make it.
TEST_F(RenderTest, EveryContainerGivesTheTemplatesFramesInTheirPlaces) {
  testing::ClipOptions options;
  options.fps = 24000.0 / 1001;
  options.frames = 1 << kCodeBits;  // as many as the code tells apart
  options.motion = testing::ClipMotion::Horizontal;
  const fs::path numbered = WriteNumberedClip(dir_ / "numbered.mp4", options);
  const std::vector<std::string> sound{"-f",   "lavfi",     "-i",   "sine=frequency=440:duration=3.5",
                                       "-map", "0:v",       "-map", "1:a",
                                       "-r",   "24000/1001"};
  const struct {
    const char* name;
    std::vector<std::string> codecs;
  } containers[] = {
      {"mp4", {"-c:v", "libx264", "-c:a", "aac"}},
      {"mkv", {"-c:v", "libx264", "-c:a", "ac3"}},
      {"avi", {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "ac3"}},
      {"mov", {"-c:v", "libx264", "-c:a", "aac"}},
      {"webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}},
  };
  for (const auto& c : containers) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = sound;
    args.insert(args.end(), c.codecs.begin(), c.codecs.end());
    const fs::path clip = testing::ReencodeClip(numbered, args, dir_ / (std::string("template.") + c.name));
    const fs::path output = dir_ / (std::string(c.name) + " out.mp4");
    const Outcome run = RunFacereel(
        {"render", "-t", clip.string(), "-s", photo_.string(), "-o", output.string(), "-q"}, dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(Probe(output).video.frameRate, options.fps, 0.01);
    cv::VideoCapture video(output.string());
    std::vector<int> shown;
    for (cv::Mat bgr; video.read(bgr);) shown.push_back(ReadFrameNumber(bgr));
    EXPECT_EQ(shown.size(), static_cast<size_t>(options.frames));
    std::vector<std::pair<int, int>> misplaced;  // (output frame, template frame shown there)
    for (int k = 0; k < static_cast<int>(shown.size()); ++k)
      if (shown[k] != k) misplaced.emplace_back(k, shown[k]);
    EXPECT_THAT(misplaced, ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

TEST_F(RenderTest, WithoutAnAudioTrackTheTemplatesOwnSoundPlaysInStep) {
  const fs::path withSound = TemplateWithSound(dir_, clip_, clipOptions_.frames / clipOptions_.fps);
  const fs::path output = dir_ / "session.mp4";
  // Shorter than the 2.5 s template: its own sound, copied, covers the whole video.
  constexpr double kSeconds = 2;
  const Outcome run = RunFacereel({"render", "-t", withSound.string(), "-s", photo_.string(), "--length", "2",
                                   "--size", "360x640", "-o", output.string(), "-q"},
                                  dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");

  constexpr int kRate = 8000;
  const engine::DecodedAudio recorded = engine::DecodeAudioFile(output.string(), kRate, 1);
  const engine::DecodedAudio original = engine::DecodeAudioFile(withSound.string(), kRate, 1);
  EXPECT_NEAR(recorded.seconds(), kSeconds, 0.1);
  double match = 0;
  // Sound at recorded time t is the template's sound at t + lag.
  const double lag = BestLag(recorded.samples, original.samples, kRate, 0.1, kSeconds - 0.1, 0.25, match);
  EXPECT_GT(match, 0.9);
  EXPECT_LT(std::abs(lag), 1 / clipOptions_.fps) << "lag " << lag << " s";
}

struct SilentCase {
  const char* name;
  std::vector<std::string> extraArgs;
  bool templateHasSound;
  std::string note;  // on stderr with -v
};

// Silence is a sound track too: players and editors find the streams they expect.
TEST_F(RenderTest, SilenceWhenAskedForOrWhenTheTemplateHasNoSound) {
  const fs::path withSound = TemplateWithSound(dir_, clip_, clipOptions_.frames / clipOptions_.fps);
  const SilentCase cases[] = {
      {"none asked for", {"--audio", "none"}, true, "no sound track (--audio none)"},
      {"template without sound", {}, false, "the template has no sound track"},
  };
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    const fs::path output = dir / "session.mp4";
    std::vector<std::string> args{
        "render",  "--video",       (c.templateHasSound ? withSound : clip_).string(),
        "--photo", photo_.string(), "--length",
        "3",       "--size",        "360x640",
        "-o",      output.string(), "-q",
        "-v"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const Outcome run = RunFacereel(args, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.note));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("warning")));
    const MediaFacts facts = Probe(output);
    ASSERT_TRUE(facts.audio.present);
    EXPECT_NEAR(facts.audio.seconds, facts.video.seconds, 0.1);
    const engine::DecodedAudio sound = engine::DecodeAudioFile(output.string(), 48000, 1);
    float peak = 0;
    for (float s : sound.samples) peak = std::max(peak, std::abs(s));
    EXPECT_LT(peak, 1e-3);
  }
}

// What a user types first, nothing more: render -t clip -s photo -o out.mp4, on templates with and
// without a sound track, landscape and portrait. The video is the template's size and frame count,
// its picture fills the frame, and outside the face it is the template's, pixel for pixel.
TEST_F(RenderTest, TheDefaultsFillTheFrameWithTheTemplateAtItsOwnSize) {
  const struct {
    int width, height;
    bool sound;
  } cases[] = {{320, 240, false}, {320, 240, true},  {1280, 720, false},
               {1280, 720, true}, {360, 640, false}, {360, 640, true}};
  for (const auto& c : cases) {
    const std::string name =
        std::to_string(c.width) + "x" + std::to_string(c.height) + (c.sound ? " with sound" : " silent");
    SCOPED_TRACE(name);
    testing::ClipOptions options;
    options.width = c.width;
    options.height = c.height;
    options.frames = 30;
    options.faceHeight = std::min(c.width, c.height) * 100 / 240;
    fs::path clip = testing::MakeFaceClip(dir_ / (name + ".mp4"), options);
    if (c.sound)
      clip = testing::MuxWithSound(clip, testing::MakeToneWav(dir_ / (name + ".wav"), 2),
                                   dir_ / (name + " sound.mp4"));
    const fs::path output = dir_ / (name + " out.mp4");
    const Outcome run =
        RunFacereel({"render", "-t", clip.string(), "-s", photo_.string(), "-o", output.string()}, dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The progress counts the frames the file holds.
    EXPECT_THAT(run.err, HasSubstr("rendering 100% (30/30 frames)"));

    const MediaFacts facts = Probe(output);
    EXPECT_EQ(facts.video.width, c.width);
    EXPECT_EQ(facts.video.height, c.height);
    EXPECT_TRUE(facts.audio.present);
    std::vector<cv::Mat> frames;
    cv::VideoCapture video(output.string());
    for (cv::Mat bgr; video.read(bgr);) frames.push_back(bgr.clone());
    EXPECT_EQ(frames.size(), static_cast<size_t>(options.frames));
    ASSERT_FALSE(frames.empty());
    cv::Mat rgb;
    cv::cvtColor(frames[frames.size() / 2], rgb, cv::COLOR_BGR2RGB);
    const cv::Mat templateFrame = testing::MakeFaceFrame(options, 0);

    // The face box is centred; the mask stays inside it grown by half its size.
    const int side = options.faceHeight;
    const cv::Rect whole(0, 0, c.width, c.height);
    const cv::Rect faceBox(c.width / 2 - side / 2, c.height / 2 - side / 2, side, side);
    const cv::Rect grown(faceBox.x - side / 2, faceBox.y - side / 2, side * 2, side * 2);
    cv::Mat outside(rgb.size(), CV_8U, cv::Scalar(255)), border = cv::Mat::zeros(rgb.size(), CV_8U),
                                                         middle = cv::Mat::zeros(rgb.size(), CV_8U);
    outside(grown & whole).setTo(0);
    // The outermost tenth on each side: black there when the picture is drawn smaller than the frame.
    const int edge = std::min(c.width, c.height) / 10;
    border.setTo(255);
    border(cv::Rect(edge, edge, c.width - 2 * edge, c.height - 2 * edge)).setTo(0);
    middle(cv::Rect(faceBox.x + side / 4, faceBox.y + side / 4, side / 2, side / 2)).setTo(255);
    cv::Mat grey;
    cv::cvtColor(templateFrame, grey, cv::COLOR_RGB2GRAY);
    ASSERT_GT(cv::mean(grey, border)[0], 40)
        << "the template's border is not dark, so a smaller picture shows";
    EXPECT_LT(MeanAbsDifference(rgb, templateFrame, border), 8);
    EXPECT_LT(MeanAbsDifference(rgb, templateFrame, outside), 8);
    EXPECT_GT(MeanAbsDifference(rgb, templateFrame, middle), 20) << "the face is replaced";
  }
}

// A frame rate below the template's leaves template frames out, which moves the schedule of the
// searches run ahead: no such schedule may leave the session waiting for good. Each render is
// given a minute; a hung one is killed and reported.
TEST_F(RenderTest, LowerFrameRatesThanTheTemplatesAlwaysFinish) {
  testing::ClipOptions options;
  options.frames = 60;
  options.motion = testing::ClipMotion::Horizontal;
  const fs::path clip = testing::MakeFaceClip(dir_ / "moving.mp4", options);
  for (int round = 0; round < 2; ++round)
    for (const char* fps : {"10", "12", "15", "20"}) {
      SCOPED_TRACE(std::string("--fps ") + fps);
      const fs::path output = dir_ / (std::string(fps) + ".mp4");
      const fs::path logs = dir_ / ("logs " + std::string(fps));
      fs::create_directories(logs);
      const pid_t pid = StartFacereel({"render", "-t", clip.string(), "-s", photo_.string(), "--fps", fps,
                                       "-o", output.string(), "-q", "-y"},
                                      logs);
      ASSERT_GT(pid, 0);
      siginfo_t info{};
      bool ended = false;
      for (int wait = 0; wait < 600 && !ended; ++wait) {
        info.si_pid = 0;
        ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!ended) kill(pid, SIGKILL);
      const Outcome run = FinishFacereel(pid, logs);
      ASSERT_TRUE(ended) << "the render hung";
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const MediaFacts facts = Probe(output);
      EXPECT_NEAR(facts.video.frameRate, std::stod(fps), 0.01);
      EXPECT_NEAR(facts.video.seconds, options.frames / options.fps, 1 / std::stod(fps) + 1e-6);
    }
}

// The commands' natural look against the scene's plain one on the same frame: the mask's colours and
// edges differ, the frame away from the face does not.
TEST_F(RenderTest, TheLookDecidesHowTheFaceIsBlended) {
  std::map<std::string, cv::Mat> frames;
  for (const std::string look : {"natural", "plain"}) {
    const fs::path out = dir_ / look;
    fs::create_directories(out);
    const Outcome run =
        RunFacereel({"preview", "--video", clip_.string(), "--photo", photo_.string(), "--frames", "4",
                     "--pick", "3", "--frames-out", out.string(), "--look", look},
                    dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    frames[look] = cv::imread((out / "frame_00003.png").string());
    ASSERT_FALSE(frames[look].empty());
    // The template's own size, as render records it.
    EXPECT_EQ(frames[look].size(), cv::Size(testing::kClipWidth, testing::kClipHeight));
  }
  cv::Mat diff;
  cv::absdiff(frames["natural"], frames["plain"], diff);
  cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
  const cv::Rect corner(0, 0, diff.cols / 8, diff.rows / 8);
  EXPECT_EQ(cv::countNonZero(diff(corner) > 3), 0);
  EXPECT_GT(cv::countNonZero(diff > 20), 2000);
}

// A phone photo stored sideways with its EXIF orientation is read upright: the face is found and
// replaced as in the upright photo.
TEST_F(RenderTest, PhonePhotosAreReadAsTheirOrientationSays) {
  const cv::Mat upright = testing::LoadRgb(photo_);
  std::map<std::string, cv::Mat> frames;
  for (const int orientation : {1, 6, 8}) {
    SCOPED_TRACE(orientation);
    cv::Mat stored;
    cv::cvtColor(testing::StoredForOrientation(upright, orientation), stored, cv::COLOR_RGB2BGR);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", stored, jpeg, {cv::IMWRITE_JPEG_QUALITY, 98}));
    const fs::path photo = dir_ / ("phone-" + std::to_string(orientation) + ".jpg");
    testing::WriteBytes(photo, testing::WithExifOrientation(jpeg, orientation));
    const fs::path out = dir_ / ("frames-" + std::to_string(orientation));
    fs::create_directories(out);
    const Outcome run = RunFacereel({"preview", "--video", clip_.string(), "--photo", photo.string(),
                                     "--frames", "4", "--pick", "3", "--frames-out", out.string(), "-v"},
                                    dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("of 400x500"));  // the face found in the upright photo's pixels
    frames[std::to_string(orientation)] = cv::imread((out / "frame_00003.png").string());
    ASSERT_FALSE(frames[std::to_string(orientation)].empty());
  }
  for (const char* turned : {"6", "8"}) {
    cv::Mat diff, grey;
    cv::absdiff(frames["1"], frames[turned], diff);
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    EXPECT_LT(cv::mean(grey)[0], 1.5) << turned;
  }
}

// A BlazeFace model that does not load (junk, or cut short) is named on the terminal with what stands
// in for it, and the cascade then finds the faces as it does for the plain look.
TEST_F(RenderTest, ABrokenBlazeFaceModelIsNamedAndTheCascadeStandsIn) {
  const fs::path assets = dir_ / "assets";
  fs::create_directories(assets / "models");
  for (const auto& entry : fs::directory_iterator(testing::AssetDir()))
    if (entry.path().filename() != "models")
      fs::create_symlink(entry.path(), assets / entry.path().filename());
  fs::create_symlink(testing::CascadePath(), assets / "models" / testing::CascadePath().filename());
  fs::create_symlink(testing::ShapePredictorPath(),
                     assets / "models" / testing::ShapePredictorPath().filename());
  const fs::path model = assets / "models" / testing::BlazeFacePath().filename();
  const std::vector<uint8_t> whole = testing::ReadBytes(testing::BlazeFacePath());
  std::vector<uint8_t> junk(5000);
  std::mt19937 random(5);
  for (auto& byte : junk) byte = static_cast<uint8_t>(random());
  const char* saved = std::getenv("FACEREEL_ASSETS");
  const std::string savedAssets = saved ? saved : "";
  for (const auto& [what, bytes] :
       {std::pair{"junk", junk},
        std::pair{"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)}}) {
    SCOPED_TRACE(what);
    testing::WriteBytes(model, bytes);
    const fs::path output = dir_ / (std::string(what) + ".mp4");
    setenv("FACEREEL_ASSETS", assets.c_str(), 1);
    const Outcome run = RunFacereel(RenderArgs(output), dir_);
    if (saved)
      setenv("FACEREEL_ASSETS", savedAssets.c_str(), 1);
    else
      unsetenv("FACEREEL_ASSETS");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("facereel: warning: the BlazeFace model \"" + model.string() +
                          "\" cannot be loaded (scripts/setup installs it); faces are found by the Haar "
                          "cascade instead"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr(kNoFaceReplacedMessage)));
  }
}

// A template cut short in its file decodes part of the frames its header states: the user is told
// where the decoding stopped, and a session as long as the template ends there instead of holding
// the last frame to the stated end.
TEST_F(RenderTest, ATemplateCutShortEndsWhereItsDecodingStops) {
  testing::ClipOptions options;
  options.frames = 150;
  const fs::path whole = testing::ReencodeClip(
      testing::MakeFaceClip(dir_ / "whole.mp4", options),
      {"-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-movflags", "+faststart"},
      dir_ / "whole-h264.mp4");
  // Its index comes first (faststart), the pictures after it: cut in the middle, the file still
  // states 150 frames.
  std::vector<uint8_t> bytes = testing::ReadBytes(whole);
  bytes.resize(bytes.size() / 2);
  const fs::path cut = dir_ / "cut.mp4";
  testing::WriteBytes(cut, bytes);
  std::vector<std::string> args = RenderArgs(dir_ / "out.mp4");
  *(std::find(args.begin(), args.end(), "--video") + 1) = cut.string();
  *(std::find(args.begin(), args.end(), "--length") + 1) = "auto";
  const Outcome run = RunFacereel(args, dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("facereel: warning: the template video cannot be decoded past frame "));
  EXPECT_THAT(run.err, HasSubstr(" of 150; the session ends there"));
  EXPECT_LT(Probe(dir_ / "out.mp4").video.seconds, 150 / 30.0 - 0.5);
}

// A key a settings file gives twice is taken from its last place, and the user is told.
TEST_F(RenderTest, ASettingGivenTwiceIsNamed) {
  const fs::path settings = dir_ / "twice.json";
  std::ofstream(settings) << R"({"VideoCaptureVizorel": {"maxFrame": 2000, "maxFrame": 640}})";
  const Outcome run = RunFacereel({"preview", "--video", clip_.string(), "--photo", photo_.string(),
                                   "--frames", "1", "--settings", settings.string()},
                                  dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("facereel: warning: the settings file " + settings.string() +
                        " gives VideoCaptureVizorel.maxFrame more than once; the last value is taken"));
}

// Previews that could not end, or would report frames they did not write.
TEST_F(RenderTest, PreviewsRefuseWhatTheyCannotFinish) {
  const fs::path fifo = dir_ / "settings.fifo";
  mkfifo(fifo.c_str(), 0644);
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  const std::vector<std::string> preview{"preview", "--video", clip_.string(), "--photo", photo_.string()};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = preview;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
    rlim_t fileSizeLimit = RLIM_INFINITY;
  } cases[] = {
      {"more frames than the template has", with({"--frames", "99999999"}), 2,
       "--frames takes 1 to 75, the template's frames (got 99999999)"},
      {"settings a FIFO", with({"--settings", fifo.string()}), 2,
       "the settings file '" + fifo.string() + "' is a FIFO, not a file to read"},
      // No file may pass 4 KB, and every frame does: each write fails as on a full disk.
      {"frames that cannot be written", with({"--frames", "8", "--frames-out", frames.string()}), 1,
       "cannot write " + (frames / "frame_0000").string(), 4 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min(c.fileSizeLimit, saved.rlim_max);
    setrlimit(RLIMIT_FSIZE, &lowered);
    const pid_t pid = StartFacereel(c.args, dir_);
    setrlimit(RLIMIT_FSIZE, &saved);
    const Outcome run = FinishFacereel(pid, dir_);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_TRUE(fs::is_empty(frames)) << ::testing::PrintToString(FolderEntries(frames));
  }
}

struct CommandLineCase {
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> words;  // on stdout for exit 0, on stderr otherwise
};

// What a user types wrong, and the two requests that only print: each refused before any session runs.
TEST_F(RenderTest, CommandLinesAreCheckedBeforeTheSessionStarts) {
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  const std::string out = (outDir / "session.mp4").string(), clip = clip_.string(), photo = photo_.string();
  const std::string absent = (dir_ / "absent.wav").string();
  const auto render = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"render", "--video", clip, "--photo", photo, "-o", out, "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const CommandLineCase cases[] = {
      {{"--version"}, 0, {"facereel 0.", "OpenCV 4.", "dlib 19.", "FFmpeg "}},
      {{"-V"}, 0, {"facereel 0."}},
      {{"demo", "--help"}, 0, {"--audio", "--message", "--messages-file", "-t,--target,--video"}},
      {{}, 2, {"a command is required: render, demo, preview, still, faces, live, studio, serve or worker"}},
      {{"rendr"}, 2, {"unknown command 'rendr' (did you mean 'render'?)"}},
      {{"render", "--vidoe", clip, "--photo", photo, "-o", out},
       2,
       {"unknown option '--vidoe' (did you mean '--video'?)"}},
      {render({"--lenght=3"}), 2, {"unknown option '--lenght' (did you mean '--length'?)"}},
      {render({"stray"}), 2, {"unexpected argument 'stray'"}},
      {render({"--mode", "2"}), 2, {"--mode takes 0 or 1, got '2'"}},
      {render({"--fps", "0"}), 2, {"the frame rate must be between 1 and 240 frames per second (got 0)"}},
      {render({"--fps", "-5"}), 2, {"the frame rate must be between 1 and 240 frames per second (got -5)"}},
      {render({"--fps", "241"}), 2, {"the frame rate must be between 1 and 240 frames per second (got 241)"}},
      {render({"-t", clip}),
       2,
       {"facereel: error: --video takes one value but was given 2 times (see --help)"}},
      {render({"--mode", "-1"}), 2, {"--mode takes 0 or 1, got '-1'"}},
      {render({"--mode", "abc"}), 2, {"--mode takes 0 or 1, got 'abc'"}},
      {render({"--audio", absent}), 2, {"the audio track '" + absent + "' is not a readable file"}},
      {render({"--look", "glossy"}), 2, {"--look takes natural or plain, got 'glossy'"}},
      {render({"--photo-face", "0"}),
       2,
       {"--photo-face counts the photo's faces from 1, the largest (got 0)"}},
      {{"preview", "--video", clip, "--photo-face", "-2"},
       2,
       {"--photo-face counts the photo's faces from 1"}},
      {{"live", "--camera", clip, "--photo", photo, "--microphone", "none", "--photo-face", "0", "-o", out},
       2,
       {"--photo-face counts the photo's faces from 1"}},
      {{"preview", "--video", clip, "--pick", "75"},
       2,
       {"--pick 75 is not one of the frames previewed (0 to 74)"}},
      {{"preview", "--video", clip, "--pick", "-1"}, 2, {"--pick -1 is not one of the frames previewed"}},
      {{"preview", "--video", clip, "--frames-out", "/nonexistent/x"},
       2,
       {"the frames folder '/nonexistent/x' does not exist or is not writable"}},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = RunFacereel(c.args, dir_);
    EXPECT_EQ(run.exitCode, c.exitCode);
    for (const std::string& word : c.words) EXPECT_THAT(c.exitCode == 0 ? run.out : run.err, HasSubstr(word));
    EXPECT_TRUE(fs::is_empty(outDir));
  }
  EXPECT_FALSE(fs::exists("/nonexistent"));
}

// How much greener than red and blue the middle of a screen is, where the clip's face is shown.
double GreenExcessInTheMiddle(const cv::Mat& bgr) {
  const int side = std::min(bgr.cols, bgr.rows) / 6;
  const cv::Scalar mean =
      cv::mean(bgr(cv::Rect(bgr.cols / 2 - side / 2, bgr.rows / 2 - side / 2, side, side)));
  return mean[1] - (mean[0] + mean[2]) / 2;
}

// A group photo's small faces are found, and --photo-face picks by size: the third largest face, the
// only green one, is the face that reaches the screen.
TEST_F(RenderTest, TheFaceOfAGroupPhotoIsPickedLargestFirst) {
  testing::GroupPhotoOptions group = testing::SevenFaceGroupPhoto();
  group.tints.assign(group.photos.size(), cv::Scalar::all(1));
  group.tints[testing::kSevenFacesLargestFirst[2]] = cv::Scalar(0.45, 1, 0.45);  // R, G, B
  cv::Mat bgr;
  cv::cvtColor(testing::MakeGroupPhoto(group), bgr, cv::COLOR_RGB2BGR);
  const fs::path photo = dir_ / "group.png";
  ASSERT_TRUE(cv::imwrite(photo.string(), bgr));

  std::map<std::string, double> green;
  for (const std::string face : {"1", "3"}) {
    const fs::path out = dir_ / ("face " + face);
    fs::create_directories(out);
    // The plain look shows the photo's own colours.
    const Outcome run =
        RunFacereel({"preview", "--video", clip_.string(), "--photo", photo.string(), "--frames", "4",
                     "--pick", "3", "--frames-out", out.string(), "--look", "plain", "--photo-face", face},
                    dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cv::Mat shown = cv::imread((out / "frame_00003.png").string());
    ASSERT_FALSE(shown.empty());
    green[face] = GreenExcessInTheMiddle(shown);
  }
  cv::Mat templateFrame;
  cv::cvtColor(testing::MakeFaceFrame(clipOptions_, 0), templateFrame, cv::COLOR_RGB2BGR);
  const double greenOfTheClip = GreenExcessInTheMiddle(templateFrame);
  EXPECT_GT(green["3"], greenOfTheClip + 40);
  EXPECT_LT(green["1"], greenOfTheClip + 15);
}

// A template in which no face is found still gives its video, with a warning that names the detector.
TEST_F(RenderTest, ARenderThatReplacesNoFaceSucceedsWithAWarning) {
  const fs::path clip = dir_ / "no face.mp4";
  {
    cv::VideoWriter writer(clip.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 30,
                           cv::Size(testing::kClipWidth, testing::kClipHeight));
    for (int i = 0; i < 20; ++i)
      writer.write(cv::Mat(testing::kClipHeight, testing::kClipWidth, CV_8UC3, cv::Scalar::all(60 + i)));
  }
  const struct {
    std::vector<std::string> extra;
    const char* detector;  // the one that searched the frames
  } cases[] = {
      {{}, "BlazeFace"},
      {{"--set", "useBlazeFaceDetector=false"}, "the Haar cascade"},
      {{"--look", "plain"}, "the Haar cascade"},
      {{"--look", "plain", "--set", "useDlibFaceDetecter=true"}, "dlib's HOG detector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detector);
    const fs::path output = dir_ / (std::to_string(&c - cases) + ".mp4");
    // As a user types it: the template has no sound, no --audio.
    std::vector<std::string> args{"render",        "-t", clip.string(),   "-s",
                                  photo_.string(), "-o", output.string(), "-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = RunFacereel(args, dir_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr(std::string("facereel: warning: ") + kNoFaceReplacedMessage + c.detector + "\n"));
    EXPECT_TRUE(Probe(output).video.present);
  }
  const Outcome withFace = RunFacereel(RenderArgs(dir_ / "face.mp4"), dir_);
  ASSERT_EQ(withFace.exitCode, 0) << withFace.err;
  EXPECT_THAT(withFace.err, ::testing::Not(HasSubstr(kNoFaceReplacedMessage)));
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

// -v tells the user facereel's steps; everything else, the system's log and FFmpeg's complaints about
// a bad sound file included, goes to the --log file only.
TEST_F(RenderTest, VerboseShowsFacereelsStepsAndTheLogFileTakesTheRest) {
  const fs::path noise = dir_ / "noise.m4a";
  std::ofstream(noise) << "not a sound track\n";
  const fs::path outDir = dir_ / "out", logFile = dir_ / "run.log";
  fs::create_directories(outDir);
  std::vector<std::string> args = RenderArgs(outDir / "session.mp4");
  *(std::find(args.begin(), args.end(), "--audio") + 1) = noise.string();
  args.insert(args.end(), {"-v", "--log", logFile.string()});

  const Outcome run = RunFacereel(args, dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("facereel: ", 0), 0u) << line;
  EXPECT_THAT(run.err, HasSubstr(" s  template " + clip_.string() + ": 320x240, 30 fps, 75 frames"));
  for (const char* step :
       {" s  face found in the photo: ", " s  recording started\n", " s  recording finished\n"})
    EXPECT_THAT(run.err, HasSubstr(step));
  EXPECT_THAT(run.err, HasSubstr(" s  wrote " + (outDir / "session.mp4").string() + ": 360x640"));

  const std::string log = ReadText(logFile);
  EXPECT_THAT(log, HasSubstr("] moov atom not found"));
  EXPECT_THAT(log, HasSubstr("info: capture.isOpened() true"));
  EXPECT_THAT(log, HasSubstr("facereel: wrote "));
}

}  // namespace
}  // namespace facereel
