// The people of a template: the face choice and map texts, the appearance descriptor on dlib's
// photos, and the register's numbering, order and recognition of people coming back.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "bridge/landmark_detector.h"
#include "compositor/face_choice.h"
#include "compositor/face_look.h"
#include "compositor/people_register.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

// Each row goes through one ParseFaceChoice call. The two number lists matter only in valid rows,
// because a rejected row is checked for a non-empty problem text and then skipped.
TEST(FaceChoice, ReadsTheFacesAndTheMap) {
  struct Case {
    const char* faces;
    const char* map;
    bool valid;
    // Samples of person numbers, not complete sets: "all" is tried with 1, 2 and 9, and "1,3" must
    // leave 2 and 4 alone.
    std::vector<int> replaced, untouched;
  };
  const Case cases[] = {
      {"all", "", true, {1, 2, 9}, {}},
      {"1,3", "", true, {1, 3}, {2, 4}},
      {"2", "2=/p/ben.jpg:3", true, {2}, {1}},
      {"0", "", false, {}, {}},
      {"1,,2", "", false, {}, {}},
      {"1 ,2", "", false, {}, {}},
      {"first", "", false, {}, {}},
      {"", "", false, {}, {}},
      {"all", "=a.jpg", false, {}, {}},
      {"all", "1=", false, {}, {}},
      {"all", "1=a.jpg;1=b.jpg", false, {}, {}},
      {"all", "x=a.jpg", false, {}, {}},
  };
  for (const Case& c : cases) {
    std::string problem;
    const std::optional<FaceChoice> choice = ParseFaceChoice(c.faces, c.map, problem);
    // An ASSERT ends the whole test, so after a mismatch the remaining rows are not tried. Past
    // this line an empty choice can only belong to a row marked invalid.
    ASSERT_EQ(choice.has_value(), c.valid) << c.faces << " / " << c.map << ": " << problem;
    if (!choice) {
      EXPECT_FALSE(problem.empty());
      continue;
    }
    for (int n : c.replaced) EXPECT_TRUE(choice->Replaces(n)) << c.faces << " " << n;
    for (int n : c.untouched) EXPECT_FALSE(choice->Replaces(n)) << c.faces << " " << n;
  }
}

// Only a number after the last colon is the photo's face. In "3=odd:name.jpg:2" the 2 is split off
// and the earlier colon stays in the path; in "4=/mnt/c:/photos/a.jpg" the text after the last
// colon is no number, so the path stays whole and the face defaults to 1.
TEST(FaceChoice, MapEntriesKeepColonsThatAreNoFaceNumber) {
  struct Case {
    const char* entry;
    int person;
    const char* path;
    int photoFace;
  };
  const Case cases[] = {{"2=group.jpg:3", 2, "group.jpg", 3},
                        {"1=anna.jpg", 1, "anna.jpg", 1},
                        {"4=/mnt/c:/photos/a.jpg", 4, "/mnt/c:/photos/a.jpg", 1},
                        {"3=odd:name.jpg:2", 3, "odd:name.jpg", 2}};
  for (const Case& c : cases) {
    std::string problem;
    const std::optional<MappedPhoto> m = ParseMappedPhoto(c.entry, problem);
    ASSERT_TRUE(m) << c.entry << ": " << problem;
    EXPECT_EQ(m->person, c.person);
    EXPECT_EQ(m->path, c.path);
    EXPECT_EQ(m->photoFace, c.photoFace);
  }
}

// A default FaceChoice replaces everyone, so toggling has to work from both sides: taking one
// person out of "everyone", and adding to or removing from an explicit list such as "1".
TEST(FaceChoice, ToggleTurnsOnePersonOffAndOnAgain) {
  FaceChoice every;
  every.Toggle(2);
  EXPECT_FALSE(every.Replaces(2));
  EXPECT_TRUE(every.Replaces(1));
  every.Toggle(2);
  EXPECT_TRUE(every.Replaces(2));
  std::string problem;
  FaceChoice some = *ParseFaceChoice("1", "", problem);
  some.Toggle(3);
  EXPECT_TRUE(some.Replaces(3));
  some.Toggle(1);
  EXPECT_FALSE(some.Replaces(1));
}

