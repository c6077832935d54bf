#include "support/clips.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

#include "bridge/landmark_detector.h"
#include "support/fixtures.h"

// POSIX leaves this declaration to the program; it hands our environment on to ffmpeg.
extern char** environ;

namespace facereel::testing {
namespace fs = std::filesystem;

namespace {

// The face rectangle is in pixels of the unscaled photo.
struct FacePhotoData {
  cv::Mat rgb;
  cv::Rect2f face;
};

// Photos are decoded and searched once per process.
const FacePhotoData& PhotoWithFace(const std::string& name) {
  // Held during detection too, so threads asking for the same photo do not search it twice. The
  // returned reference stays valid after unlocking because std::map never moves its entries and
  // none is erased or changed here.
  static std::mutex mutex;
  static std::map<std::string, FacePhotoData> cache;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(name); it != cache.end()) return it->second;

  FacePhotoData data{LoadRgb(FacePhoto(name)), {}};
  LandmarkDetector detector(ShapePredictorPath().string());
  detector.SetImage(data.rgb.data, data.rgb.cols, data.rgb.rows, 3);
  // The tallest face wins. If it stays 0 nothing was found, and the throw comes before the cache
  // is filled, so a later call searches again.
  float best = 0;
  for (const engine::Rect& r : detector.Detect()) {
    if (r.height > best) {
      best = r.height;
      data.face = {r.x, r.y, r.width, r.height};
    }
  }
  if (best == 0) throw std::runtime_error("no face found in the photo " + name);
  return cache.emplace(name, std::move(data)).first->second;
}

// Fills `tile` with the photo scaled and moved so that the face centre lands at tile centre + offset.
void RenderFace(const FacePhotoData& photo, double faceHeight, double offsetX, cv::Mat tile) {
  const double scale = faceHeight / photo.face.height;
  cv::Mat scaled;
  cv::resize(photo.rgb, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  const double cx = (photo.face.x + photo.face.width / 2) * scale;
  const double cy = (photo.face.y + photo.face.height / 2) * scale;
  // Moves the scaled face centre onto the target: with a tile 640 wide, cx = 500 and no offset,
  // the shift is 320 - 500 = -180, and 500 lands on 320.
  const cv::Matx23d shift(1, 0, tile.cols / 2.0 + offsetX - cx, 0, 1, tile.rows / 2.0 - cy);
  // `tile` may be a view into a larger frame. Its size and type already match the result, so
  // OpenCV writes into it instead of allocating a new picture. Areas beyond the photo repeat its
  // edge pixels.
  cv::warpAffine(scaled, tile, shift, tile.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

}  // namespace

cv::Mat MakeFaceFrame(const ClipOptions& options, int index) {
  if (options.photos.empty()) throw std::invalid_argument("a clip needs at least one photo");
  // Runs from 0 at the first frame to exactly 1 at the last; a one-frame clip would divide by
  // zero, so it stays at 0.
  const double phase = options.frames > 1 ? static_cast<double>(index) / (options.frames - 1) : 0.0;
  const int tiles = static_cast<int>(options.photos.size());
  const int tileWidth = options.width / tiles;
  double height = options.faceHeight;
  double offsetX = 0;
  // From 0.85 to 1.30 times the asked height: 200 becomes 170 at the start and 260 at the end.
  if (options.motion == ClipMotion::Zoom) height *= 0.85 + 0.45 * phase;
  // The travel leaves 0.7 face heights between face centre and tile edge. With a 640 tile and
  // height 200 it is 360 pixels, from -180 to +180.
  if (options.motion == ClipMotion::Horizontal)
    offsetX = (phase - 0.5) * (tileWidth - 1.4 * options.faceHeight);

  cv::Mat frame(options.height, options.width, CV_8UC3);
  for (int t = 0; t < tiles; ++t) {
    const int x0 = t * tileWidth;
    // The last tile takes what the integer division left over: 1280 over three photos gives 426,
    // 426 and 428.
    const int w = t + 1 == tiles ? options.width - x0 : tileWidth;
    RenderFace(PhotoWithFace(options.photos[t]), height, offsetX, frame(cv::Rect(x0, 0, w, options.height)));
  }
  return frame;
}

cv::Rect GroupPhotoTile(const GroupPhotoOptions& options, int index) {
  // Rounded up, so a partly filled last row counts: 7 photos in 3 columns give (7 + 2) / 3 = 3
  // rows. `columns` must not be zero.
  const int rows = (static_cast<int>(options.photos.size()) + options.columns - 1) / options.columns;
  const int w = options.width / options.columns, h = options.height / std::max(rows, 1);
  return {index % options.columns * w, index / options.columns * h, w, h};
}

cv::Mat MakeGroupPhoto(const GroupPhotoOptions& options) {
  if (options.photos.size() != options.faceHeights.size())
    throw std::invalid_argument("a group photo needs one face height per photo");
  cv::Mat picture(options.height, options.width, CV_8UC3, cv::Scalar::all(128));
  for (size_t i = 0; i < options.photos.size(); ++i) {
    const cv::Rect tile = GroupPhotoTile(options, static_cast<int>(i));
    cv::Mat face(tile.size(), CV_8UC3);
    RenderFace(PhotoWithFace(options.photos[i]), options.faceHeights[i], 0, face);
    if (i < options.tints.size()) cv::multiply(face, options.tints[i], face);
    // Only a square of 1.6 face heights round the face is copied, 240 pixels for a height of 150;
    // the rest of the tile stays grey.
    const double side = options.faceHeights[i] * 1.6;
    const cv::Rect around(static_cast<int>(tile.width / 2 - side / 2),
                          static_cast<int>(tile.height / 2 - side / 2), static_cast<int>(side),
                          static_cast<int>(side));
    // A large face can make the square stick out of its tile, and OpenCV rejects a region outside
    // the picture. The result is relative to the tile, so it serves source and target alike.
    const cv::Rect kept = around & cv::Rect(0, 0, tile.width, tile.height);
    face(kept).copyTo(picture(tile)(kept));
  }
  return picture;
}

GroupPhotoOptions SevenFaceGroupPhoto() {
  GroupPhotoOptions group;
  const std::string tom = "Tom_Cruise_avp_2014_4.jpg", woman = "2008_001009.jpg", man = "2009_004587.jpg";
  group.photos = {woman, tom, man, woman, tom, man, tom};
  group.faceHeights = {96, 150, 70, 130, 60, 112, 82};
  return group;
}

cv::Mat MakeCrowdFrame(std::vector<cv::Rect2f>* faces) {
  // Top left corners of the face squares, in photo pixels.
  const std::vector<cv::Point2f> labelled{{206, 230}, {162, 118}, {190, 82}, {326, 78},
                                          {222, 98},  {110, 86},  {282, 102}};
  constexpr float kSide = 37;  // photo pixels
  const float scale = kClipWidth / 400.0f;
  // 400 photo pixels span the frame's width, and photo point (250, 162) lands in the frame's
  // centre.
  const cv::Matx23f toFrame(scale, 0, kClipWidth / 2.0f - 250 * scale, 0, scale,
                            kClipHeight / 2.0f - 162 * scale);
  cv::Mat frame;
  cv::warpAffine(LoadRgb(FacePhoto("2008_004176.jpg")), frame, toFrame, cv::Size(kClipWidth, kClipHeight),
                 cv::INTER_AREA, cv::BORDER_REPLICATE);
  if (faces) {
    faces->clear();
    // The boxes get the same scale and shift as the pixels: x = 206 is 44 left of 250, so it ends
    // up 44 * scale left of the centre.
    for (const cv::Point2f& p : labelled)
      faces->emplace_back(p.x * scale + toFrame(0, 2), p.y * scale + toFrame(1, 2), kSide * scale,
                          kSide * scale);
  }
  return frame;
}

cv::Mat MakeWideCrowdFrame(std::vector<cv::Rect2f>* faces) {
  std::vector<cv::Rect2f> boxes;
  const cv::Mat crowd = MakeCrowdFrame(&boxes);
  const cv::Size wide(crowd.cols * 7 / 5, crowd.rows * 7 / 5);
  const cv::Point at((wide.width - crowd.cols) / 2, (wide.height - crowd.rows) / 2);
  cv::Mat frame(wide, CV_8UC3, cv::Scalar(128, 128, 128)), large;
  crowd.copyTo(frame(cv::Rect(at, crowd.size())));
  cv::resize(frame, large, cv::Size(), 2, 2, cv::INTER_CUBIC);
  if (faces) {
    faces->clear();
    for (const cv::Rect2f& f : boxes)
      faces->emplace_back((f.x + at.x) * 2, (f.y + at.y) * 2, f.width * 2, f.height * 2);
  }
  return large;
}

fs::path MakeFaceClip(const fs::path& path, const ClipOptions& options) {
  // The extension is compared exactly; anything but .mp4 is written as Motion JPEG.
  const bool mp4 = path.extension() == ".mp4";
  const int fourcc =
      mp4 ? cv::VideoWriter::fourcc('m', 'p', '4', 'v') : cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
  cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, fourcc, options.fps,
                         cv::Size(options.width, options.height));
  if (!writer.isOpened()) throw std::runtime_error("cannot write the clip " + path.string());
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
  cv::Mat bgr;
  for (int i = 0; i < options.frames; ++i) {
    cv::cvtColor(MakeFaceFrame(options, i), bgr, cv::COLOR_RGB2BGR);
    writer.write(bgr);
  }
  // Finishes the file, so the caller can open it as soon as the path is returned.
  writer.release();
  return path;
}

namespace {

// A 48 kHz, stereo, 16-bit PCM WAV file whose every channel carries wave(t), t in seconds, in [-1, 1].
fs::path WriteWav(const fs::path& path, double seconds, const std::function<double(double)>& wave) {
  constexpr uint32_t kRate = 48000;
  constexpr uint16_t kChannels = 2, kBits = 16;
  const auto frames = static_cast<uint32_t>(std::lround(seconds * kRate));
  // Four bytes per frame: 12 s are 576000 frames and 2304000 bytes. The header's sizes are 32-bit,
  // which limits the length to about six hours.
  const uint32_t dataBytes = frames * kChannels * (kBits / 8);

  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  const auto u32 = [&](uint32_t v) {
    out.write(reinterpret_cast<const char*>(&v), 4);
  };  // little endian host
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The size leaves out the first 8 bytes of the 44-byte header, hence 36.
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(kChannels);
  u32(kRate);
  u32(kRate * kChannels * kBits / 8);
  u16(kChannels * kBits / 8);
  u16(kBits);
  out.write("data", 4);
  u32(dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    // Clamping keeps the product within 16 bits, so the cast cannot overflow.
    const auto s =
        static_cast<int16_t>(std::lround(32767.0 * std::clamp(wave(double(i) / kRate), -1.0, 1.0)));
    for (int c = 0; c < kChannels; ++c) u16(static_cast<uint16_t>(s));
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace

fs::path MakeToneWav(const fs::path& path, double seconds, double hz) {
  return WriteWav(path, seconds, [hz](double t) { return 0.5 * std::sin(2 * std::numbers::pi * hz * t); });
}

fs::path MakeChirpWav(const fs::path& path, double seconds, double fromHz, double toHz) {
  const double rise = (toHz - fromHz) / seconds;
  return WriteWav(path, seconds, [=](double t) {
    // The phase is the integral of the rising frequency, hence the half. From 1000 to 3000 Hz in 2
    // s the rise is 1000 per second, and the pitch at the end is 1000 + 1000 * 2 = 3000.
    return 0.5 * std::sin(2 * std::numbers::pi * (fromHz * t + rise * t * t / 2));
  });
}

static void RunFfmpeg(std::vector<std::string> args, const fs::path& out) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  args.push_back(out.string());
  std::vector<char*> argv;
  // These pointers refer into `args`, so the list must be complete before this loop and stay
  // unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // No shell is involved, so paths with spaces need no quoting. The first "ffmpeg" in `args` is
  // the child's argv[0].
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start ffmpeg to write " + out.string());
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure, just like a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("ffmpeg could not write " + out.string());
}

fs::path MuxWithSound(const fs::path& video, const fs::path& sound, const fs::path& out) {
  // Picture from the first input, sound from the second. The video stream is copied unchanged, and
  // the output ends with the shorter of the two.
  RunFfmpeg({"-i", video.string(), "-i", sound.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a",
             "aac", "-shortest"},
            out);
  return out;
}

fs::path ReencodeClip(const fs::path& video, const std::vector<std::string>& options, const fs::path& out) {
  std::vector<std::string> args{"-i", video.string()};
  // Placed after the input and before the output, where ffmpeg applies options to the output file.
  args.insert(args.end(), options.begin(), options.end());
  RunFfmpeg(args, out);
  return out;
}

}  // namespace facereel::testing
