#pragma once
// The people of a template, numbered 1, 2, ... The tracker follows faces from frame to frame, but a
// face it loses (at a cut, or when its person leaves the picture) comes back as a new track. The
// register gives each track a person's number when its face is first shown whole (not cut by the
// frame's edge): the number of a person
// seen before, not shown now, whose look (FaceLook) it matches, else the next number. Faces first shown
// in the same frame are numbered in the face order (left to right by default). A track keeps its
// number while the tracker follows it.
//
//   PeopleRegister people;
//   people.Update(frameIndex, rgb, trackedFaces, landmarkLists);   // once per composed frame
//   int number = people.NumberOf(face.id);                         // 0: not numbered (yet)
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/face_look.h"
#include "engine/core/math.h"
#include "tracking/tracked_rect.h"

namespace facereel {

enum class FaceOrder { LeftRight, RightLeft, TopBottom, Largest };

// "left-right", "right-left", "top-bottom" or "largest"; nothing for any other text.
std::optional<FaceOrder> ParseFaceOrder(std::string_view text);
inline constexpr const char* kFaceOrderNames = "left-right, right-left, top-bottom or largest";

struct Person {
  int number = 0;
  long long firstFrame = 0, lastFrame = 0;  // template frames the person was shown in, first and last
  int largestWidth = 0;                     // widest box in frame pixels
  cv::Rect lastBox;                         // the box in the last frame shown
  FaceLook look;                            // the mean of the looks taken while shown
  int looks = 0;                            // looks folded into it
  cv::Mat thumbnail;                        // the face at its widest (only when thumbnails are kept)
};

class PeopleRegister {
 public:
  void SetOrder(FaceOrder order) { order_ = order; }
  // Whether a picture of each person's face (at its widest) is kept, for a contact sheet (the default).
  void KeepThumbnails(bool keep) { keepThumbnails_ = keep; }

  // Requires: landmarks[i] are faces[i]'s points (68 or more, or empty when unfitted).
  // Numbers the faces shown for the first time in template frame `frame`, and follows the others.
  // Tracks not among `faces` (or DELETED) have ended.
  void Update(long long frame, const cv::Mat& rgb, const std::vector<TrackedRect>& faces,
              const std::vector<std::vector<engine::Vector2>>& landmarks);
  // The person's number of track `trackId`; 0 when the track has none.
  int NumberOf(int trackId) const;
  // The track showing person `number` now, if any.
  std::optional<int> TrackOf(int number) const;
  // Everyone numbered, by number.
  const std::vector<Person>& people() const { return people_; }
  // Forgets every person and track (a new session).
  void Clear();

 private:
  struct Newcomer {
    size_t index;  // in faces
    FaceLook look;
  };
  void NumberNewcomers(long long frame, std::vector<Newcomer>& newcomers,
                       const std::vector<TrackedRect>& faces);
  void Follow(Person& person, long long frame, const cv::Mat& rgb, const TrackedRect& face,
              const std::vector<engine::Vector2>& points);
  // The closest person not shown now whose look is within kSamePersonDistance, else nullptr.
  Person* Recognise(const FaceLook& look);
  bool Precedes(const TrackedRect& a, const TrackedRect& b) const;

  FaceOrder order_ = FaceOrder::LeftRight;
  bool keepThumbnails_ = true;
  std::vector<Person> people_;
  std::map<int, int> trackNumbers_;  // track id -> person number, for the tracks followed now
  std::vector<Newcomer> newcomers_;
  std::vector<int> seen_;
  FaceLookScratch scratch_;
};

}  // namespace facereel
