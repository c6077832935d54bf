/*
 * Records generated pictures and tones, then reads the file back with FFmpeg's demuxer and
 * decoders and compares. Pictures and tones depend on their index alone, so the expected content
 * is computed again instead of being stored. A recording acquires a frame, fills it, commits it
 * with a time stamp in nanoseconds and ends with Dispose or destruction, after which the file can
 * be decoded. The fixture gives each test a scratch directory and a queue in which completion
 * callbacks wait until the test runs them. Further tests cover failing disks, misuse and the
 * mapping of time stamps to frame slots.
 */
#include "recording/mp4_output/mp4_file_recorder.h"

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/media/ffmpeg_error.h"
#include "recording/mp4_output/recording_timeline.h"
#include "support/fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace facereel {
namespace {
namespace fs = std::filesystem;
using engine::CheckFFmpeg;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kFps = 30;
constexpr int kBitRate = 5184000;
constexpr int kKeyframeSeconds = 3;
constexpr int64_t kSecond = 1'000'000'000;
// The channels differ in loudness, so swapped channels fail the level checks.
constexpr double kLeftAmplitude = 0.5;
constexpr double kRightAmplitude = 0.25;

// Multiplying before dividing keeps the error below one nanosecond instead of letting it add up:
// at 30 per second frame 1 is at 33,333,333 and frame 3 at exactly 100,000,000. The 64-bit kSecond
// keeps the product from overflowing an int.
int64_t FrameTime(int index, int rate = kFps) {
  return index * kSecond / rate;
}

// Four horizontal bands whose colours change with every frame; the top band differs from the
// bottom one, so a picture upside down fails too.
std::vector<uint8_t> BandPicture(int index, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // Integer division gives bands 0 to 3: with 240 rows, rows 0 to 59 are band 0 and rows 180 to
    // 239 are band 3.
    const int band = y * 4 / height;
    // The remainder keeps channels between 30 and 219, so the cast to a byte loses nothing. Band 0
    // of frame 0 is (30, 30, 40), band 3 is (180, 110, 110).
    const uint8_t colour[3] = {static_cast<uint8_t>(30 + (band * 50 + index * 7) % 190),
                               static_cast<uint8_t>(30 + (band * 90 + index * 11) % 190),
                               static_cast<uint8_t>(30 + (200 - band * 40 + index * 5) % 190)};
    for (int x = 0; x < width; ++x) std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], colour, 3);
  }
  return rgb;
}

// A 440 Hz tone on the first channel and a quieter 660 Hz tone on the others, from sample `first`.
std::vector<float> Tone(int64_t first, int frames, int rate, int channels) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // Time comes from the absolute sample number, so consecutive chunks join without a jump in
    // phase.
    const double t = static_cast<double>(first + i) / rate;
    for (int c = 0; c < channels; ++c)
      samples[static_cast<size_t>(i) * channels + c] =
          static_cast<float>(c == 0 ? kLeftAmplitude * std::sin(2 * std::numbers::pi * 440 * t)
                                    : kRightAmplitude * std::sin(2 * std::numbers::pi * 660 * t));
  }
  return samples;
}

// What FFmpeg's own demuxer and decoders find in a file.
struct DecodedFile {
  int width = 0;
  int height = 0;
  double videoSeconds = 0;
  std::vector<std::vector<uint8_t>> frames;  // RGB24, top row first
  bool hasAudio = false;
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> audio;  // interleaved

  // Zero for a file without sound, where dividing by the channel count would be undefined.
  size_t audioFrames() const { return channels ? audio.size() / channels : 0; }
  // Root mean square of one channel between two times in seconds; a full sine of amplitude a gives
  // a / sqrt(2). The range must not be empty and must lie within the decoded sound, as indices are
  // not checked.
  double ChannelRms(int channel, double from, double to) const {
    const auto begin = static_cast<size_t>(from * sampleRate), end = static_cast<size_t>(to * sampleRate);
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += std::pow(audio[i * channels + channel], 2);
    return std::sqrt(sum / static_cast<double>(end - begin));
  }
};

