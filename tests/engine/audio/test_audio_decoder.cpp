#include "engine/audio/audio_decoder.h"

#include "engine/audio/audio_loader.h"
#include "engine/core/errors.h"
#include "support/fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace facereel::engine {
namespace {
namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

void PutLittleEndian(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 16-bit PCM WAV file holding a 440 Hz tone of the given amplitude on every channel.
void WriteToneWav(const fs::path& path, int rate, int channels, double seconds, double amplitude) {
  const auto frames = static_cast<uint32_t>(std::lround(seconds * rate));
  const uint32_t dataBytes = frames * channels * 2;
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  PutLittleEndian(out, 36 + dataBytes, 4);
  out << "WAVEfmt ";
  PutLittleEndian(out, 16, 4);
  PutLittleEndian(out, 1, 2);  // PCM
  PutLittleEndian(out, channels, 2);
  PutLittleEndian(out, rate, 4);
  PutLittleEndian(out, rate * channels * 2, 4);
  PutLittleEndian(out, channels * 2, 2);
  PutLittleEndian(out, 16, 2);
  out << "data";
  PutLittleEndian(out, dataBytes, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const double value = amplitude * std::sin(2 * std::numbers::pi * 440 * i / rate);
    for (int c = 0; c < channels; ++c)
      PutLittleEndian(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767))), 2);
  }
}

double ChannelRms(const DecodedAudio& audio, int channel) {
  double sum = 0;
  for (size_t i = 0; i < audio.frameCount(); ++i)
    sum += std::pow(audio.samples[i * audio.channels + channel], 2);
  return std::sqrt(sum / static_cast<double>(audio.frameCount()));
}

struct DecodeCase {
  const char* name;
  int fileRate, fileChannels;
  double seconds;
  int rate, channels;
};

class DecodeAudioFileTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeAudioFileTest, ResamplesToTheRequestedFormatKeepingLengthAndLevel) {
  const DecodeCase& c = GetParam();
  const fs::path path = testing::ScratchDir(std::string("audio_decoder_") + c.name) / "tone.wav";
  WriteToneWav(path, c.fileRate, c.fileChannels, c.seconds, 0.5);

  const DecodedAudio audio = DecodeAudioFile(path.string(), c.rate, c.channels);
  EXPECT_EQ(audio.sampleRate, c.rate);
  EXPECT_EQ(audio.channels, c.channels);
  EXPECT_EQ(audio.samples.size() % c.channels, 0u);
  EXPECT_NEAR(static_cast<double>(audio.frameCount()), c.seconds * c.rate, 0.002 * c.rate);
  for (int channel = 0; channel < c.channels; ++channel)
    EXPECT_NEAR(ChannelRms(audio, channel), 0.5 / std::sqrt(2.0), 0.02) << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(Wav, DecodeAudioFileTest,
                         ::testing::Values(DecodeCase{"SameFormat", 48000, 2, 1.0, 48000, 2},
                                           DecodeCase{"MonoUpsampledToStereo", 44100, 1, 1.5, 48000, 2},
                                           DecodeCase{"StereoDownsampledToMono", 22050, 2, 0.7, 16000, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DecodeAudioFile, AcceptsAFileUrlWithEscapes) {
  const fs::path path = testing::ScratchDir("audio_decoder_url") / "a tone.wav";
  WriteToneWav(path, 48000, 2, 0.5, 0.5);
  std::string url = "file://" + path.parent_path().string() + "/a%20tone.wav";
  EXPECT_EQ(DecodeAudioFile(url).frameCount(), 24000u);
}

// A session plays the first seconds of a long song: only those are decoded, as the whole decode
// would give them.
TEST(DecodeAudioFile, StopsAtTheLengthAsked) {
  const fs::path path = testing::ScratchDir("audio_decoder_long") / "song.wav";
  WriteToneWav(path, 44100, 2, 20, 0.5);
  const DecodedAudio whole = DecodeAudioFile(path.string());
  const DecodedAudio start = DecodeAudioFile(path.string(), 48000, 2, 3.0);
  EXPECT_EQ(start.frameCount(), 3u * 48000);
  ASSERT_GT(whole.samples.size(), start.samples.size());
  EXPECT_TRUE(std::equal(start.samples.begin(), start.samples.end(), whole.samples.begin()));
  EXPECT_EQ(DecodeAudioFile(path.string(), 48000, 2, 60.0).frameCount(), whole.frameCount());
}

TEST(DecodeAudioFile, FailsWithAMessageNamingTheFile) {
  const fs::path dir = testing::ScratchDir("audio_decoder_errors");
  std::ofstream(dir / "notes.txt") << "these are not sound samples, just a few words of text\n";
  const struct {
    std::string location;
    std::string reason;
  } cases[] = {
      {(dir / "missing.wav").string(), "No such file or directory"},
      {"http://example.com/song.mp3", "only local files are read"},
      {"file://example.com/song.mp3", "only local files are read"},
      {(dir / "notes.txt").string(), "notes.txt"},
  };
  for (const auto& c : cases) {
    try {
      DecodeAudioFile(c.location);
      ADD_FAILURE() << "no error for " << c.location;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), AllOf(HasSubstr("audio file " + c.location), HasSubstr(c.reason)));
    }
  }
  EXPECT_THROW(DecodeAudioFile((dir / "missing.wav").string(), 48000, 0), ArgumentException);
  for (const auto& c : cases) EXPECT_FALSE(HasAudioStream(c.location)) << c.location;
}

TEST(DecodeAudioFile, TellsWhetherAFileHasSound) {
  const fs::path path = testing::ScratchDir("audio_decoder_probe") / "tone.wav";
  WriteToneWav(path, 48000, 1, 0.2, 0.5);
  EXPECT_TRUE(HasAudioStream(path.string()));
  EXPECT_FALSE(HasAudioStream(testing::FacePhoto("2009_004587.jpg").string()));
}

// No location is no sound track, which the session plays as silence without an error.
TEST(AudioLoadRequest, AnEmptyLocationIsDoneAtOnceWithAnEmptyClip) {
  const AudioLoadRequest request("");
  ASSERT_TRUE(request.isDone());
  EXPECT_EQ(request.error(), "");
  ASSERT_NE(request.GetAudioClip(), nullptr);
  EXPECT_EQ(request.GetAudioClip()->samples().size(), 0u);
}

}  // namespace
}  // namespace facereel::engine
