#pragma once
// Short media fixtures made at test time from real photos, so that no clip is committed.
//
//   ClipOptions options;                          // one face, static, 30 frames at 30 fps
//   options.motion = ClipMotion::Horizontal;
//   auto clip = MakeFaceClip(ScratchDir("x") / "face.avi", options);
//   cv::VideoCapture capture(clip.string());      // 320 x 240 frames
//
// Each face is the largest face dlib finds in its photo, scaled so that the face box is about
// `faceHeight` pixels tall and centred in its share of the frame; both detectors find it in most
// frames. The clip shows the photo's true colours, so cv::VideoCapture returns them in B, G, R order.
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace facereel::testing {

enum class ClipMotion {
  Static,      // the face stays put
  Horizontal,  // the face moves from left to right across its share of the frame
  Zoom,        // the face grows from 0.85 to 1.3 times faceHeight
};

inline constexpr int kClipWidth = 320;
inline constexpr int kClipHeight = 240;

struct ClipOptions {
  // One face per photo (file names as for FacePhoto); two photos put two faces side by side.
  std::vector<std::string> photos{"Tom_Cruise_avp_2014_4.jpg"};
  int frames = 30;
  double fps = 30;
  ClipMotion motion = ClipMotion::Static;
  int faceHeight = 100;
  int width = kClipWidth, height = kClipHeight;
};

// Ensures: frame `index` (0-based, of options.frames) of the clip, as an RGB width x height matrix.
cv::Mat MakeFaceFrame(const ClipOptions& options, int index);

// A group photo of one face per photo on a plain grey ground, in a grid of `columns` tiles a row: the
// face of photos[i], faceHeights[i] pixels tall, in the middle of tile i (row-major), with only the
// area round it (1.6 times the face box) taken from its photo, so that no other face of that photo
// shows. Tints, when given, multiply tile i's R, G, B. An RGB width x height matrix.
struct GroupPhotoOptions {
  std::vector<std::string> photos;
  std::vector<int> faceHeights;
  std::vector<cv::Scalar> tints = {};
  int columns = 4;
  int width = 1000, height = 500;
};
cv::Mat MakeGroupPhoto(const GroupPhotoOptions& options);
// Tile `index`'s place in MakeGroupPhoto's picture.
cv::Rect GroupPhotoTile(const GroupPhotoOptions& options, int index);

// Seven faces of three people at seven sizes, each about 1.16 times the next, on 1000 x 500 pixels:
// the largest is 150 pixels tall, none is 15 % of the width, the smallest is above 5 %.
GroupPhotoOptions SevenFaceGroupPhoto();
// SevenFaceGroupPhoto's tiles, the largest face's first.
inline constexpr int kSevenFacesLargestFirst[] = {1, 3, 5, 0, 6, 2, 4};

// A crowd of seven small faces: dlib's example photo 2008_004176.jpg shown 400 photo pixels wide on a
// kClipWidth x kClipHeight frame, so that its seven labelled faces (examples/faces/2008_004176.xml) are
// 30 pixels a side, a tenth of the width. Their boxes, in frame pixels, go to `faces` when given.
cv::Mat MakeCrowdFrame(std::vector<cv::Rect2f>* faces = nullptr);

// The same crowd on a frame 1.4 times as wide and tall (a grey ground round it), all of it twice as
// large: 896 x 672 pixels, its faces 60 px, a fifteenth of the width, as a seated group in a wide shot.
cv::Mat MakeWideCrowdFrame(std::vector<cv::Rect2f>* faces = nullptr);

// Writes the clip to `path`: Motion-JPEG in .avi, MPEG-4 Visual (mp4v) in .mp4. Returns path; throws when the
// file cannot be written.
std::filesystem::path MakeFaceClip(const std::filesystem::path& path, const ClipOptions& options = {});

// Writes a sine tone of `hz` at half full scale as a 48 kHz, stereo, 16-bit PCM WAV file. Returns path.
std::filesystem::path MakeToneWav(const std::filesystem::path& path, double seconds, double hz = 440.0);

// The same format, a sweep from fromHz to toHz at half full scale: no two stretches sound alike, so a
// copy of it can be lined up with the original by cross-correlation.
std::filesystem::path MakeChirpWav(const std::filesystem::path& path, double seconds, double fromHz,
                                   double toHz);

// Writes `out` (an MP4) with the picture of `video` and `sound` as its AAC sound track, cut to the
// shorter of the two, with the ffmpeg command-line tool. Returns out; throws when ffmpeg fails.
std::filesystem::path MuxWithSound(const std::filesystem::path& video, const std::filesystem::path& sound,
                                   const std::filesystem::path& out);

// Writes `out` from `video` with the ffmpeg command-line tool and the given output options (codec,
// filters, metadata), e.g. {"-c:v", "libx264", "-vf", "crop=318:238:0:0"}. Returns out; throws when
// ffmpeg fails.
std::filesystem::path ReencodeClip(const std::filesystem::path& video,
                                   const std::vector<std::string>& options, const std::filesystem::path& out);

}  // namespace facereel::testing
