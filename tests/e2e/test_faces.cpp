// Choosing the template's faces end to end: the people of a clip numbered across a cut and a person
// leaving, `--faces` and `--map` on them, still pictures as templates, and `still` against a render.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "support/clips.h"
#include "support/e2e_run.h"
#include "support/exif.h"
#include "support/fixtures.h"
#include "support/people_clip.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing::e2e;

constexpr const char* kFacePhoto = "Tom_Cruise_avp_2014_4.jpg";

// Frames a face is followed before it is shown, and a margin.
constexpr int kWarmUp = 9;

cv::Mat ReadRgb(const fs::path& path) {
  cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR), rgb;
  if (bgr.empty()) return bgr;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// The middle of a face box: the mask covers it whatever the landmarks' exact fit.
cv::Rect Inner(const cv::Rect& face) {
  return {face.x + face.width / 4, face.y + face.height / 4, face.width / 2, face.height / 2};
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& area) {
  cv::Mat diff;
  cv::absdiff(a(area), b(area), diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3;
}

// Red minus blue, on average, in the area.
double Redness(const cv::Mat& rgb, const cv::Rect& area) {
  const cv::Scalar m = cv::mean(rgb(area));
  return m[0] - m[2];
}

class FacesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(testing::ScratchDir("e2e_faces"));
    clip_ = new testing::PeopleClip(testing::CrossingPeopleClip());
    testing::WritePeopleClip(ClipPath(), *clip_);
    cv::VideoCapture capture(ClipPath().string());
    frames_ = new std::vector<cv::Mat>;
    for (cv::Mat bgr; capture.read(bgr);) {
      cv::Mat rgb;
      cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
      frames_->push_back(rgb);
    }
  }
  static fs::path ClipPath() { return *dir_ / "people.avi"; }
  static fs::path Dir() { return *dir_; }
  static fs::path Logs(const std::string& name) {
    const fs::path logs = *dir_ / ("logs_" + name);
    fs::create_directories(logs);
    return logs;
  }
  // Every frame's screen of a preview at the template's size, with the extra arguments.
  static std::vector<cv::Mat> Preview(const std::string& name, std::vector<std::string> more) {
    const fs::path out = *dir_ / name;
    fs::create_directories(out);
    std::vector<std::string> args{"preview",
                                  "-t",
                                  ClipPath().string(),
                                  "-s",
                                  testing::FacePhoto(kFacePhoto).string(),
                                  "--frames-out",
                                  out.string(),
                                  "--set",
                                  "screenFitsTemplate=true"};
    args.insert(args.end(), more.begin(), more.end());
    const Outcome run = RunFacereel(args, Logs(name));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<cv::Mat> screens;
    for (int f = 0; f < clip_->frames(); ++f) {
      char file[32];
      std::snprintf(file, sizeof file, "frame_%05d.png", f);
      screens.push_back(ReadRgb(out / file));
    }
    return screens;
  }
  // Whether person p's face is in frame f and has been followed long enough to be shown.
  static std::optional<cv::Rect> ShownFace(int f, int p) {
    std::vector<cv::Rect> faces;
    testing::MakePeopleFrame(*clip_, f, &faces);
    const cv::Rect inside(0, 0, clip_->width, clip_->height);
    // The first frame is drawn before the screen takes the template's size; each shot's first frames
    // are followed before they are shown.
    int start = 0;
    for (const auto& shot : clip_->shots) {
      if (f < start + shot.frames) break;
      start += shot.frames;
    }
    const cv::Rect face = faces[static_cast<size_t>(p)];
    if (f - start < kWarmUp || face.empty() || (face & inside) != face) return std::nullopt;
    return face;
  }

  static inline fs::path* dir_ = nullptr;
  static inline testing::PeopleClip* clip_ = nullptr;
  static inline std::vector<cv::Mat>* frames_ = nullptr;
};