TEST(FaceOrder, NamesParse) {
  EXPECT_EQ(ParseFaceOrder("left-right"), FaceOrder::LeftRight);
  EXPECT_EQ(ParseFaceOrder("right-left"), FaceOrder::RightLeft);
  EXPECT_EQ(ParseFaceOrder("top-bottom"), FaceOrder::TopBottom);
  EXPECT_EQ(ParseFaceOrder("largest"), FaceOrder::Largest);
  // A bare prefix of a valid name is rejected.
  EXPECT_FALSE(ParseFaceOrder("left"));
}

// One face of each of three people at two sizes and places, with the landmarks fitted on them.
struct SeenFace {
  // Index into the photos of SeenFaces, 0 to 2. It is not the register's number, which starts at 1
  // and depends on the order of appearance.
  int person;
  cv::Mat rgb;
  // In pixels of rgb, as is the box, so both must be shifted when the picture is pasted into a
  // larger frame.
  std::vector<engine::Vector2> points;
  cv::Rect box;
};

// When every face is found, person p is at index 2p (height 60) and 2p + 1 (height 90), so index 3
// is person 1 at the larger size. A missed face would shift the later entries, which is why the
// callers assert a size of 6 before indexing.
std::vector<SeenFace> SeenFaces() {
  const char* photos[] = {"2008_001009.jpg", "2009_004587.jpg", "Tom_Cruise_avp_2014_4.jpg"};
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  std::vector<SeenFace> seen;
  for (int p = 0; p < 3; ++p)
    for (const int height : {60, 90}) {
      testing::GroupPhotoOptions one;
      one.photos = {photos[p]};
      one.faceHeights = {height};
      one.columns = 1;
      one.width = 320, one.height = 240;
      cv::Mat rgb = testing::MakeGroupPhoto(one);
      // The second sighting a little darker, as after a cut.
      if (height == 90) rgb.convertTo(rgb, -1, 0.8, 0);
      detector.SetImage(rgb.data, rgb.cols, rgb.rows, 3);
      const std::vector<engine::Rect> found = detector.Detect();
      // An EXPECT because this function returns a value, and gtest's ASSERT macros work only in
      // functions returning void.
      EXPECT_FALSE(found.empty()) << photos[p];
      if (found.empty()) continue;
      const engine::Rect r = found.front();
      seen.push_back({p, rgb, detector.DetectLandmark(r),
                      cv::Rect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                               static_cast<int>(r.height))});
    }
  return seen;
}

// Checks all 30 ordered pairs of the six sightings: 6 of the same person and 24 of different
// people. One threshold has to separate both groups, and a distance exactly on it fails either
// way.
TEST(FaceLook, TheSamePersonIsCloserThanAnyOther) {
  const std::vector<SeenFace> seen = SeenFaces();
  ASSERT_EQ(seen.size(), 6u);
  for (const SeenFace& a : seen)
    for (const SeenFace& b : seen) {
      // Compares addresses, so only a sighting paired with itself is skipped.
      if (&a == &b) continue;
      const float d = LookDistance(DescribeFace(a.rgb, a.points), DescribeFace(b.rgb, b.points));
      if (a.person == b.person)
        EXPECT_LT(d, kSamePersonDistance) << a.person << " at two sizes";
      else
        EXPECT_GT(d, kSamePersonDistance) << a.person << " against " << b.person;
    }
  EXPECT_FALSE(DescribeFace(seen[0].rgb, {}).valid);
}

// The state defaults to DISPLAYED, so the calls below spell it out only for faces that are new or
// pending.
TrackedRect Track(int id, const cv::Rect& box, TrackedState state = TrackedState::DISPLAYED) {
  return TrackedRect(id, box, state, 10, 0);
}

