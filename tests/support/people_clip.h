#pragma once
// Clips of several people made at test time from dlib's photos: shots one after another (a cut
// between them, the background changing), in each of which every person moves in a straight line
// from one place to another, or is not in the picture. Each face shows with only the area round it
// (1.6 times its box) taken from its photo, so no other face of the photo shows.
//
//   PeopleClip clip{{"2008_001009.jpg", "2009_004587.jpg"}};
//   clip.shots.push_back({30, 100, {Path{{80, 70}, {240, 70}}, Path{{240, 170}, {80, 170}}}});
//   WritePeopleClip(dir / "people.avi", clip);
//   std::vector<cv::Rect> faces;  MakePeopleFrame(clip, 12, &faces);   // faces[p]: empty when absent
#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace facereel::testing {

struct PersonPath {
  cv::Point2f from, to;  // the face's centre in the shot's first and last frame
};

struct PeopleShot {
  int frames = 30;
  int background = 128;                          // grey level of the ground
  std::vector<std::optional<PersonPath>> paths;  // per person; nothing: not in this shot
  int faceHeight = 64;
  double light = 1;  // the faces' pixels multiplied by it (another light after a cut)
};

struct PeopleClip {
  std::vector<std::string> photos;  // one per person
  std::vector<PeopleShot> shots = {};
  int width = 320, height = 240;
  double fps = 30;
  int frames() const;
};

// An RGB frame of the clip; `faces` gets each person's face box (empty when absent; reaching over
// the frame's edge as the face does) when given.
cv::Mat MakePeopleFrame(const PeopleClip& clip, int index, std::vector<cv::Rect>* faces = nullptr);

// Writes the clip (Motion-JPEG in .avi); returns path, throws when it cannot be written.
std::filesystem::path WritePeopleClip(const std::filesystem::path& path, const PeopleClip& clip);

// The clip of the face tests: two people who cross sides, the second leaves, and after a cut both are
// back, each on the side the other started on, under another light.
PeopleClip CrossingPeopleClip();

}  // namespace facereel::testing