TEST_F(FacesTest, FacesListsEachPersonOnceAcrossTheCutAndWritesTheSheet) {
  const fs::path sheet = Dir() / "sheet.png";
  const Outcome run = RunFacereel({"faces", "-t", ClipPath().string(), "-o", sheet.string()}, Logs("list"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("face 1: frames "));
  EXPECT_THAT(run.out, HasSubstr("face 2: frames "));
  EXPECT_THAT(run.out, Not(HasSubstr("face 3")));
  const cv::Mat picture = ReadRgb(sheet);
  ASSERT_FALSE(picture.empty());
  EXPECT_GT(picture.cols, 2 * 128);
}

TEST_F(FacesTest, FacesTwoChangesOnlyTheSecondPersonInEveryFrame) {
  const std::vector<cv::Mat> screens = Preview("faces2", {"--faces", "2"});
  int changed = 0, checked = 0;
  for (int f = 1; f < clip_->frames(); ++f) {
    ASSERT_EQ(screens[f].size(), (*frames_)[f].size()) << "frame " << f;
    if (const auto first = ShownFace(f, 0)) {
      EXPECT_LT(MeanDifference(screens[f], (*frames_)[f], *first), 0.5)
          << "person 1 was changed in frame " << f;
    }
    if (const auto second = ShownFace(f, 1)) {
      ++checked;
      const double d = MeanDifference(screens[f], (*frames_)[f], Inner(*second));
      changed += d > 6;
      EXPECT_GT(d, 6) << "person 2 was not changed in frame " << f;
    }
  }
  EXPECT_GT(checked, 40);
  EXPECT_EQ(changed, checked);
}

TEST_F(FacesTest, MapGivesEachPersonTheirOwnPhoto) {
  // The photos tinted red and blue: the mask shows whose photo it is by its colour. The colour
  // transfer and the boundary blend, which match the mask's colour to the face's, are off.
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto(kFacePhoto));
  cv::Mat red, blue;
  cv::multiply(photo, cv::Scalar(1.0, 0.6, 0.6), red);
  cv::multiply(photo, cv::Scalar(0.6, 0.6, 1.0), blue);
  const fs::path redPath = Dir() / "red.png", bluePath = Dir() / "blue.png";
  cv::Mat bgr;
  cv::cvtColor(red, bgr, cv::COLOR_RGB2BGR);
  cv::imwrite(redPath.string(), bgr);
  cv::cvtColor(blue, bgr, cv::COLOR_RGB2BGR);
  cv::imwrite(bluePath.string(), bgr);
  const std::vector<cv::Mat> screens =
      Preview("map", {"--map", "1=" + redPath.string(), "--map", "2=" + bluePath.string(), "--set",
                      "colorTransfer=false", "--set", "boundaryBlend=false"});
  int checked = 0;
  for (int f = 1; f < clip_->frames(); ++f)
    for (int p = 0; p < 2; ++p)
      if (const auto face = ShownFace(f, p)) {
        ++checked;
        const double shift = Redness(screens[f], Inner(*face)) - Redness((*frames_)[f], Inner(*face));
        if (p == 0) {
          EXPECT_GT(shift, 15) << "person 1 does not show the red photo in frame " << f;
        } else {
          EXPECT_LT(shift, -15) << "person 2 does not show the blue photo in frame " << f;
        }
      }
  EXPECT_GT(checked, 90);
}

