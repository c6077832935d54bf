#include "compositor/frame_prefetch.h"

#include <pthread.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "detection/area_shrink.h"
#include "detection/face_region_search.h"
#include "detection/small_faces.h"
#include "engine/core/thread_budget.h"

namespace facereel {

void ToPipelineFrame(cv::Mat& decoded, cv::Size frameSize, cv::Mat& rgb) {
  if (decoded.size() != frameSize) cv::resize(decoded, decoded, frameSize, 0, 0, cv::INTER_AREA);
  cv::cvtColor(decoded, rgb, cv::COLOR_BGR2RGB);
}

void RgbToPipelineFrame(cv::Mat& decoded, cv::Size frameSize, cv::Mat& rgb) {
  if (decoded.size() != frameSize)
    cv::resize(decoded, rgb, frameSize, 0, 0, cv::INTER_AREA);
  else
    std::swap(decoded, rgb);
}

FramePrefetch::FramePrefetch(std::string path, cv::Size frameSize, MakeDetect makeDetect,
                             bool useDlibFaceDetecter, int searchInterval, int workers, int depth,
                             cv::Size thumbnailSize, int wholeSearchInterval, int cornerInterval)
    : path_(std::move(path)),
      workers_(std::max(workers, path_.empty() ? 0 : 1)),
      frameSize_(frameSize),
      thumbnailSize_(thumbnailSize),
      makeDetect_(std::move(makeDetect)),
      searchInterval_(searchInterval),
      ring_(static_cast<size_t>(std::max(depth, std::max(workers, 1)))),
      states_(ring_.size(), SlotState::Empty),
      aroundIndex_(ring_.size(), -1),
      wholeIndex_(ring_.size(), -1),
      around_(ring_.size()),
      wholeInterval_(wholeSearchInterval),
      cornerInterval_(cornerInterval),
      useDlib_(useDlibFaceDetecter),
      floatMode_(engine::CurrentFloatMode()) {
  threads_.reserve(static_cast<size_t>(workers_) + 1);
  if (!path_.empty()) threads_.emplace_back([this] { Decode(); });
  for (int k = 0; k < workers_; ++k) threads_.emplace_back([this] { Work(); });
}

FramePrefetch::~FramePrefetch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool FramePrefetch::Take(long long index, bool useDlibFaceDetecter, PrefetchedFrame& frame,
                         bool flowPyramids) {
  std::unique_lock lock(mutex_);
  SetWants(useDlibFaceDetecter, flowPyramids);
  if (index != next_) RestartAt(index);
  return TakeNext(lock, frame);
}

bool FramePrefetch::PushAndTake(long long index, cv::Mat& rgb, bool useDlibFaceDetecter,
                                PrefetchedFrame& frame, bool flowPyramids) {
  std::unique_lock lock(mutex_);
  SetWants(useDlibFaceDetecter, flowPyramids);
  if (index != next_) RestartAt(index);
  // Only the frame taken next is ever pushed, and its slot is empty: the one before it was taken.
  PrefetchedFrame& pushed = ring_[SlotOf(index)];
  pushed.index = index;
  pushed.decodedSize = rgb.size();
  pushed.pyramidBuilt = false;
  std::swap(pushed.rgb, rgb);
  if (thumbnailSize_.empty())
    pushed.thumbnail.release();
  else
    ShrinkArea(pushed.rgb, pushed.thumbnail, thumbnailSize_);
  states_[SlotOf(index)] = SlotState::Decoded;
  if (workers_ == 0) SearchHere(index, lock);
  changed_.notify_all();
  return TakeNext(lock, frame);
}

void FramePrefetch::SearchHere(long long index, std::unique_lock<std::mutex>& lock) {
  if (!callers_.made) {
    callers_.made = true;
    try {
      callers_.searches = makeDetect_();
    } catch (...) {
      // Without detectors the frames are handed on undetected; the compositor then detects them itself.
    }
  }
  const size_t slot = SlotOf(index);
  const bool pyramid = PyramidDue(index, slot);
  if (!Searchable(index, slot) && !pyramid) return;  // handed on unsearched
  // The frame stays in its slot: no other thread is here to take it up.
  states_[slot] = SlotState::Detecting;
  Search(callers_.searches, index, slot, ring_[slot], callers_.gray, callers_.around, lock);
  if (pyramid) BuildPyramid(ring_[slot], lock);
  states_[slot] = SlotState::Ready;
}

void FramePrefetch::SetWants(bool useDlibFaceDetecter, bool flowPyramids) {
  useDlib_ = useDlibFaceDetecter;
  flowPyramids_ = flowPyramids;
  floatMode_ = engine::CurrentFloatMode();
}

void FramePrefetch::RestartAt(long long index) {
  ++epoch_;
  next_ = index;
  std::fill(states_.begin(), states_.end(), SlotState::Empty);
  std::fill(aroundIndex_.begin(), aroundIndex_.end(), -1);
  std::fill(wholeIndex_.begin(), wholeIndex_.end(), -1);
  changed_.notify_all();
}

bool FramePrefetch::TakeNext(std::unique_lock<std::mutex>& lock, PrefetchedFrame& frame) {
  const size_t slot = SlotOf(next_);
  // A frame nobody is to search is handed on as soon as it is decoded, its pyramid left to the taker.
  const auto unsearched = [&] {
    return states_[slot] == SlotState::Decoded && ring_[slot].index == next_ && !Searchable(next_, slot);
  };
  changed_.wait(lock, [&] {
    return states_[slot] == SlotState::Ready || states_[slot] == SlotState::Missing || unsearched();
  });
  if (states_[slot] == SlotState::Missing) return false;
  if (states_[slot] == SlotState::Decoded) {
    // Unsearched: what the buffers still hold is another frame's.
    PrefetchedFrame& unsearchedFrame = ring_[slot];
    unsearchedFrame.detected = unsearchedFrame.searchedWhole = false;
    unsearchedFrame.faces.clear();
    unsearchedFrame.cornersSearched = 0;
    unsearchedFrame.cornersComposed = -1;
  }
  std::swap(frame, ring_[slot]);
  TakeBackPyramid(ring_[slot].pyramid);
  states_[slot] = SlotState::Empty;
  ++next_;
  changed_.notify_all();
  return true;
}

void FramePrefetch::TakeBackPyramid(std::shared_ptr<FlowPyramid>& pyramid) {
  // The taker holds (or has let go of) the pyramids it was handed on its own thread, and no worker
  // holds one put aside: the counts cannot change while they are read here.
  if (pyramid) (pyramid.use_count() > 1 ? heldPyramids_ : freePyramids_).push_back(std::move(pyramid));
  pyramid = nullptr;
  for (auto held = heldPyramids_.begin(); held != heldPyramids_.end();) {
    if (held->use_count() > 1) {
      ++held;
      continue;
    }
    freePyramids_.push_back(std::move(*held));
    held = heldPyramids_.erase(held);
  }
}

void FramePrefetch::SearchAround(long long index, const std::vector<cv::Rect>& boxes) {
  {
    std::lock_guard lock(mutex_);
    if (index != next_ || WholeSearchDue(index)) return;
    const size_t slot = SlotOf(index);
    aroundIndex_[slot] = index;
    around_[slot] = boxes;
  }
  changed_.notify_all();
}

void FramePrefetch::SearchWhole(long long index) {
  {
    std::lock_guard lock(mutex_);
    if (index != next_ || WholeSearchDue(index)) return;
    wholeIndex_[SlotOf(index)] = index;
  }
  changed_.notify_all();
}

void FramePrefetch::Recount(long long index, long long composed) {
  {
    std::lock_guard lock(mutex_);
    countIndex_ = index;
    countComposed_ = composed;
  }
  // The count decides which waiting frames a worker is to search (Searchable): a frame left out
  // shifts it, and a decoded frame nobody was to search may now be one, or the other way round. The
  // threads waiting on that (Take, the workers, with the ring full the decoder too) must look again.
  changed_.notify_all();
}

void FramePrefetch::SearchCorners(const SearchCorner& search, int interval, long long composed,
                                  PrefetchedFrame& frame) {
  frame.cornersSearched = 0;
  frame.cornersComposed = -1;
  const CornerSquares squares = SmallFaceSquares(composed, interval);
  if (squares.count == 0 || !search) return;
  try {
    for (int tile = squares.first; tile < squares.first + squares.count; ++tile) {
      frame.cornerFaces[static_cast<size_t>(tile)] = search(frame.rgb, tile);
      frame.cornersSearched |= 1u << tile;
    }
    frame.cornersComposed = composed;
  } catch (...) {
    // The compositor searches the squares itself.
    frame.cornersSearched = 0;
  }
}

bool FramePrefetch::Searchable(long long index, size_t slot) const {
  if (SearchedWhole(index, slot) || aroundIndex_[slot] == index) return true;
  // A frame with corner squares due is taken up for them alone, off the compositor's thread.
  const long long composed = ComposedCount(index);
  return cornerInterval_ > 0 && composed >= 0 && SmallFaceSquares(composed, cornerInterval_).count > 0;
}

bool FramePrefetch::SearchedWhole(long long index, size_t slot) const {
  return WholeSearchDue(index) || wholeIndex_[slot] == index;
}

bool FramePrefetch::WholeSearchDue(long long index) const {
  if (!IsWholeSearchFrame(index, searchInterval_)) return false;
  const long long composed = ComposedCount(index);
  // A frame before the count's start is none the compositor is still to take.
  return wholeInterval_ <= 1 || (composed >= 0 && IsWholeSearchFrame(composed, wholeInterval_));
}

void FramePrefetch::Decode() {
  pthread_setname_np(pthread_self(), "facereel-decode");
  engine::VideoDecoder video;
  video.FitFrames(frameSize_);
  long long position = 0;  // the frame the decoder gives next
  long long epoch = -1, index = 0;
  bool ended = false;  // no further frame of this epoch can be made
  PrefetchedFrame frame;
  cv::Mat decoded;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] {
      return stopping_ || epoch != epoch_ ||
             (!ended && index < next_ + static_cast<long long>(ring_.size()) &&
              states_[SlotOf(index)] == SlotState::Empty);
    });
    if (stopping_) return;
    if (epoch != epoch_) {
      epoch = epoch_;
      index = next_;
      ended = false;
      continue;
    }
    lock.unlock();
    const bool made = DecodeFrame(video, position, index, frame, decoded);
    lock.lock();
    if (epoch != epoch_) continue;  // stale; the wait above sees the new epoch
    const size_t slot = SlotOf(index);
    if (made) {
      std::swap(ring_[slot], frame);
      states_[slot] = SlotState::Decoded;
      ++index;
    } else {
      states_[slot] = SlotState::Missing;
      ended = true;
    }
    changed_.notify_all();
  }
}