// The stream's parameters must be copied before the decoder is opened, since they carry the setup
// data that MP4 keeps outside the packets. The context is owned from the start, so a failing step
// still frees it.
engine::CodecContextPtr OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  engine::CodecContextPtr context(avcodec_alloc_context3(codec));
  CheckFFmpeg(avcodec_parameters_to_context(context.get(), stream->codecpar), "decoder parameters");
  CheckFFmpeg(avcodec_open2(context.get(), codec, nullptr), "open decoder");
  return context;
}

void KeepVideoFrame(const AVFrame* frame, DecodedFile& out) {
  engine::SwsContextPtr scaler(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                     frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
  // Without these details the scaler would assume a default matrix and range, and the colours
  // would shift against the committed ones. The source range follows the frame, the RGB side is
  // full range, and 0 and twice 1 << 16 mean neutral brightness, contrast and saturation in 16.16
  // fixed point.
  const int* coefficients = sws_getCoefficients(frame->colorspace);
  sws_setColorspaceDetails(scaler.get(), coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients,
                           1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
  uint8_t* planes[] = {rgb.data()};
  // Rows are packed without padding, which matches the layout of BandPicture.
  const int strides[] = {frame->width * 3};
  sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
  out.frames.push_back(std::move(rgb));
}

void KeepAudioFrame(const AVFrame* frame, DecodedFile& out) {
  // Planar float has one plane per channel, which the loops below interleave. A failed ASSERT
  // returns from this function alone and keeps no samples.
  ASSERT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
  for (int i = 0; i < frame->nb_samples; ++i)
    for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
      out.audio.push_back(reinterpret_cast<const float*>(frame->extended_data[c])[i]);
}

// A packet can yield no frame, one or several, so frames are taken until the decoder reports that
// it needs more input or is finished. A null packet starts the flush, which releases frames held
// back for reordering.
void Drain(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, DecodedFile& out) {
  CheckFFmpeg(avcodec_send_packet(decoder, packet), "send packet");
  while (avcodec_receive_frame(decoder, frame) >= 0) {
    if (decoder->codec_type == AVMEDIA_TYPE_VIDEO)
      KeepVideoFrame(frame, out);
    else
      KeepAudioFrame(frame, out);
  }
}

DecodedFile DecodeFile(const fs::path& path) {
  AVFormatContext* raw = nullptr;
  CheckFFmpeg(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open " + path.string());
  // Ownership starts after the check, because avformat_open_input frees its context itself when it
  // fails.
  engine::InputFormatContextPtr input(raw);
  CheckFFmpeg(avformat_find_stream_info(input.get(), nullptr), "stream info");
  DecodedFile out;
  const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // A missing stream gives a negative index. That is an error for video, while sound may be
  // absent.
  CheckFFmpeg(videoIndex, "video stream");
  const AVStream* videoStream = input->streams[videoIndex];
  out.width = videoStream->codecpar->width;
  out.height = videoStream->codecpar->height;
  // The duration counts units of the stream's time base.
  out.videoSeconds = static_cast<double>(videoStream->duration) * av_q2d(videoStream->time_base);
  auto video = OpenDecoder(videoStream);
  engine::CodecContextPtr audio;
  if (audioIndex >= 0) {
    audio = OpenDecoder(input->streams[audioIndex]);
    out.hasAudio = true;
    out.sampleRate = audio->sample_rate;
    out.channels = audio->ch_layout.nb_channels;
  }
  auto packet = engine::MakePacket();
  auto frame = engine::MakeFrame();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == videoIndex) Drain(video.get(), packet.get(), frame.get(), out);
    if (audio && packet->stream_index == audioIndex) Drain(audio.get(), packet.get(), frame.get(), out);
    // The same packet is filled again by the next read, so its data must be released first.
    av_packet_unref(packet.get());
  }
  // Both decoders are flushed at the end, or the last frames would be missing from the counts.
  Drain(video.get(), nullptr, frame.get(), out);
  if (audio) Drain(audio.get(), nullptr, frame.get(), out);
  return out;
}

// Mean absolute difference per channel between a decoded frame and the committed picture, the
// committed one sampled at the nearest pixel when the sizes differ.
double MeanDifference(const std::vector<uint8_t>& decoded, int width, int height,
                      const std::vector<uint8_t>& committed, int committedWidth, int committedHeight) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t d = (static_cast<size_t>(y) * width + x) * 3;
      // Nearest pixel by integer division: with 241 committed rows and 240 decoded ones, row 239
      // maps to 239 * 241 / 240 = 239, so the extra last row is not used.
      const size_t c =
          (static_cast<size_t>(y * committedHeight / height) * committedWidth + x * committedWidth / width) *
          3;
      // The bytes are promoted to int before the subtraction, so a negative difference is not
      // wrapped.
      for (int k = 0; k < 3; ++k) sum += std::abs(decoded[d + k] - committed[c + k]);
    }
  return sum / (static_cast<double>(width) * height * 3);
}