TEST_F(FacesTest, StillIsTheSameFrameAsARenderGives) {
  const fs::path video = Dir() / "render.mp4";
  const std::string photo = testing::FacePhoto(kFacePhoto).string();
  const Outcome render = RunFacereel(
      {"render", "-t", ClipPath().string(), "-s", photo, "-o", video.string(), "-q", "-y"}, Logs("render"));
  ASSERT_EQ(render.exitCode, 0) << render.err;
  std::vector<cv::Mat> rendered;
  cv::VideoCapture capture(video.string());
  for (cv::Mat bgr; capture.read(bgr);) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    rendered.push_back(rgb);
  }
  ASSERT_EQ(static_cast<int>(rendered.size()), clip_->frames());
  // One frame in the first shot, one after the cut: --frame N and --at its time.
  for (const auto& [frame, where] :
       {std::pair<int, std::vector<std::string>>{20, {"--frame", "20"}}, {75, {"--at", "2.5"}}}) {
    SCOPED_TRACE(frame);
    const fs::path still = Dir() / ("still" + std::to_string(frame) + ".png");
    std::vector<std::string> args{"still", "-t", ClipPath().string(), "-s",
                                  photo,   "-o", still.string(),      "-y"};
    args.insert(args.end(), where.begin(), where.end());
    const Outcome run = RunFacereel(args, Logs("still"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cv::Mat picture = ReadRgb(still);
    ASSERT_EQ(picture.size(), rendered[frame].size());
    // The render went through the video encoder, which alone moves a face's pixels by 2 to 3 on
    // average; the faces, replaced in both, differ from the template's by about 13.
    EXPECT_LT(MeanDifference(picture, rendered[frame], cv::Rect(0, 0, picture.cols, picture.rows)), 2);
    for (int p = 0; p < 2; ++p)
      if (const auto face = ShownFace(frame, p)) {
        EXPECT_LT(MeanDifference(picture, rendered[frame], *face), 5.5) << "person " << p + 1;
        EXPECT_GT(MeanDifference(picture, (*frames_)[frame], Inner(*face)), 10) << "person " << p + 1;
      }
  }
}

TEST_F(FacesTest, StillTakesTheSizeOfARender) {
  const fs::path still = Dir() / "still-portrait.png";
  const Outcome run =
      RunFacereel({"still", "-t", ClipPath().string(), "-s", testing::FacePhoto(kFacePhoto).string(),
                   "--frame", "20", "--size", "361x641", "-o", still.string(), "-y"},
                  Logs("still-size"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Rounded down to even sizes as a recording is; the frame fitted to the width, centred.
  const cv::Mat picture = ReadRgb(still);
  ASSERT_EQ(picture.size(), cv::Size(360, 640));
  const cv::Rect frame = ScreenRectOfFrame(360, 640);
  cv::Mat shown;
  cv::resize(picture(frame), shown, (*frames_)[20].size(), 0, 0, cv::INTER_AREA);
  EXPECT_LT(MeanDifference(shown, (*frames_)[20], cv::Rect(0, 0, 40, 240)), 3)
      << "the ground left of the faces";
  const cv::Rect below(0, frame.y + frame.height + 4, 360, 640 - frame.y - frame.height - 4);
  EXPECT_EQ(cv::mean(picture(below))[0], 0) << "the bar below the frame";
}

// Three people side by side: the still template tests' group photo, and where each face is.
struct Group {
  testing::GroupPhotoOptions options;
  cv::Mat rgb;
  cv::Rect face(int k) const {
    const cv::Rect tile = testing::GroupPhotoTile(options, k);
    const int h = options.faceHeights[static_cast<size_t>(k)];
    return {tile.x + tile.width / 2 - h / 4, tile.y + tile.height / 2 - h / 4, h / 2, h / 2};
  }
};

Group ThreePeople() {
  Group group;
  group.options.photos = {"2008_001009.jpg", "2009_004587.jpg", "2008_001322.jpg"};
  group.options.faceHeights = {100, 100, 100};
  group.options.columns = 3;
  group.options.width = 540, group.options.height = 260;
  group.rgb = testing::MakeGroupPhoto(group.options);
  return group;
}

TEST_F(FacesTest, StillPicturesInAndOutWithTheFacesChosen) {
  const Group group = ThreePeople();
  cv::Mat bgr;
  cv::cvtColor(group.rgb, bgr, cv::COLOR_RGB2BGR);
  const std::string photo = testing::FacePhoto(kFacePhoto).string();
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"png", "png"}, Case{"jpg", "webp"}, Case{"webp", "jpg"}}) {
    SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
    const fs::path in = Dir() / (std::string("group.") + c.in),
                   out = Dir() / (std::string("swapped.") + c.out);
    ASSERT_TRUE(cv::imwrite(in.string(), bgr));
    const Outcome run = RunFacereel(
        {"render", "-t", in.string(), "-s", photo, "--faces", "2", "-o", out.string(), "-y"}, Logs("group"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cv::Mat swapped = ReadRgb(out);
    ASSERT_EQ(swapped.size(), group.rgb.size());
    EXPECT_LT(MeanDifference(swapped, group.rgb, group.face(0)), 4);
    EXPECT_GT(MeanDifference(swapped, group.rgb, group.face(1)), 8);
    EXPECT_LT(MeanDifference(swapped, group.rgb, group.face(2)), 4);
  }
  // `faces` numbers the picture's people left to right.
  const Outcome faces = RunFacereel({"faces", "-t", (Dir() / "group.png").string()}, Logs("groupfaces"));
  ASSERT_EQ(faces.exitCode, 0) << faces.err;
  EXPECT_THAT(faces.out, HasSubstr("face 3:"));
  EXPECT_THAT(faces.out, Not(HasSubstr("face 4")));
}

TEST_F(FacesTest, AStillTemplateIsComposedUprightAsItsOrientationSays) {
  const Group group = ThreePeople();
  // Stored turned a quarter to the left, as a phone held on its side saves it; orientation 6 turns
  // it back.
  cv::Mat stored;
  cv::rotate(group.rgb, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
  const fs::path in = testing::WriteOrientedJpeg(Dir() / "turned.jpg", stored, 6);
  const fs::path out = Dir() / "turned-swapped.png";
  const Outcome run = RunFacereel({"render", "-t", in.string(), "-s", testing::FacePhoto(kFacePhoto).string(),
                                   "--faces", "1,3", "-o", out.string(), "-y"},
                                  Logs("turned"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const cv::Mat swapped = ReadRgb(out);
  ASSERT_EQ(swapped.size(), group.rgb.size());
  EXPECT_GT(MeanDifference(swapped, group.rgb, group.face(0)), 8);
  EXPECT_LT(MeanDifference(swapped, group.rgb, group.face(1)), 4);
  EXPECT_GT(MeanDifference(swapped, group.rgb, group.face(2)), 8);
}

}  // namespace
}  // namespace facereel
