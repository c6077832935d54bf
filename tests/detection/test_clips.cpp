// The shared clip fixtures: readable by cv::VideoCapture and holding faces both detectors find.
#include "support/clips.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "detection/face_detection.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
using testing::ClipMotion;
using testing::ClipOptions;

// The options do double duty: they build the clip, and their frame count and rate are what the
// opened file is checked against. The face count is the exact number that a frame must give to
// count as a hit.
struct ClipCase {
  const char* file;
  ClipOptions options;
  size_t faces;
};

TEST(FaceClips, AreReadableAndBothDetectorsFindTheirFacesInMostFrames) {
  ClipOptions moving, zooming, pair;
  moving.motion = ClipMotion::Horizontal;
  zooming.motion = ClipMotion::Zoom;
  pair.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  pair.motion = ClipMotion::Horizontal;
  pair.frames = 12;
  const ClipCase cases[] = {
      {"static.avi", {}, 1}, {"moving.mp4", moving, 1}, {"zooming.avi", zooming, 1}, {"pair.avi", pair, 2}};

  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  const std::filesystem::path dir = testing::ScratchDir("face_clips");
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.file);
    cv::VideoCapture capture(testing::MakeFaceClip(dir / c.file, c.options).string());
    ASSERT_TRUE(capture.isOpened());
    // OpenCV returns properties as doubles, so whole-number options compare exactly here.
    EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), c.options.frames);
    EXPECT_EQ(capture.get(cv::CAP_PROP_FPS), c.options.fps);
    int frames = 0, hogHits = 0, haarHits = 0;
    cv::Mat bgr, rgb, gray;
    while (capture.read(bgr)) {
      ASSERT_EQ(bgr.size(), cv::Size(320, 240));
      // OpenCV decodes video to BGR, while the detection calls take RGB; without the swap the red
      // and blue weights of the grey conversion would be exchanged.
      cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
      ++frames;
      // The comparison adds 1 or 0, so a frame with a spurious extra face counts as a miss just
      // like one with a face lost.
      hogHits += DetectFaceRects(rgb, true, cascade, detector, gray).size() == c.faces;
      haarHits += DetectFaceRects(rgb, false, cascade, detector, gray).size() == c.faces;
    }
    EXPECT_EQ(frames, c.options.frames);
    // Whole-number arithmetic rounds the limit down: the pair clip's 12 frames give 96 / 10 = 9,
    // so three may miss. With no frames read the limit would be 0, which is why the frame count is
    // checked first.
    EXPECT_GE(hogHits, frames * 8 / 10);
    EXPECT_GE(haarHits, frames * 8 / 10);
  }
}

TEST(FaceClips, ZoomGrowsAndMotionMovesTheFace) {
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  ClipOptions zoom, move;
  zoom.motion = ClipMotion::Zoom;
  move.motion = ClipMotion::Horizontal;
  cv::Mat gray;
  // Runs the HOG path on a generated frame, with no video coding in between. A frame without a
  // face gives an empty rectangle, so the vector is not indexed when it has no element.
  const auto face = [&](const ClipOptions& o, int i) {
    const std::vector<cv::Rect> r =
        DetectFaceRects(testing::MakeFaceFrame(o, i), true, cascade, detector, gray);
    return r.empty() ? cv::Rect() : r[0];
  };
  EXPECT_NEAR(face({}, 0).height, 100, 20);
  // Frames are numbered from 0, so the last one is at frames - 1.
  EXPECT_GT(face(zoom, zoom.frames - 1).height, face(zoom, 0).height * 1.3);
  EXPECT_GT(face(move, move.frames - 1).x, face(move, 0).x + 120);
}

TEST(ToneWav, Is48kHzStereo16BitPcm) {
  const auto path = testing::MakeToneWav(testing::ScratchDir("tone_wav") / "tone.wav", 0.5, 1000);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // Half a second at 48 kHz is 24000 frames of two channels and two bytes, 96000 bytes after the
  // 44-byte header. The size is asserted first because the lambdas below index the bytes
  // unchecked.
  ASSERT_EQ(bytes.size(), 44u + 24000 * 2 * 2);
  const auto u16 = [&](size_t at) {
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char is
    // signed. The low byte comes first: 0x80 then 0xBB gives 0xBB80, or 48000.
    return static_cast<unsigned>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
  };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1u);      // PCM
  EXPECT_EQ(u16(22), 2u);      // channels
  EXPECT_EQ(u32(24), 48000u);  // sample rate
  EXPECT_EQ(u16(34), 16u);     // bits
  EXPECT_EQ(u32(40), 96000u);  // data bytes
  // A 1 kHz tone peaks near half scale 12 samples after a zero crossing; both channels agree.
  const auto sample = [&](size_t frame, int channel) { return int16_t(u16(44 + frame * 4 + channel * 2)); };
  // A frame takes four bytes, so frame 12 has its first channel at byte 44 + 48 = 92 and its
  // second at 94.
  EXPECT_EQ(sample(0, 0), 0);
  EXPECT_NEAR(sample(12, 0), 16383, 2);
  EXPECT_EQ(sample(12, 1), sample(12, 0));
}

}  // namespace
}  // namespace facereel
