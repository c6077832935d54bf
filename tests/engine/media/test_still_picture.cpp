// Still pictures as templates and outputs: telling them from videos, their EXIF orientation, and
// writing composed pictures in each format.
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "engine/media/still_picture.h"
#include "engine/media/still_writer.h"
#include "support/clips.h"
#include "support/exif.h"
#include "support/fixtures.h"

namespace facereel::engine {
namespace {
namespace fs = std::filesystem;

// A picture whose four quadrants have four colours: any turn or mirror moves them.
cv::Mat Quadrants(int width, int height) {
  cv::Mat rgb(height, width, CV_8UC3);
  rgb(cv::Rect(0, 0, width / 2, height / 2)).setTo(cv::Scalar(220, 30, 30));
  // The right and bottom quadrants take what the halving leaves over, so an odd width or height
  // still has every pixel coloured.
  rgb(cv::Rect(width / 2, 0, width - width / 2, height / 2)).setTo(cv::Scalar(30, 220, 30));
  rgb(cv::Rect(0, height / 2, width / 2, height - height / 2)).setTo(cv::Scalar(30, 30, 220));
  rgb(cv::Rect(width / 2, height / 2, width - width / 2, height - height / 2))
      .setTo(cv::Scalar(220, 220, 30));
  return rgb;
}

TEST(StillPicture, ToldFromVideosByTheirFirstBytes) {
  const fs::path dir = testing::ScratchDir("still_kinds");
  // Only the kind and the size are checked here, so the order of the channels does not matter.
  const cv::Mat bgr = Quadrants(64, 48);
  for (const char* ext : {".png", ".jpg", ".webp", ".bmp"}) {
    const fs::path path = dir / (std::string("p") + ext);
    ASSERT_TRUE(cv::imwrite(path.string(), bgr));
    EXPECT_TRUE(IsStillPicture(path)) << ext;
    EXPECT_EQ(ReadUprightStill(path).size(), cv::Size(64, 48)) << ext;
  }
  testing::ClipOptions clip;
  clip.frames = 3;
  EXPECT_FALSE(IsStillPicture(testing::MakeFaceClip(dir / "clip.avi", clip)));
  EXPECT_FALSE(IsStillPicture(testing::MakeFaceClip(dir / "clip.mp4", clip)));
  // A path with no file behind it counts as no still picture.
  EXPECT_FALSE(IsStillPicture(dir / "absent.jpg"));
}

TEST(StillPicture, ExifOrientationTurnsThePictureUpright) {
  const fs::path dir = testing::ScratchDir("still_orientation");
  // Stored as the camera saw it; each orientation states the turn that shows `upright`.
  const cv::Mat upright = Quadrants(80, 40);
  struct Case {
    int orientation;
    cv::Mat stored;
  };
  cv::Mat turned;
  std::vector<Case> cases;
  cases.push_back({1, upright});
  // A half turn undoes itself, so the stored picture is the upright one turned by 180 degrees.
  cv::rotate(upright, turned, cv::ROTATE_180);
  cases.push_back({3, turned.clone()});
  // The stored picture is turned the opposite way to the turn that shows it: orientation 6 is
  // shown by a clockwise quarter turn, so 80 x 40 is stored as 40 x 80, turned counterclockwise.
  cv::rotate(upright, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
  // Copying a cv::Mat shares its pixels. Without the clone, the next rotation, also 40 x 80, would
  // write into the same buffer and change this case too.
  cases.push_back({6, turned.clone()});
  cv::rotate(upright, turned, cv::ROTATE_90_CLOCKWISE);
  cases.push_back({8, turned.clone()});
  cv::flip(upright, turned, 1);
  cases.push_back({2, turned.clone()});
  // A transpose swaps rows and columns and undoes itself, like the mirror above.
  cv::transpose(upright, turned);
  cases.push_back({5, turned.clone()});
  for (const Case& c : cases) {
    const fs::path oriented = testing::WriteOrientedJpeg(dir / ("o" + std::to_string(c.orientation) + ".jpg"),
                                                         c.stored, c.orientation);
    const cv::Mat read = ReadUprightStill(oriented);
    // A quarter turn left out would show here as 40 x 80; absdiff below also needs equal sizes.
    ASSERT_EQ(read.size(), upright.size()) << "orientation " << c.orientation;
    cv::Mat rgb, diff;
    cv::cvtColor(read, rgb, cv::COLOR_BGR2RGB);
    cv::absdiff(rgb, upright, diff);
    // The sum over three channels leaves about 5 levels each for JPEG loss. A wrong turn goes far
    // beyond it: a left-right mirror differs by 380 in the top half and 570 in the bottom, 475 on
    // average.
    EXPECT_LT(cv::mean(diff)[0] + cv::mean(diff)[1] + cv::mean(diff)[2], 15)
        << "orientation " << c.orientation;
  }
}

TEST(StillWriter, WritesEachFormatByItsExtension) {
  const fs::path dir = testing::ScratchDir("still_writer");
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("2008_001009.jpg"));
  struct Case {
    const char* name;
    double tolerance;  // mean difference per channel
  };
  // PNG must come back exactly, the lossy formats only closely; the capitals in out.JPG check that
  // the extension's case does not matter.
  for (const Case& c : {Case{"out.png", 0}, Case{"out.JPG", 3}, Case{"out.jpeg", 3}, Case{"out.webp", 4}}) {
    const fs::path path = dir / c.name;
    EXPECT_TRUE(IsStillOutput(path));
    // The result converts to true on failure, so false means the picture was written.
    ASSERT_FALSE(WriteStill(path, rgb)) << c.name;
    const cv::Mat back = cv::imread(path.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(back.size(), rgb.size()) << c.name;
    cv::Mat backRgb, diff;
    cv::cvtColor(back, backRgb, cv::COLOR_BGR2RGB);
    cv::absdiff(backRgb, rgb, diff);
    const cv::Scalar m = cv::mean(diff);
    EXPECT_LE((m[0] + m[1] + m[2]) / 3, c.tolerance) << c.name;
  }
  EXPECT_FALSE(IsStillOutput(dir / "out.mp4"));
  // A missing folder is reported as a failure and is not created on the way.
  EXPECT_TRUE(WriteStill(dir / "missing" / "out.png", rgb));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace facereel::engine
