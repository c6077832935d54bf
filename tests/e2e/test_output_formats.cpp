// Output as ffmpeg users expect it: the container from the output's extension or --format, the codec
// checked against it, quality, the part of the template (--start/--end), standard output, GIF and
// WebP, and the template's sound copied as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/video_check.h"
#include "engine/audio/audio_decoder.h"
#include "engine/media/video_decoder.h"
#include "support/clips.h"
#include "support/e2e_run.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing::e2e;

// A short, small template keeps each render's CPU low: 2.5 s at 10 fps, 320 x 240.
constexpr double kFps = 10;
// At 10 frames a second this makes 2.5 s. The literals frame=25 and vp9,25 in the pipe test and
// "2.50 s" in the refusal messages repeat these figures, so they must change together with it.
constexpr int kFrames = 25;

// Every frame of a video, as B, G, R.
std::vector<cv::Mat> DecodeAll(const fs::path& file) {
  // A file that cannot be opened gives an empty vector, not an error, so callers check the number
  // of frames before they index into it.
  engine::VideoDecoder video;
  std::vector<cv::Mat> frames;
  if (!video.Open(file.string(), 1)) return frames;
  // The same Mat is read into on each turn and copies of a Mat share their pixels, so the clone is
  // what gives each stored frame a picture of its own.
  for (cv::Mat frame; video.Read(frame);) frames.push_back(frame.clone());
  return frames;
}

// Averages the absolute difference after turning it to grey, on a scale of 0 to 255. The grey
// weights count: a difference of 10 in blue alone gives about 1.1, in green alone about 5.9. Both
// pictures must have the same size and type, or absdiff throws.
double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff, grey;
  cv::absdiff(a, b, diff);
  cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
  return cv::mean(grey)[0];
}

// The template is made and decoded once for the suite, since the tests only read it. Outputs go to
// the shared dir_ under names that differ from test to test, while each test has its own logs_
// folder and can therefore check what a run leaves there.
class OutputFormatTest : public ::testing::Test {
 protected:
  // The reference frames are decoded from the finished template file, not taken from the
  // generator, so they already carry that file's own compression and a comparison sees only what
  // the render added.
  static void SetUpTestSuite() {
    dir_ = new fs::path(testing::ScratchDir("e2e_output_formats"));
    testing::ClipOptions options;
    options.frames = kFrames;
    options.fps = kFps;
    options.motion = testing::ClipMotion::Horizontal;
    const fs::path clip = testing::MakeFaceClip(*dir_ / "clip.mp4", options);
    template_ = new fs::path(TemplateWithSound(*dir_, clip, kFrames / kFps));
    templateFrames_ = new std::vector<cv::Mat>(DecodeAll(*template_));
  }
  // Frees the path objects and the frames; the files on disk are not touched here.
  static void TearDownTestSuite() {
    delete templateFrames_;
    delete template_;
    delete dir_;
  }

  // A render of the template with its own sound and the given options, into `output`.
  Outcome Render(const fs::path& output, const std::vector<std::string>& options) const {
    // The caller's options go last, after -q, which lets the sound-copy test add -v and look for a
    // message. The -y is there because an output may exist already.
    std::vector<std::string> args{"render",
                                  "-t",
                                  template_->string(),
                                  "-s",
                                  testing::FacePhoto("2009_004587.jpg").string(),
                                  "-o",
                                  output.string(),
                                  "-q",
                                  "-y"};
    args.insert(args.end(), options.begin(), options.end());
    return RunFacereel(args, logs_);
  }