// Sorted because directory order is unspecified. Names with a leading dot are included, so a
// temporary file cannot go unnoticed.
std::vector<std::string> DirectoryEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, which would otherwise turn into nested
    // directories.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = testing::ScratchDir(name);
  }

  std::unique_ptr<MP4FileRecorder> MakeRecorder(const MP4Encoder& encoder, int width, int height,
                                                const fs::path& path) {
    // Both callbacks capture the fixture, so a recorder must not outlive it. Completion adds the
    // path to completed_, while posted work goes to the queue under the lock, whichever thread
    // posts it.
    return std::make_unique<MP4FileRecorder>(
        encoder, width, height, path.string(),
        [this](std::string file) { completed_.push_back(std::move(file)); },
        [this](std::function<void()> work) {
          std::lock_guard lock(mutex_);
          posted_.push_back(std::move(work));
        });
  }

  void RunPosted() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      // The queue is emptied under the lock but run outside it, so work that posts more work does
      // not block on the mutex.
      work.swap(posted_);
    }
    for (auto& item : work) item();
  }

  size_t PostedCount() {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  // Acquire, fill, commit: the frame is moved back to the recorder and must not be touched
  // afterwards. The picture takes its size from the frame itself.
  static void CommitPicture(MP4FileRecorder& recorder, int index, int64_t timestampNs) {
    auto frame = recorder.AcquireFrame();
    const auto picture = BandPicture(index, frame->width(), frame->height());
    std::copy(picture.begin(), picture.end(), frame->pixels().begin());
    recorder.CommitFrame(std::move(frame), timestampNs);
  }

  fs::path dir_;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
  std::vector<std::string> completed_;
};

// ---- Contents of a finished file --------------------------------------------------------------

struct RecordingCase {
  // Also becomes part of the test's name, so it has to be made of letters and digits.
  const char* name;
  int frameWidth, frameHeight;  // what the recorder is given; the encoder gets the same
  int sampleRate, channels;
  int frames;
  double audioLead;  // seconds from the first frame to the first sample (negative: sound first)
  // Size of the encoded picture: odd sides lose one pixel, 321 x 241 giving 320 x 240.
  int expectedWidth, expectedHeight;
};
// GoogleTest finds this by argument type and prints the name instead of the raw bytes.
void PrintTo(const RecordingCase& c, std::ostream* out) {
  *out << c.name;
}

class RecordingContents : public RecorderTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(RecordingContents, HoldsTheCommittedFramesAndSound) {
  const RecordingCase& c = GetParam();
  const MP4Encoder encoder(c.frameWidth, c.frameHeight, kFps, kBitRate, kKeyframeSeconds, c.sampleRate,
                           c.channels);
  const fs::path path = dir_ / "clip.mp4";
  auto recorder = MakeRecorder(encoder, c.frameWidth, c.frameHeight, path);