TEST(PeopleRegister, NumbersNewFacesInTheOrderAsked) {
  const std::vector<SeenFace> seen = SeenFaces();
  ASSERT_EQ(seen.size(), 6u);
  // Three people in one frame: person 0 small at the right, 1 large at the top left, 2 large below.
  cv::Mat frame(520, 800, CV_8UC3, cv::Scalar::all(128));
  // The 320x240 pictures must stay inside the 800x520 frame and not overlap: they end at (780,
  // 380), (320, 240) and (420, 510).
  const cv::Point places[] = {{460, 140}, {0, 0}, {100, 270}};
  // Indexes into SeenFaces: person 0 at height 60, then persons 1 and 2 at height 90.
  const int sighting[] = {0, 3, 5};
  std::vector<TrackedRect> faces;
  std::vector<std::vector<engine::Vector2>> points;
  for (int k = 0; k < 3; ++k) {
    const SeenFace& face = seen[static_cast<size_t>(sighting[k])];
    // The region shares its pixels with the frame, and size and type match, so the copy lands in
    // the frame itself.
    face.rgb.copyTo(frame(cv::Rect(places[k], face.rgb.size())));
    std::vector<engine::Vector2> moved = face.points;
    for (auto& p : moved) p.x += static_cast<float>(places[k].x), p.y += static_cast<float>(places[k].y);
    points.push_back(moved);
    faces.push_back(Track(10 + k, face.box + places[k], TrackedState::NEW));
  }
  struct Case {
    FaceOrder order;
    int numbers[3];  // of tracks 10, 11, 12; 0: either of the numbers left
  };
  // Numbers follow from the places above. By x, track 11 (0) comes before 12 (100) and 10 (460),
  // giving {3, 1, 2}; by y the offsets 140, 0 and 270 give {2, 1, 3}.
  const Case cases[] = {{FaceOrder::LeftRight, {3, 1, 2}},
                        {FaceOrder::RightLeft, {1, 3, 2}},
                        {FaceOrder::TopBottom, {2, 1, 3}},
                        {FaceOrder::Largest, {3, 0, 0}}};  // the two large ones are as large
  for (const Case& c : cases) {
    // A fresh register for each order, since people already numbered would keep their numbers. The
    // order is set before the first update, which hands the numbers out.
    PeopleRegister people;
    people.SetOrder(c.order);
    people.Update(0, frame, faces, points);
    for (int k = 0; k < 3; ++k)
      if (c.numbers[k] > 0) {
        EXPECT_EQ(people.NumberOf(10 + k), c.numbers[k]) << static_cast<int>(c.order);
      }
    EXPECT_EQ(people.people().size(), 3u);
  }
}

TEST(PeopleRegister, APersonComingBackOnANewTrackGetsTheirNumber) {
  const std::vector<SeenFace> seen = SeenFaces();
  ASSERT_EQ(seen.size(), 6u);
  PeopleRegister people;
  // Persons 0 and 1 (small), then a cut: 1 and 2 come back larger on new tracks, 1 first.
  people.Update(0, seen[0].rgb, {Track(1, seen[0].box, TrackedState::NEW)}, {seen[0].points});
  // The picture now shows only person 1, while track 1 is still passed with its old box. It must
  // keep number 1 because its track goes on.
  people.Update(1, seen[2].rgb, {Track(1, seen[0].box), Track(2, seen[2].box, TrackedState::NEW)},
                {seen[0].points, seen[2].points});
  EXPECT_EQ(people.NumberOf(1), 1);
  EXPECT_EQ(people.NumberOf(2), 2);
  // Tracks 1 and 2 are absent from this update and so end, but their people stay registered and
  // can be matched by looks.
  people.Update(2, seen[3].rgb, {Track(3, seen[3].box, TrackedState::NEW)}, {seen[3].points});
  EXPECT_EQ(people.NumberOf(3), 2) << "person 1 came back";
  EXPECT_EQ(people.NumberOf(1), 0) << "the ended track has no number";
  people.Update(3, seen[5].rgb, {Track(3, seen[3].box), Track(4, seen[5].box, TrackedState::NEW)},
                {seen[3].points, seen[5].points});
  EXPECT_EQ(people.NumberOf(4), 3) << "someone new";
  ASSERT_EQ(people.people().size(), 3u);
  // The list starts at 0, so entry 1 is person number 2: first seen in frame 1 on track 2, last in
  // frame 3 on track 3. The record spans both tracks.
  EXPECT_EQ(people.people()[1].firstFrame, 1);
  EXPECT_EQ(people.people()[1].lastFrame, 3);
  EXPECT_EQ(people.TrackOf(2), 3);
  // A face followed but not yet shown has no number.
  people.Update(4, seen[0].rgb, {Track(5, seen[0].box, TrackedState::PENDING)}, {seen[0].points});
  // This holds even though the face is that of person number 1, whom the register already knows.
  EXPECT_EQ(people.NumberOf(5), 0);
}

}  // namespace
}  // namespace facereel
