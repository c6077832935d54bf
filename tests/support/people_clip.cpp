#include "support/people_clip.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

#include "bridge/landmark_detector.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel::testing {

namespace {

// The photo scaled so that its face is `faceHeight` tall, and the face box in those pixels.
struct ScaledFace {
  cv::Mat rgb;
  cv::Rect2f face;
};

ScaledFace ScaleFace(const std::string& name, int faceHeight) {
  // One group tile of the photo alone gives its face, centred and cut round as the group photos are.
  GroupPhotoOptions one;
  one.photos = {name};
  one.faceHeights = {faceHeight};
  one.columns = 1;
  one.width = one.height = faceHeight * 2;
  cv::Mat tile = MakeGroupPhoto(one);
  const float side = faceHeight * 1.6f;
  const cv::Rect around(static_cast<int>(faceHeight - side / 2), static_cast<int>(faceHeight - side / 2),
                        static_cast<int>(side), static_cast<int>(side));
  const float half = faceHeight / 2.0f;
  return {tile(around).clone(),
          {side / 2 - half, side / 2 - half, static_cast<float>(faceHeight), static_cast<float>(faceHeight)}};
}

}  // namespace

int PeopleClip::frames() const {
  int count = 0;
  for (const PeopleShot& shot : shots) count += shot.frames;
  return count;
}

cv::Mat MakePeopleFrame(const PeopleClip& clip, int index, std::vector<cv::Rect>* faces) {
  int start = 0;
  size_t s = 0;
  while (s + 1 < clip.shots.size() && index >= start + clip.shots[s].frames) start += clip.shots[s++].frames;
  const PeopleShot& shot = clip.shots.at(s);
  const float phase =
      shot.frames > 1 ? static_cast<float>(index - start) / static_cast<float>(shot.frames - 1) : 0;
  cv::Mat frame(clip.height, clip.width, CV_8UC3, cv::Scalar::all(shot.background));
  if (faces) faces->assign(clip.photos.size(), cv::Rect());
  for (size_t p = 0; p < clip.photos.size() && p < shot.paths.size(); ++p) {
    if (!shot.paths[p]) continue;
    ScaledFace face = ScaleFace(clip.photos[p], shot.faceHeight);
    if (shot.light != 1) face.rgb.convertTo(face.rgb, -1, shot.light, 0);
    const cv::Point2f centre = shot.paths[p]->from + (shot.paths[p]->to - shot.paths[p]->from) * phase;
    const cv::Point corner(static_cast<int>(std::lround(centre.x - face.rgb.cols / 2.0f)),
                           static_cast<int>(std::lround(centre.y - face.rgb.rows / 2.0f)));
    const cv::Rect place = cv::Rect(corner, face.rgb.size()) & cv::Rect(0, 0, clip.width, clip.height);
    if (!place.empty()) face.rgb(place - corner).copyTo(frame(place));
    if (faces)
      (*faces)[p] =
          cv::Rect(static_cast<int>(corner.x + face.face.x), static_cast<int>(corner.y + face.face.y),
                   static_cast<int>(face.face.width), static_cast<int>(face.face.height));
  }
  return frame;
}

std::filesystem::path WritePeopleClip(const std::filesystem::path& path, const PeopleClip& clip) {
  cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), clip.fps,
                         cv::Size(clip.width, clip.height));
  if (!writer.isOpened()) throw std::runtime_error("cannot write the clip " + path.string());
  writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
  cv::Mat bgr;
  for (int i = 0; i < clip.frames(); ++i) {
    cv::cvtColor(MakePeopleFrame(clip, i), bgr, cv::COLOR_RGB2BGR);
    writer.write(bgr);
  }
  writer.release();
  return path;
}

PeopleClip CrossingPeopleClip() {
  PeopleClip clip{{"2008_001009.jpg", "2009_004587.jpg"}};
  // They cross sides on rows of their own, so that their faces never overlap.
  clip.shots.push_back({36, 120, {PersonPath{{60, 62}, {260, 62}}, PersonPath{{260, 176}, {60, 176}}}});
  // The second leaves over the left edge.
  clip.shots.push_back({24, 120, {PersonPath{{260, 62}, {250, 70}}, PersonPath{{60, 176}, {-60, 176}}}});
  // A cut: both back, each on the side the other started on, larger, the ground darker.
  clip.shots.push_back({30, 70, {PersonPath{{245, 120}, {230, 120}}, PersonPath{{70, 120}, {90, 120}}}, 72});
  return clip;
}

}  // namespace facereel::testing