bool FramePrefetch::DecodeFrame(engine::VideoDecoder& video, long long& position, long long index,
                                PrefetchedFrame& frame, cv::Mat& decoded) {
  if (index < position || !video.IsOpen()) {
    // Reopening and skipping forward is exact where seeking by time is not.
    if (!video.Open(path_, engine::ThreadBudget::Current().decoderThreads)) return false;
    position = 0;
  }
  for (; position < index; ++position)
    if (!video.Grab()) return false;
  if (!video.Grab()) return false;
  ++position;
  if (!video.RetrieveRgb(decoded) || decoded.empty()) return false;
  frame.index = index;
  frame.pyramidBuilt = false;
  frame.decodedSize = cv::Size(video.Width(), video.Height());
  RgbToPipelineFrame(decoded, frameSize_, frame.rgb);
  // Here, while the frame is still in the cache, rather than on the compositor's thread.
  if (thumbnailSize_.empty())
    frame.thumbnail.release();
  else
    ShrinkArea(frame.rgb, frame.thumbnail, thumbnailSize_);
  return true;
}

void FramePrefetch::Work() {
  pthread_setname_np(pthread_self(), "facereel-ahead");
  Searches searches;
  try {
    searches = makeDetect_();
  } catch (...) {
    // Without detectors this worker hands frames on undetected; the compositor then detects them itself.
  }
  PrefetchedFrame frame;
  cv::Mat gray;
  std::vector<cv::Rect> around;
  std::unique_lock lock(mutex_);
  while (true) {
    long long index = -1;
    changed_.wait(lock, [&] {
      index = NextJob();
      return stopping_ || index >= 0;
    });
    if (stopping_) return;
    const size_t slot = SlotOf(index);
    const long long epoch = epoch_;
    const bool decoded = states_[slot] == SlotState::Decoded, pyramid = PyramidDue(index, slot);
    std::swap(frame, ring_[slot]);
    states_[slot] = SlotState::Detecting;
    // A decoded frame is searched as due, which may be not at all: it is then handed on undetected.
    if (decoded) Search(searches, index, slot, frame, gray, around, lock);
    if (pyramid) BuildPyramid(frame, lock);
    if (epoch != epoch_ || states_[slot] != SlotState::Detecting) continue;  // stale
    std::swap(ring_[slot], frame);
    states_[slot] = SlotState::Ready;
    changed_.notify_all();
  }
}