  // Sound in chunks of one frame time, committed in time order with the frames.
  const int chunk = c.sampleRate / kFps;
  const int64_t lead = std::llround(c.audioLead * kSecond);
  int nextFrame = 0, nextChunk = 0;
  // Merges two time-ordered streams. Sound goes first when it is strictly earlier or the pictures
  // have run out, so a tie goes to the picture: with a lead of 0.5 s, chunk 0 and frame 15 both
  // fall on 500 ms and the frame is committed first. Without sound, chunk is 0 and frames alone
  // are committed.
  while (nextFrame < c.frames || (chunk > 0 && nextChunk < c.frames)) {
    const int64_t chunkTime = lead + FrameTime(nextChunk);
    if (chunk > 0 && nextChunk < c.frames && (nextFrame == c.frames || chunkTime < FrameTime(nextFrame))) {
      // The tone counts from its own first sample, whatever the lead.
      const auto samples = Tone(static_cast<int64_t>(nextChunk) * chunk, chunk, c.sampleRate, c.channels);
      recorder->CommitSamples(samples, chunkTime);
      ++nextChunk;
    } else {
      CommitPicture(*recorder, nextFrame, FrameTime(nextFrame));
      ++nextFrame;
    }
  }
  // Finishes the file; it cannot be decoded before this.
  recorder->Dispose();

  const DecodedFile file = DecodeFile(path);
  EXPECT_EQ(file.width, c.expectedWidth);
  EXPECT_EQ(file.height, c.expectedHeight);
  ASSERT_EQ(file.frames.size(), static_cast<size_t>(c.frames));
  EXPECT_NEAR(file.videoSeconds, static_cast<double>(c.frames) / kFps, 1.0 / kFps);
  // Neighbouring frames differ by at least 7, 11 and 5 in the three channels, a mean of about 7.7.
  // The limit of 4 leaves room for coding loss yet catches a picture that is one frame off.
  for (int i = 0; i < c.frames; ++i)
    EXPECT_LT(MeanDifference(file.frames[i], file.width, file.height,
                             BandPicture(i, c.frameWidth, c.frameHeight), c.frameWidth, c.frameHeight),
              4.0)
        << "frame " << i;

