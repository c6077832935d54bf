// The output options as a user types them: times and bit rates in ffmpeg's forms, and the format each
// output name and option gives.
#include "app/output_options.h"

#include <gtest/gtest.h>

namespace facereel {
namespace {

TEST(OutputOptions, TimesAreReadInFfmpegsForms) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[]{
      {"12", 12},
      {"12.5", 12.5},
      {"0", 0},
      {"1:02.5", 62.5},
      {"01:02:03.250", 3723.25},
      {"90", 90},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1:60", std::nullopt},
      {"1.5:00", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"12s", std::nullopt},
      {" 12", std::nullopt},
      {"1:", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> seconds = ParseTimeText(c.text);
    // Presence is compared first, so that both optionals hold a value when they are dereferenced
    // below.
    ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
    if (seconds) {
      EXPECT_DOUBLE_EQ(*seconds, *c.seconds);
    }
  }
}

// The suffixes are decimal, so "2.5M" is 2.5 * 1000000 = 2500000, and k counts in either case. A
// sign, a word or the suffix G yields no value instead of a partly read number.
TEST(OutputOptions, BitRatesTakeKAndMSuffixes) {
  const struct {
    const char* text;
    std::optional<long long> bitRate;
  } cases[]{
      {"128000", 128000}, {"128k", 128000},       {"5M", 5000000},       {"2.5M", 2500000},    {"64K", 64000},
      {"", std::nullopt}, {"fast", std::nullopt}, {"-5M", std::nullopt}, {"5G", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseBitRate(c.text), c.bitRate);
  }
}

// A request with one text option set.
OutputRequest With(std::string OutputRequest::*option, const char* value) {
  // The pointer to member lets one helper set the codec, the bit rate or the format, leaving the
  // other options at their defaults.
  OutputRequest request;
  request.*option = value;
  return request;
}

// The extension is matched without regard to case, and a format option decides where the name does
// not help, as with out.bin. The expected crf follows the codec (H264 23, Hevc 28, Vp9 31, Av1 35)
// and is absent once a bit rate is given or the codec is Gif. The name "-" means standard output,
// in Mp4 unless a format is named.
TEST(OutputOptions, TheDefaultIsQualityBasedAndTheNameOrFormatPicksTheContainer) {
  const struct {
    const char* output;
    OutputRequest request;
    Container container;
    VideoCodec codec;
    std::optional<int> crf;
    bool toStandardOutput;
  } cases[]{
      {"out.mp4", {}, Container::Mp4, VideoCodec::H264, 23, false},
      {"OUT.MKV", {}, Container::Mkv, VideoCodec::H264, 23, false},
      {"out.webm", {}, Container::Webm, VideoCodec::Vp9, 31, false},
      {"out.mp4", With(&OutputRequest::codec, "hevc"), Container::Mp4, VideoCodec::Hevc, 28, false},
      {"out.mp4", With(&OutputRequest::codec, "av1"), Container::Mp4, VideoCodec::Av1, 35, false},
      {"out.mp4", With(&OutputRequest::bitRate, "3M"), Container::Mp4, VideoCodec::H264, std::nullopt, false},
      {"out.gif", {}, Container::Gif, VideoCodec::Gif, std::nullopt, false},
      {"out.bin", With(&OutputRequest::format, "mov"), Container::Mov, VideoCodec::H264, 23, false},
      {"-", {}, Container::Mp4, VideoCodec::H264, 23, true},
      {"-", With(&OutputRequest::format, "mkv"), Container::Mkv, VideoCodec::H264, 23, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const OutputChoice choice = ChooseOutputFormat(c.request, c.output, {}, false);
    // The format is dereferenced below, so a refused choice ends the test here and prints its
    // problem.
    ASSERT_TRUE(choice.format) << choice.problem;
    EXPECT_EQ(choice.format->container, c.container);
    EXPECT_EQ(choice.format->codec, c.codec);
    EXPECT_EQ(choice.format->crf, c.crf);
    EXPECT_EQ(choice.format->toStandardOutput, c.toStandardOutput);
    EXPECT_EQ(choice.format->copyAudioFrom, "") << "no sound to copy";
  }
}

}  // namespace
}  // namespace facereel