void FramePrefetch::SearchFaces(const Detect& detect, const std::vector<cv::Rect>* around, cv::Mat& gray,
                                PrefetchedFrame& frame) {
  if (!detect) return;
  try {
    frame.faces = detect(frame.rgb, frame.useDlibFaceDetecter, around, gray);
    frame.detected = true;
  } catch (...) {
    // The compositor's own detection of this frame then reports the problem.
    frame.faces.clear();
  }
}

long long FramePrefetch::NextJob() const {
  // The earliest frame with work due first, so that frames become ready in the order they are taken:
  // a decoded frame to search, or one searched or not whose pyramid is due.
  for (long long i = next_; i < next_ + static_cast<long long>(ring_.size()); ++i) {
    const size_t slot = SlotOf(i);
    if (ring_[slot].index != i) continue;
    const SlotState state = states_[slot];
    if ((state == SlotState::Decoded && Searchable(i, slot)) ||
        ((state == SlotState::Decoded || state == SlotState::Ready) && PyramidDue(i, slot)))
      return i;
  }
  return -1;
}

void FramePrefetch::Search(const Searches& searches, long long index, size_t slot, PrefetchedFrame& frame,
                           cv::Mat& gray, std::vector<cv::Rect>& around, std::unique_lock<std::mutex>& lock) {
  frame.useDlibFaceDetecter = useDlib_;
  frame.searchedWhole = SearchedWhole(index, slot);
  // A frame taken up for its corner squares alone is handed on undetected. A search round the faces
  // followed is the cascade's: after a switch to dlib's detector, which searches whole frames, the
  // frame is handed on undetected too (the compositor searches it), not labelled dlib's.
  const bool searchAround = !frame.searchedWhole && aroundIndex_[slot] == index && !frame.useDlibFaceDetecter;
  if (searchAround) around = around_[slot];
  const int cornerInterval = cornerInterval_;
  const long long composed = ComposedCount(index);
  // Detection done here must give what the consumer's own thread would: libraries switch
  // flush-to-zero per thread.
  engine::AdoptFloatMode(floatMode_);
  lock.unlock();
  frame.detected = false;
  frame.faces.clear();
  if (frame.searchedWhole || searchAround)
    SearchFaces(searches.detect, frame.searchedWhole ? nullptr : &around, gray, frame);
  SearchCorners(searches.searchCorner, cornerInterval, composed, frame);
  lock.lock();
}

void FramePrefetch::BuildPyramid(PrefetchedFrame& frame, std::unique_lock<std::mutex>& lock) {
  if (!frame.pyramid && !freePyramids_.empty()) {
    frame.pyramid = std::move(freePyramids_.back());
    freePyramids_.pop_back();
  }
  // The pyramid must be the one the consumer's own thread would build.
  engine::AdoptFloatMode(floatMode_);
  lock.unlock();
  if (!frame.pyramid) frame.pyramid = std::make_shared<FlowPyramid>();
  try {
    frame.pyramid->Build(frame.rgb);
    frame.pyramidBuilt = true;
  } catch (...) {
    // The compositor builds it itself, and meets the problem there.
    frame.pyramidBuilt = false;
  }
  lock.lock();
}

}  // namespace facereel