  ASSERT_EQ(file.hasAudio, c.sampleRate > 0);
  if (!file.hasAudio) return;
  EXPECT_EQ(file.sampleRate, c.sampleRate);
  EXPECT_EQ(file.channels, c.channels);
  const double committed = static_cast<double>(c.frames) * chunk / c.sampleRate;
  const double seconds = static_cast<double>(file.audioFrames()) / file.sampleRate;
  // The file starts with the first frame, so late sound is preceded by silence and early sound is
  // cut: one second of tone gives 1.5 s with a lead of 0.5 and 0.8 s with a lead of -0.2.
  EXPECT_NEAR(seconds, committed + c.audioLead, 0.05);
  // The tone is where it was committed, on the channel it was committed to.
  const double toneStart = std::max(0.0, c.audioLead);
  // The margins of 0.05 s keep the tone's edges out of the measurement. The expected levels are
  // about 0.354 here and 0.177 on the second channel.
  EXPECT_NEAR(file.ChannelRms(0, toneStart + 0.05, seconds - 0.05), kLeftAmplitude / std::sqrt(2.0), 0.05);
  if (c.channels > 1) {
    EXPECT_NEAR(file.ChannelRms(1, toneStart + 0.05, seconds - 0.05), kRightAmplitude / std::sqrt(2.0), 0.03);
  }
  if (c.audioLead > 0.1) {
    // The gap before late sound must hold real silence, or the tone would start too early.
    EXPECT_LT(file.ChannelRms(0, 0.0, c.audioLead - 0.05), 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, RecordingContents,
    ::testing::Values(RecordingCase{"Stereo", 320, 240, 48000, 2, 45, 0.0, 320, 240},
                      RecordingCase{"OddSizeMono", 321, 241, 44100, 1, 30, 0.0, 320, 240},
                      RecordingCase{"Silent", 240, 320, 0, 0, 20, 0.0, 240, 320},
                      RecordingCase{"SoundStartsLate", 320, 240, 48000, 2, 30, 0.5, 320, 240},
                      RecordingCase{"SoundStartsEarly", 320, 240, 48000, 2, 30, -0.2, 320, 240}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- File placement and hand-over ----------------------------------------------------------------

TEST_F(RecorderTest, PathAppearsOnlyWhenTheFileIsCompleteAndCompletionIsPosted) {
  const fs::path path = dir_ / "session.mp4";
  auto recorder =
      MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 48000, 2), 320, 240, path);
  for (int i = 0; i < 10; ++i) CommitPicture(*recorder, i, FrameTime(i));

  EXPECT_FALSE(fs::exists(path));
  const auto during = DirectoryEntries(dir_);
  // While recording, the one entry is a hidden temporary file in the target directory, where a
  // rename can put it in place in a single step.
  ASSERT_EQ(during.size(), 1u);
  EXPECT_THAT(during[0], StartsWith(".session.mp4."));

  recorder->Dispose();
  EXPECT_THAT(DirectoryEntries(dir_), ElementsAre("session.mp4"));
  EXPECT_TRUE(completed_.empty()) << "completion must go through the main-thread queue";
  EXPECT_EQ(PostedCount(), 1u);

  // A second Dispose must neither fail nor post completion again.
  recorder->Dispose();
  EXPECT_EQ(PostedCount(), 1u);
  RunPosted();
  EXPECT_THAT(completed_, ElementsAre(path.string()));
  EXPECT_EQ(DecodeFile(path).frames.size(), 10u);
}

TEST_F(RecorderTest, DestructionFinishesTheFile) {
  const fs::path path = dir_ / "dropped.mp4";
  {
    auto recorder =
        MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 0, 0), 320, 240, path);
    for (int i = 0; i < 5; ++i) CommitPicture(*recorder, i, FrameTime(i));
  }
  EXPECT_THAT(DirectoryEntries(dir_), ElementsAre("dropped.mp4"));
  // The completion runs after the recorder is gone, so the posted work must own what it uses.
  RunPosted();
  EXPECT_THAT(completed_, ElementsAre(path.string()));
}

TEST_F(RecorderTest, RefusesADirectoryItCannotWriteAndLeavesNothing) {
  // The temporary stream closes at the end of the statement, so the file exists before the loop
  // starts.
  std::ofstream(dir_ / "plain-file") << "not a directory";
  // Tests run as root, who may write anywhere that exists; a path under a regular file fails for all.
  for (const fs::path& unwritable : {dir_ / "missing", dir_ / "plain-file"}) {
    const fs::path path = unwritable / "out.mp4";
    try {
      MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 48000, 2), 320, 240, path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const std::system_error& error) {
      // The message names the directory, not the file, and the error comes at the start, before
      // any frame could be lost.
      EXPECT_THAT(error.what(), StartsWith("cannot write the recording to " + unwritable.string() + ": "));
    }
    // The missing directory must not have been created either.
    EXPECT_THAT(DirectoryEntries(dir_), ElementsAre("plain-file"));
  }
}

TEST_F(RecorderTest, AnEncoderThatCannotOpenLeavesNothing) {
  // AAC has no 12 345 Hz rate.
  EXPECT_THROW(MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 12345, 2), 320, 240,
                            dir_ / "out.mp4"),
               engine::FFmpegError);
  // No recorder was handed out that could be disposed of, so the failed start has to clean up
  // after itself.
  EXPECT_TRUE(DirectoryEntries(dir_).empty());
}

// ---- Failures after the start ----------------------------------------------------------------------