  static fs::path* dir_;
  static fs::path* template_;
  static std::vector<cv::Mat>* templateFrames_;
  // GoogleTest builds a new fixture object for each test, so this initialiser runs once a test,
  // when the current test's name is known, and gives it a folder under that name.
  fs::path logs_ = testing::ScratchDir(std::string("e2e_output_logs_") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Static members that are not inline need a definition outside the class. They stay null until
// SetUpTestSuite fills them.
fs::path* OutputFormatTest::dir_ = nullptr;
fs::path* OutputFormatTest::template_ = nullptr;
std::vector<cv::Mat>* OutputFormatTest::templateFrames_ = nullptr;

struct FormatCase {
  const char* output;  // file name: its extension picks the container
  std::vector<std::string> options;
  const char* codec;  // as ffprobe names it
  // When false, the test requires that there is no sound track and skips the comparison of the
  // sound.
  bool sound;
};

// For each case the file is probed for its codec and size, decoded to count its frames and compare
// the face's area with the template's, and then its sound is lined up with the template's. The
// ASSERTs guard steps that would make no sense after a failure, and they end the whole table, not
// just the case.
TEST_F(OutputFormatTest, EachContainerAndCodecGivesTheWholeClipWithItsFaceChangedAndItsSoundInStep) {
  const std::vector<FormatCase> cases{
      {"h264.mp4", {}, "h264", true},
      {"hevc.mp4", {"--codec", "hevc"}, "hevc", true},
      {"vp9.mp4", {"--codec", "vp9"}, "vp9", true},
      {"av1.mp4", {"--codec", "av1"}, "av1", true},
      {"h264.mov", {}, "h264", true},
      {"hevc.mov", {"--codec", "hevc"}, "hevc", true},
      {"h264.mkv", {}, "h264", true},
      {"av1.mkv", {"--codec", "av1"}, "av1", true},
      {"vp9.webm", {}, "vp9", true},
      {"av1.webm", {"--codec", "av1"}, "av1", true},
      {"named-by-format.out", {"--format", "mkv", "--codec", "vp9"}, "vp9", true},
      {"clip.gif", {}, "gif", false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.output);
    const fs::path output = *dir_ / c.output;
    const Outcome run = Render(output, c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With -q a successful render must print no warning at all, and standard output must hold the
    // path alone, so that a script can use it.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, output.string() + "\n");
    const MediaFacts facts = Probe(output);
    EXPECT_EQ(facts.video.codec, c.codec);
    EXPECT_EQ(facts.video.width, testing::kClipWidth);
    EXPECT_EQ(facts.video.height, testing::kClipHeight);
    const std::vector<cv::Mat> frames = DecodeAll(output);
    // Must stop the test on a mismatch: the middle frame is indexed in both vectors below.
    ASSERT_EQ(frames.size(), templateFrames_->size());
    if (std::string(c.codec) != "gif") {
      EXPECT_NEAR(facts.video.frameRate, kFps, 0.01);
    }
    // The face is changed: the picture differs from the template's where the face is, not elsewhere.
    const cv::Rect face(110, 60, 100, 120);
    // 25 / 2 is 12 in whole numbers, a frame well away from both ends of the clip.
    const int middle = kFrames / 2;
    EXPECT_GT(MeanDifference(frames[middle](face), (*templateFrames_)[middle](face)), 8);
    ASSERT_EQ(facts.audio.present, c.sound);
    if (!c.sound) continue;
    constexpr int kRate = 8000;
    const engine::DecodedAudio recorded = engine::DecodeAudioFile(output.string(), kRate, 1);
    const engine::DecodedAudio original = engine::DecodeAudioFile(template_->string(), kRate, 1);
    EXPECT_NEAR(recorded.seconds(), kFrames / kFps, 0.1);
    double match = 0;
    // The window ends at 2.5 - 0.2 = 2.3 s, short of the clip's end. The call fills in match,
    // which starts at 0 so that the check on it cannot pass by itself. At 8000 samples a second
    // the 0.005 s allowed for the lag is 40 samples.
    const double lag =
        BestLag(recorded.samples, original.samples, kRate, 0.1, kFrames / kFps - 0.2, 0.25, match);
    EXPECT_GT(match, 0.9);
    EXPECT_LT(std::abs(lag), 0.005) << "lag " << lag << " s";
  }
}

TEST_F(OutputFormatTest, AnAnimatedWebPHoldsEveryFrame) {
  const fs::path output = *dir_ / "clip.webp";
  const Outcome run = Render(output, {});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // FFmpeg 5.1 does not decode animated WebP: its frames are counted in the file.
  EXPECT_EQ(CountWebpFrames(output.string()), kFrames);
}

// The codec alone cannot tell a copy from a new encoding, since copied.mp4 and reencoded.mp4 both
// hold AAC. The test therefore looks for the message about copying as well.
TEST_F(OutputFormatTest, TheTemplatesSoundIsCopiedUnlessASoundOptionChangesIt) {
  const struct {
    const char* output;
    std::vector<std::string> options;
    const char* codec;
    bool copied;
  } cases[]{
      {"copied.mp4", {}, "aac", true},
      {"copied.mkv", {"--audio-codec", "copy"}, "aac", true},
      {"opus.mkv", {"--audio-codec", "opus"}, "opus", false},
      {"reencoded.mp4", {"--audio-bitrate", "96k"}, "aac", false},
      {"opus.webm", {}, "opus", false},  // WebM does not take AAC
      // A start within the track falls between its packets: the sound is cut exactly and encoded,
      // unless a copy (cut at the packet after the start) is asked for.
      {"cut.mp4", {"--start", "1"}, "aac", false},
      {"cut-copied.mp4", {"--start", "1", "--audio-codec", "copy"}, "aac", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const fs::path output = *dir_ / c.output;
    std::vector<std::string> options = c.options;
    // The message about copying is looked for in the verbose output; this comes after the -q that
    // Render puts in.
    options.push_back("-v");
    const Outcome run = Render(output, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Probe(output).audio.codec, c.codec);
    // Compared both ways: the message must be there for a copy and must be absent for sound that
    // was encoded again.
    EXPECT_EQ(run.err.find("the template's sound is copied as it is") != std::string::npos, c.copied);
  }
}

// Both renders leave the sound out, so the sizes compare the video alone.
TEST_F(OutputFormatTest, ALowerCrfGivesALargerFile) {
  const fs::path fine = *dir_ / "crf18.mp4", coarse = *dir_ / "crf30.mp4";
  ASSERT_EQ(Render(fine, {"--crf", "18", "--audio", "none"}).exitCode, 0);
  ASSERT_EQ(Render(coarse, {"--crf", "30", "--audio", "none"}).exitCode, 0);
  // The product is taken before the division, so the factor is really one and a half: a coarse
  // file of 100,000 bytes needs a fine one of more than 150,000.
  EXPECT_GT(fs::file_size(fine), fs::file_size(coarse) * 3 / 2);
}

// The frame of `frames` that `picture` is closest to.
size_t ClosestFrame(const cv::Mat& picture, const std::vector<cv::Mat>& frames) {
  // Starts from frame 0 and moves only to a strictly smaller difference, so the earliest of
  // equally close frames wins. An empty list also gives 0, so callers check their frames first.
  size_t closest = 0;
  for (size_t i = 1; i < frames.size(); ++i)
    if (MeanDifference(picture, frames[i]) < MeanDifference(picture, frames[closest])) closest = i;
  return closest;
}

TEST_F(OutputFormatTest, StartAndEndCutThatPartOfTheTemplateWithItsSound) {
  // Long enough for seconds 2 to 4.
  testing::ClipOptions options;
  // 45 frames at 10 a second last 4.5 s, which puts the cut's end at 4 s inside the template.
  options.frames = 45;
  options.fps = kFps;
  options.motion = testing::ClipMotion::Horizontal;
  const fs::path longer =
      TemplateWithSound(logs_, testing::MakeFaceClip(logs_ / "longer.mp4", options), options.frames / kFps);
  const std::vector<cv::Mat> templateFrames = DecodeAll(longer);
  // The same two times in two spellings, the second with ffmpeg's option names; both must cut the
  // same part. The second pass overwrites the first one's file, which is why -y is given.
  for (const auto& times : {std::vector<std::string>{"--start", "2", "--end", "4"},
                            std::vector<std::string>{"-ss", "00:00:02.000", "-to", "0:04"}}) {
    SCOPED_TRACE(times[0]);
    const fs::path output = *dir_ / "part.mp4";
    std::vector<std::string> args{"render",
                                  "-t",
                                  longer.string(),
                                  "-s",
                                  testing::FacePhoto("2009_004587.jpg").string(),
                                  "-o",
                                  output.string(),
                                  "-q",
                                  "-y"};
    args.insert(args.end(), times.begin(), times.end());
    const Outcome run = RunFacereel(args, logs_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<cv::Mat> frames = DecodeAll(output);
    // 2 s at 10 frames a second are 20 frames. The check must stop the test on a mismatch, as
    // front() and back() below need a frame to return.
    ASSERT_EQ(frames.size(), static_cast<size_t>(2 * kFps));
    // Frame 0 is the template's frame at 2 s, the last one the frame before 4 s.
    EXPECT_EQ(ClosestFrame(frames.front(), templateFrames), static_cast<size_t>(2 * kFps));
    // The end is exclusive: 4 * 10 - 1 = 39 is the last frame that starts before 4 s.
    EXPECT_EQ(ClosestFrame(frames.back(), templateFrames), static_cast<size_t>(4 * kFps - 1));
    constexpr int kRate = 8000;
    const engine::DecodedAudio recorded = engine::DecodeAudioFile(output.string(), kRate, 1);
    const engine::DecodedAudio original = engine::DecodeAudioFile(longer.string(), kRate, 1);
    EXPECT_NEAR(recorded.seconds(), 2.0, 0.05);
    double match = 0;
    // Sample 0 of the cut should be the template's sample at 2 s, number 16,000 at this rate, so
    // the expected lag is 2 s where the whole-clip test expects none. The tolerance, 1 / 10 / 2 =
    // 0.05 s, is half a frame.
    const double lag = BestLag(recorded.samples, original.samples, kRate, 0.1, 1.9, 2.25, match);
    EXPECT_GT(match, 0.9);
    EXPECT_NEAR(lag, 2.0, 1 / kFps / 2) << "the sound is the template's from 2 s on";
  }
}

TEST_F(OutputFormatTest, DashOWritesAWholeVideoToStandardOutputAndEveryMessageToStandardError) {
  const fs::path piped = *dir_ / "piped.mp4";
  // The cd applies to the whole pipeline, so a file that any part of it writes under a relative
  // name lands in logs_. The tee keeps a copy of the stream in dir_, outside that folder, so the
  // copy does not count among the files left behind.
  const std::string command =
      "cd '" + logs_.string() + "' && '" + std::string(FACEREEL_BINARY) + "' render -t '" +
      template_->string() + "' -s '" + testing::FacePhoto("2009_004587.jpg").string() +
      "' -o - -v 2>messages.txt | tee '" + piped.string() +
      "' | ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
      "-of csv=p=0 - >probe.txt";
  // A pipeline returns the status of its last command, here ffprobe. How the render itself went is
  // told by the messages and the decoded copy below.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string probe = ReadText(logs_ / "probe.txt");
  // ffprobe prints the fields in the order asked for, so the video's line begins with h264,25. The
  // frames are counted by decoding, not taken from the header.
  EXPECT_THAT(probe, HasSubstr("h264," + std::to_string(kFrames)));
  EXPECT_THAT(probe, HasSubstr("aac"));
  EXPECT_THAT(ReadText(logs_ / "messages.txt"), HasSubstr("wrote the video to standard output"));
  EXPECT_EQ(DecodeAll(piped).size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(FolderEntries(logs_).size(), 2u) << "nothing but the two text files is left";
}

TEST_F(OutputFormatTest, EveryContainerReachesAReaderOnThePipeWhole) {
  // Each reader takes the stream from a pipe, where it cannot seek back, so a container that needs
  // its end to be read first would fail here. The newline after frame=25 keeps a longer number
  // such as 250 from matching.
  const struct {
    const char* format;
    const char* reader;    // reads the pipe, leaving what it found in found.txt or found.<format>
    const char* expected;  // in found.txt; empty: the frames of found.<format> are counted
  } cases[]{
      {"mov", "ffmpeg -v error -nostats -i - -map 0:v -f null -progress found.txt -", "frame=25\n"},
      {"mkv", "ffmpeg -v error -nostats -i - -map 0:v -f null -progress found.txt -", "frame=25\n"},
      {"webm",
       "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 - "
       ">found.txt",
       "vp9,25\nopus"},
      // FFmpeg 5.1 reads GIF from files only, and does not decode animated WebP (its frames are counted
      // in the file).
      {"gif", "cat >found.gif", ""},
      {"webp", "cat >found.webp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // A folder for each format, so that a found.txt left by an earlier case cannot pass for this
    // one's.
    const fs::path work = logs_ / c.format;
    fs::create_directories(work);
    // The braces write the render's own exit status to a file before the pipe hides it behind the
    // reader's. The cd comes before the pipeline, so both sides of it work in the same folder.
    const std::string command = "cd '" + work.string() + "' && { '" + std::string(FACEREEL_BINARY) +
                                "' render -t '" + template_->string() + "' -s '" +
                                testing::FacePhoto("2009_004587.jpg").string() + "' -o - --format " +
                                c.format + " 2>messages.txt; echo $? >status.txt; } | " + c.reader;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadText(work / "status.txt"), "0\n") << ReadText(work / "messages.txt");
    const fs::path found = work / (std::string("found.") + c.format);
    // GIF frames are counted by decoding and WebP frames in the file itself; taking the larger
    // count lets one line serve both formats.
    if (std::string(c.expected).empty())
      EXPECT_EQ(std::max<size_t>(CountWebpFrames(found.string()), DecodeAll(found).size()), kFrames);
    else
      EXPECT_THAT(ReadText(work / "found.txt"), HasSubstr(c.expected));
  }
}

// The types of the whole top-level boxes at the start of an MP4 stream.
std::vector<std::string> WholeBoxes(const std::string& stream) {
  // Each box starts with its size in four bytes, highest first, and a type of four letters; the
  // size includes these eight bytes. A box not yet complete ends the walk: with 110 bytes read, a
  // 24-byte ftyp and a 100-byte moov give ftyp only, because 24 + 100 is past 110.
  std::vector<std::string> types;
  for (size_t at = 0; at + 8 <= stream.size();) {
    const auto byte = [&](size_t i) {
      // Goes through unsigned char because a plain char may be signed, and a byte of 0x80 would
      // then widen to 0xFFFFFF80 and spoil the size.
      return static_cast<uint32_t>(static_cast<unsigned char>(stream[at + i]));
    };
    const uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // A size below 8 cannot cover the box's own header, and a size of 0 would leave the loop
    // standing still.
    if (size < 8 || at + size > stream.size()) break;
    types.push_back(stream.substr(at + 4, 4));
    at += size;
  }
  return types;
}

bool StillRunning(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child to be collected later, which FinishFacereel relies on for the
  // exit status. With WNOHANG the call also succeeds while the child runs and then leaves si_pid
  // at 0, so that field tells the two apart; info is zeroed first for this.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The exit status of a run that ends within `limit` (128 + the signal when killed); -1 when it does
// not, and it is killed.
int ExitStatusWithin(pid_t pid, std::chrono::seconds limit) {
  // Polls every 10 ms against a steady clock, which changes to the system time do not move. The
  // pid must be a child that has not been collected yet.
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // Waits again after the kill so that no ended process stays behind uncollected.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Follows the shell's way of numbering: a process ended by SIGTERM, signal 15, gives 143, the
  // same as one that exits with 143 itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A session long enough that its render outlasts the first fragments: 7 s recorded, the template
// looped.
constexpr int kLongSession = 7;
constexpr int kLongSessionFrames = kLongSession * static_cast<int>(kFps);

// -o - sends the video as it is made: its header and first fragment reach the reader while the
// session still renders, a fragment follows at least every second, and the whole stream is the video.
TEST_F(OutputFormatTest, DashOSendsTheVideoWhileTheSessionIsStillRendering) {
  // The run works in this empty folder, while its messages go to logs_. Anything found here at the
  // end was put there by the render.
  const fs::path work = logs_ / "work";
  fs::create_directories(work);
  int pipe = -1;
  const pid_t pid = StartFacereelIntoPipe(
      {"render", "-t", template_->string(), "-s", testing::FacePhoto("2009_004587.jpg").string(), "-o", "-",
       "--length", std::to_string(kLongSession), "-v"},
      work, logs_, pipe);
  ASSERT_GT(pid, 0);
  std::string stream;
  bool fragmentSeen = false, fragmentWhileRendering = false;
  char buffer[1 << 16];
  // Reads until the writer closes its end. The loop goes on after the first fragment because a
  // full pipe would block the render, and because the whole stream is checked afterwards.
  for (ssize_t n; (n = read(pipe, buffer, sizeof buffer)) > 0;) {
    stream.append(buffer, static_cast<size_t>(n));
    // Once a fragment has been seen there is nothing more to look for, and walking the boxes from
    // the start after every read would be wasted work.
    if (fragmentSeen) continue;
    const std::vector<std::string> boxes = WholeBoxes(stream);
    fragmentSeen = std::find(boxes.begin(), boxes.end(), "mdat") != boxes.end();
    // Judged once, at the read that completes the first mdat box. The process must still be
    // running and must not have reported the end of the recording; a video sent in one go after
    // the session would fail the second condition even if the process lingered.
    fragmentWhileRendering = fragmentSeen && StillRunning(pid) &&
                             ReadText(logs_ / "stderr.txt").find("recording finished") == std::string::npos;
  }
  close(pipe);
  const Outcome run = FinishFacereel(pid, logs_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("wrote the video to standard output"));
  EXPECT_TRUE(fragmentWhileRendering);
  const std::vector<std::string> boxes = WholeBoxes(stream);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
  // Fragments of at most a second make about seven for this session; one fewer is allowed.
  EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), kLongSession - 1) << "a fragment every second";
  const fs::path streamed = logs_ / "streamed.mp4";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // decoded on the next line. Binary mode keeps the bytes as they came.
  std::ofstream(streamed, std::ios::binary) << stream;
  EXPECT_EQ(DecodeAll(streamed).size(), static_cast<size_t>(kLongSessionFrames));
  EXPECT_TRUE(Probe(streamed).audio.present);
  EXPECT_TRUE(FolderEntries(work).empty()) << "nothing is kept on disk on the way";
}

// A reader that stops early, or an interrupt, ends the render there with its reason and a failure
// status, and nothing is left on disk.
TEST_F(OutputFormatTest, ARenderWhoseStreamIsCutShortFailsWithItsReasonAndLeavesNothing) {
  // Both cases stop the render at the same point, after its first bytes. They differ in what stops
  // it, and so in the status and the message expected.
  const struct {
    bool readerCloses;  // else the render is terminated
    int exitCode;
    const char* message;
  } cases[]{
      {true, 1,
       "facereel: error: the recording could not be made: standard output: its reader stopped reading before "
       "the end of the video"},
      {false, 128 + SIGTERM, "facereel: error: terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const fs::path work = logs_ / (c.readerCloses ? "closed" : "terminated");
    fs::create_directories(work);
    int pipe = -1;
    const pid_t pid = StartFacereelIntoPipe(
        {"render", "-t", template_->string(), "-s", testing::FacePhoto("2009_004587.jpg").string(), "-o", "-",
         "--length", std::to_string(kLongSession), "-v"},
        work, logs_, pipe);
    ASSERT_GT(pid, 0);
    char start[100];
    size_t got = 0;
    // A read may return fewer bytes than asked for, hence the loop. Having 100 bytes proves that
    // the stream had begun before it is cut short.
    for (ssize_t n; got < sizeof start && (n = read(pipe, start + got, sizeof start - got)) > 0;)
      got += static_cast<size_t>(n);
    EXPECT_EQ(got, sizeof start);
    // The signal is sent before the pipe is closed; the other way round, the closed reader could
    // be the reason the render gives.
    if (!c.readerCloses) kill(pid, SIGTERM);
    close(pipe);
    // Status 1 in the first case means that the program noticed the closed pipe and reported it.
    // Had SIGPIPE ended it, the status would be 128 + 13 = 141 and there would be no message.
    EXPECT_EQ(ExitStatusWithin(pid, std::chrono::seconds(60)), c.exitCode);
    // Read only after the process has ended, so that its last messages are in the file.
    const std::string messages = ReadText(logs_ / "stderr.txt");
    EXPECT_THAT(messages, HasSubstr(c.message));
    EXPECT_THAT(messages, Not(HasSubstr("recording finished"))) << "the render ends there";
    EXPECT_THAT(messages, Not(HasSubstr("wrote the video")));
    EXPECT_TRUE(FolderEntries(work).empty()) << ::testing::PrintToString(FolderEntries(work));
  }
}

TEST_F(OutputFormatTest, ARecordingLeftInAFolderGetsItsContainersExtension) {
  // The program picks the file's name here, so the test finds it by listing the folder. Exactly
  // one entry also shows that no temporary file was left beside it.
  const fs::path folder = *dir_ / "folder";
  fs::create_directories(folder);
  const Outcome run = Render(folder, {"--format", "webm", "--end", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> entries = FolderEntries(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(fs::path(entries[0]).extension(), ".webm");
  EXPECT_EQ(run.out, (folder / entries[0]).string() + "\n");
  EXPECT_EQ(Probe(folder / entries[0]).video.codec, "vp9");
}

// Render supplies a valid template and photo, so the options in the table are the only reason for
// a refusal. Status 2 marks a request that was refused, as against 1 for a render that fails on
// the way.
TEST_F(OutputFormatTest, CombinationsThatCannotBeWrittenAreRefusedWithTheirReason) {
  // Made outside the "refused" folder, which has to stay empty.
  const fs::path song = testing::MakeToneWav(*dir_ / "song.wav", 3);
  const struct {
    const char* output;
    std::vector<std::string> options;
    const char* message;
  } cases[]{
      {"av1.mov", {"--codec", "av1"}, "AV1 video cannot go in MOV: MOV takes h264, hevc"},
      {"h264.webm", {"--codec", "h264"}, "H.264 video cannot go in WebM: WebM takes vp9, av1"},
      {"sound.gif", {"--audio", song.string()}, "GIF has no sound: leave out --audio"},
      {"sound.gif", {"--audio-codec", "aac"}, "GIF has no sound: leave out --audio-codec"},
      {"out.avi", {}, "the output '"},
      {"out", {}, "use one of mp4, mov, mkv, webm, gif, webp, or name the container with --format"},
      {"out.mp4", {"--format", "flv"}, "--format takes mp4, mov, mkv, webm, gif, webp (got 'flv')"},
      {"out.mp4", {"--codec", "mpeg2"}, "--codec takes h264, hevc, vp9 or av1 (got 'mpeg2')"},
      {"out.mp4", {"--crf", "60"}, "--crf for H.264 goes from 0 to 51 (got 60)"},
      {"out.mp4", {"--crf", "20", "--bitrate", "2M"}, "give --crf or --bitrate, not both"},
      {"out.mp4", {"--preset", "quick"}, "--preset 'quick' is not one of libx264's: ultrafast, superfast"},
      {"out.webm", {"--audio-codec", "aac"}, "aac sound cannot go in WebM: WebM takes opus (or copy)"},
      {"out.mp4",
       {"--audio", song.string(), "--audio-codec", "copy"},
       "--audio-codec copy: only the template's own sound is copied"},
      {"out.mp4", {"--bitrate", "fast"}, "--bitrate takes bit/s such as 2500k or 5M (got 'fast')"},
      {"out.mp4", {"--start", "1:75"}, "--start takes seconds or hh:mm:ss.ms (got '1:75')"},
      {"out.mp4", {"--start", "2", "--end", "1"}, "--end (1) must come after --start (2)"},
      {"out.mp4", {"--start", "9"}, "--start 9 is past the template's end (2.50 s)"},
      {"out.mp4", {"--end", "2", "--length", "3"}, "--end and --length both say where the session ends"},
      {"out.gif", {"--crf", "20"}, "GIF takes no --crf, --bitrate or --preset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const fs::path output = *dir_ / "refused" / c.output;
    // The folder exists before the run, so that a missing folder cannot be what keeps the output
    // from being written. All cases share it, and a file left by one would fail the later ones
    // too.
    fs::create_directories(output.parent_path());
    const Outcome run = Render(output, c.options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_TRUE(FolderEntries(output.parent_path()).empty());
  }
}

TEST_F(OutputFormatTest, VersionListsTheEncodersFound) {
  const Outcome run = RunFacereel({"--version"}, logs_);
  ASSERT_EQ(run.exitCode, 0);
  // The whole list is matched, names and order included, so this passes only where the FFmpeg in
  // use has every one of these encoders.
  EXPECT_THAT(run.out,
              HasSubstr("encoders: libx264 (h264), libx265 (hevc), libvpx-vp9 (vp9), libsvtav1 (av1), gif "
                        "(gif), libwebp_anim (webp), aac (aac), libopus (opus)"));
}

}  // namespace
}  // namespace facereel
