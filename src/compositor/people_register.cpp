/*
 * Update first forgets ended tracks, then follows the faces that have a number and gathers the
 * unnumbered ones lying wholly inside the frame as newcomers. Those are sorted, matched by look
 * against people without a live track or added as new people, and then followed like the rest.
 * Person n sits at index n - 1 of people_, so entries must not be removed or reordered singly.
 */
#include "compositor/people_register.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace facereel {

namespace {

constexpr int kShapePoints = 68;
// While a person is shown, one look in this many frames joins their mean look.
constexpr long long kLookInterval = 8;
constexpr int kThumbnailSide = 128;

bool Shown(TrackedState state) {
  return state != TrackedState::PENDING && state != TrackedState::DELETED;
}

// A face cut by the frame's edge gives no look to go by (its crop is partly the edge's pixels
// repeated): it is numbered, and its look taken, once all of its box is inside.
bool Inside(const cv::Rect& box, const cv::Mat& frame) {
  // Clipping changes a box that crosses the edge: in a frame 100 wide, a box at x 90 with width 20
  // is cut to 10 and no longer equals itself.
  return (box & cv::Rect(0, 0, frame.cols, frame.rows)) == box;
}

}  // namespace

std::optional<FaceOrder> ParseFaceOrder(std::string_view text) {
  if (text == "left-right") return FaceOrder::LeftRight;
  if (text == "right-left") return FaceOrder::RightLeft;
  if (text == "top-bottom") return FaceOrder::TopBottom;
  if (text == "largest") return FaceOrder::Largest;
  return std::nullopt;
}

void PeopleRegister::Clear() {
  people_.clear();
  trackNumbers_.clear();
}

int PeopleRegister::NumberOf(int trackId) const {
  const auto it = trackNumbers_.find(trackId);
  return it == trackNumbers_.end() ? 0 : it->second;
}

std::optional<int> PeopleRegister::TrackOf(int number) const {
  // At most one track matches, because Recognise passes over people who already have one.
  for (const auto& [track, person] : trackNumbers_)
    if (person == number) return track;
  return std::nullopt;
}

void PeopleRegister::Update(long long frame, const cv::Mat& rgb, const std::vector<TrackedRect>& faces,
                            const std::vector<std::vector<engine::Vector2>>& landmarks) {
  // Tracks that ended free their people for the looks of new tracks.
  seen_.clear();
  // A PENDING track counts as alive here, so it keeps its number although the loop below skips it.
  for (const TrackedRect& face : faces)
    if (face.state != TrackedState::DELETED) seen_.push_back(face.id);
  std::erase_if(trackNumbers_, [&](const auto& entry) {
    return std::find(seen_.begin(), seen_.end(), entry.first) == seen_.end();
  });
  newcomers_.clear();
  for (size_t i = 0; i < faces.size(); ++i) {
    const TrackedRect& face = faces[i];
    // A face without enough points is passed over for this frame and tried again in the next.
    if (!Shown(face.state) || i >= landmarks.size() || landmarks[i].size() < kShapePoints) continue;
    const int number = NumberOf(face.id);
    if (number > 0)
      Follow(people_[static_cast<size_t>(number - 1)], frame, rgb, face, landmarks[i]);
    else if (Inside(face, rgb))
      newcomers_.push_back({i, DescribeFace(rgb, landmarks[i], scratch_)});
  }
  if (newcomers_.empty()) return;
  // Has to run before the loop below, which needs each newcomer's number. It sorts the list, but
  // index still refers to faces. It may also grow people_, so no reference to a Person may be held
  // across it.
  NumberNewcomers(frame, newcomers_, faces);
  for (const Newcomer& n : newcomers_)
    Follow(people_[static_cast<size_t>(NumberOf(faces[n.index].id) - 1)], frame, rgb, faces[n.index],
           landmarks[n.index]);
}

void PeopleRegister::NumberNewcomers(long long frame, std::vector<Newcomer>& newcomers,
                                     const std::vector<TrackedRect>& faces) {
  std::sort(newcomers.begin(), newcomers.end(),
            [&](const Newcomer& a, const Newcomer& b) { return Precedes(faces[a.index], faces[b.index]); });
  for (const Newcomer& n : newcomers) {
    const TrackedRect& face = faces[n.index];
    Person* person = Recognise(n.look);
    if (!person) {
      people_.emplace_back();
      person = &people_.back();
      person->number = static_cast<int>(people_.size());
      person->firstFrame = frame;
    }
    // Merge gets the number of looks already in the mean, 0 for a new person.
    person->look.Merge(n.look, person->looks++);
    // Set inside the loop so that the next newcomer of the same frame cannot be matched to this
    // person.
    trackNumbers_[face.id] = person->number;
  }
}

Person* PeopleRegister::Recognise(const FaceLook& look) {
  Person* best = nullptr;
  // Starting at the limit with a strict comparison rejects a distance equal to it; on a tie the
  // lower number wins.
  float bestDistance = kSamePersonDistance;
  for (Person& person : people_) {
    if (TrackOf(person.number)) continue;
    const float distance = LookDistance(look, person.look);
    if (distance < bestDistance) bestDistance = distance, best = &person;
  }
  return best;
}

void PeopleRegister::Follow(Person& person, long long frame, const cv::Mat& rgb, const TrackedRect& face,
                            const std::vector<engine::Vector2>& points) {
  person.lastFrame = frame;
  person.lastBox = face;
  // Counted from the person's first frame: with 100 as the first, looks fall due at 108 and 116.
  // One due while the face is cut by the edge is skipped, not made up later.
  if (person.looks > 0 && (frame - person.firstFrame) % kLookInterval == 0 && Inside(face, rgb))
    person.look.Merge(DescribeFace(rgb, points, scratch_), person.looks++);
  if (face.width <= person.largestWidth) return;
  person.largestWidth = face.width;
  if (!keepThumbnails_) return;
  // Clipped because OpenCV rejects a region reaching outside the image; an empty remainder leaves
  // the thumbnail as it was.
  const cv::Rect box = cv::Rect(face) & cv::Rect(0, 0, rgb.cols, rgb.rows);
  if (box.area() > 0) cv::resize(rgb(box), person.thumbnail, cv::Size(kThumbnailSide, kThumbnailSide));
}

bool PeopleRegister::Precedes(const TrackedRect& a, const TrackedRect& b) const {
  // Centres, not left edges, are compared: a box at x 0 with width 100 (centre 50) comes after one
  // at x 20 with width 20 (centre 30).
  const auto centre = [](const TrackedRect& r) {
    return cv::Point2f(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
  };
  switch (order_) {
    case FaceOrder::RightLeft:
      return centre(a).x > centre(b).x;
    case FaceOrder::TopBottom:
      return centre(a).y < centre(b).y;
    case FaceOrder::Largest:
      return a.area() > b.area();
    case FaceOrder::LeftRight:
      break;
  }
  return centre(a).x < centre(b).x;
}

}  // namespace facereel