// Lowers the largest file this process may write; writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
    // turns the event into an ordinary write error.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // The soft limit alone is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the signal is ignored until the old limit is back.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(RecorderTest, AFailedWriteRemovesTheTemporaryFileAndReportsNoPath) {
  const fs::path path = dir_ / "full.mp4";
  engine::LogCapture log;
  {
    // Declared before the recorder, so the limit holds until the recorder is destroyed and is
    // lifted before the checks.
    FileSizeLimit limit(100'000);
    auto recorder =
        MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 48000, 2), 320, 240, path);
    std::mt19937 random(7);  // noise compresses badly, so the file outgrows the limit quickly
    // At 5,184,000 bits per second two seconds of pictures aim at about 1.3 MB, far beyond the
    // 100,000 bytes allowed.
    for (int i = 0; i < 60; ++i) {
      auto frame = recorder->AcquireFrame();
      for (auto& byte : frame->pixels()) byte = static_cast<uint8_t>(random());
      recorder->CommitFrame(std::move(frame), FrameTime(i));
    }
    recorder->Dispose();
  }
  EXPECT_TRUE(DirectoryEntries(dir_).empty());
  const auto errors = log.texts(engine::LogLevel::Error);
  // One error for the whole recording, however many writes failed; Dispose itself does not throw.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr(path.string()));
  EXPECT_EQ(PostedCount(), 0u);
}

TEST_F(RecorderTest, AFailedRenameRemovesTheTemporaryFileAndReportsNoPath) {
  const fs::path path = dir_ / "taken.mp4";
  engine::LogCapture log;
  auto recorder = MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 0, 0), 320, 240, path);
  CommitPicture(*recorder, 0, 0);
  // Created after the recording has started, so the start succeeds and the final rename is what
  // fails.
  fs::create_directories(path / "occupied");  // a non-empty directory cannot be replaced by a file
  recorder->Dispose();
  EXPECT_THAT(DirectoryEntries(dir_), ElementsAre("taken.mp4"));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(log.texts(engine::LogLevel::Error).size(), 1u);
  EXPECT_EQ(PostedCount(), 0u);
}

TEST_F(RecorderTest, RejectsForeignFramesAndCommitsAfterDispose) {
  auto recorder = MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 48000, 2), 320, 240,
                               dir_ / "out.mp4");
  // Width and height swapped give the same number of bytes, so the recorder has to compare the
  // sides and not the buffer size.
  EXPECT_THROW(recorder->CommitFrame(std::make_unique<RecorderFrame>(240, 320), 0),
               engine::ArgumentException);
  EXPECT_THROW(recorder->CommitFrame(nullptr, 0), engine::ArgumentNullException);
  // The refused commits above must leave the recorder usable.
  CommitPicture(*recorder, 0, 0);
  recorder->Dispose();
  EXPECT_THROW(recorder->AcquireFrame(), std::logic_error);
  const std::vector<float> samples(64);
  EXPECT_THROW(recorder->CommitSamples(samples, 0), std::logic_error);
}

// ---- Time stamps ----------------------------------------------------------------------------------

TEST(RecordingTimeline, PtsStrictlyIncreaseWithoutStretchingTime) {
  struct Case {
    const char* name;
    std::vector<double> stamps;  // in frame times
    // Slots in the file, nullopt for a dropped frame. A stamp whose slot is taken moves on if the
    // next free slot is at most one frame time away: at twice the rate, 1 finds slot 1 taken and
    // gets 2, while 1.5 would have to wait until 3 and is dropped.
    std::vector<std::optional<int64_t>> expected;
  };
  const Case cases[] = {
      {"steady", {0, 1, 2, 3}, {0, 1, 2, 3}},
      {"jitter rounds to the nearest slot", {0, 1.4, 1.6, 3.2}, {0, 1, 2, 3}},
      {"a gap keeps its length", {0, 1, 5}, {0, 1, 5}},
      {"a repeated stamp moves to the next slot", {0, 1, 1, 3}, {0, 1, 2, 3}},
      {"twice the frame rate drops every other frame",
       {0, 0.5, 1, 1.5, 2, 2.5},
       {0, 1, 2, std::nullopt, 3, std::nullopt}},
      {"a stamp before the last slot is dropped", {0, 1, 2, 0.5}, {0, 1, 2, std::nullopt}},
  };
  for (const Case& c : cases) {
    RecordingTimeline timeline(kFps, 48000);
    // Any start will do: the first stamp becomes slot 0.
    const int64_t origin = 123'456'789;
    std::vector<std::optional<int64_t>> pts;
    for (double stamp : c.stamps)
      pts.push_back(timeline.VideoPts(origin + std::llround(stamp * kSecond / kFps)));
    EXPECT_EQ(pts, c.expected) << c.name;
    // Sound is measured from the first frame too: 0.1 s before it is 4800 samples at 48 kHz, with
    // a negative sign.
    EXPECT_EQ(timeline.SampleOffset(origin - kSecond / 10), -4800) << c.name;
  }
}

// A film-rate template (24000 / 1001 frames per second) recorded at its own rate: each frame of the
// engine's clock is one slot of the file, over a minute and more, and the file says 23.976.
TEST_F(RecorderTest, AFractionalFrameRateGivesEveryFrameItsOwnSlot) {
  const engine::FrameRate film{24000, 1001};
  RecordingTimeline timeline(film, 48000);
  // About 83 seconds of film. Counted as 24 per second, the stamps would gain one slot in a
  // thousand and from around frame 500 round to the wrong one.
  for (int frame = 0; frame < 2000; ++frame) {
    const double seconds = frame / film.fps();
    ASSERT_EQ(timeline.VideoPts(std::llround(seconds * kSecond)), frame);
  }
  const fs::path path = dir_ / "film.mp4";
  auto recorder = MakeRecorder(MP4Encoder(320, 240, film, kBitRate, kKeyframeSeconds, 0, 0), 320, 240, path);
  for (int i = 0; i < 24; ++i) CommitPicture(*recorder, i, std::llround(i / film.fps() * kSecond));
  recorder->Dispose();
  const DecodedFile file = DecodeFile(path);
  EXPECT_EQ(file.frames.size(), 24u);
  // 24 frames of 1001 / 24000 s last 1.001 s.
  EXPECT_NEAR(file.videoSeconds, 24 / film.fps(), 1e-3);

  // A decimal rate is mapped to its exact fraction. 29.97 is merely close to 30000 / 1001, so the
  // match has to allow a small difference.
  const std::pair<double, engine::FrameRate> rates[] = {
      {30.0, {30, 1}}, {23.976023976, {24000, 1001}}, {29.97, {30000, 1001}}, {12.5, {25, 2}}};
  for (const auto& [fps, rate] : rates) EXPECT_EQ(engine::FrameRate::FromFps(fps), rate) << fps;
}

TEST_F(RecorderTest, FramesFasterThanTheFrameRateKeepTheFileInRealTime) {
  const fs::path path = dir_ / "fast.mp4";
  auto recorder = MakeRecorder(MP4Encoder(320, 240, kFps, kBitRate, kKeyframeSeconds, 0, 0), 320, 240, path);
  // Two stamps fall into each slot of the file, so about half of the 60 frames are dropped and the
  // length stays one second instead of doubling.
  for (int i = 0; i < 60; ++i) CommitPicture(*recorder, i, FrameTime(i, 60));  // one second at 60 Hz
  recorder->Dispose();
  const DecodedFile file = DecodeFile(path);
  EXPECT_NEAR(file.videoSeconds, 1.0, 1.5 / kFps);
  EXPECT_NEAR(static_cast<double>(file.frames.size()), kFps, 1.0);
}

}  // namespace
}  // namespace facereel
