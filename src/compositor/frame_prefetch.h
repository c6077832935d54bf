#pragma once
// The compositor's look-ahead, the one place where work is done for a frame before its turn: decodes
// template frames, finds their faces and builds their optical-flow pyramids a few frames ahead of the
// compositor, on threads of their own, so that face detection (the costliest step of a frame)
// overlaps fitting and drawing the frames before it. One thread decodes the template in order; the detection
// workers take the decoded frames as they come. The compositor's reader keeps the playing position without
// decoding, and a frame taken here is the same frame that reading the file from its start gives.
//
// Frames between whole searches (see searchInterval) are searched only round the faces the compositor
// follows, which it knows once the frame before is tracked: it hands them over with SearchAround, and
// that search then runs here while the compositor finishes the frame before. The worker that holds a
// frame also builds its optical-flow pyramid when the compositor wants one, and hands it over with it.
//
// A look-ahead made without a path has its frames pushed in instead (the live camera's): each is
// searched and given its pyramid by a worker as a decoded frame would be, on the same schedules, and
// taken at once (PushAndTake), so that live and template frames go the same way.
//
//   FramePrefetch ahead(path, {320, 240}, makeDetect, false);
//   if (ahead.Take(index, useDlib, frame)) ...   // frame.rgb and frame.faces of template frame `index`
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "detection/blaze_face_detector.h"
#include "engine/core/float_mode.h"
#include "engine/media/video_decoder.h"
#include "tracking/flow_pyramid.h"

namespace facereel {

struct PrefetchedFrame {
  long long index = -1;
  cv::Mat rgb;                       // R, G, B at the pipeline's frame size
  cv::Size decodedSize;              // the size the template's decoder gave (a pushed frame's own)
  bool useDlibFaceDetecter = false;  // which detector found `faces`
  bool detected = false;             // false: the faces could not be found here (`faces` is empty)
  bool searchedWhole = false;        // `faces` come from a search of the whole frame
  std::vector<cv::Rect> faces;
  cv::Mat thumbnail;  // rgb shrunk to the thumbnail size asked for (or empty)
  // The corner squares searched here for small faces (bit k: square k), with what each gave, for the
  // frame composed as the cornersComposed-th since the start or the last cut (see FramePrefetch::Recount).
  unsigned cornersSearched = 0;
  long long cornersComposed = -1;
  std::array<std::vector<BlazeFaceDetection>, BlazeFaceDetector::kTiles> cornerFaces;
  // The flow pyramid of rgb when pyramidBuilt; the buffers of another frame's otherwise. Once the frame
  // is taken the pyramid is the taker's to hand on (to the flow filters) but not to build into.
  std::shared_ptr<FlowPyramid> pyramid;
  bool pyramidBuilt = false;
};

// The pipeline's frame from what the template's decoder gave: scaled to frameSize when it differs, and
// from the decoder's B, G, R to R, G, B. `decoded` is scratch and may be overwritten.
void ToPipelineFrame(cv::Mat& decoded, cv::Size frameSize, cv::Mat& rgb);
// The same from a decoder that gave R, G, B (VideoDecoder::RetrieveRgb): a frame of the right size
// changes hands instead of being copied, `decoded` taking rgb's old buffer to be decoded into next.
void RgbToPipelineFrame(cv::Mat& decoded, cv::Size frameSize, cv::Mat& rgb);

class FramePrefetch {
 public:
  // Finds the faces of an R, G, B frame, in the whole frame when `around` is null, else only round
  // those boxes; gray is the caller's scratch image.
  using Detect = std::function<std::vector<cv::Rect>(const cv::Mat& rgb, bool useDlibFaceDetecter,
                                                     const std::vector<cv::Rect>* around, cv::Mat& gray)>;
  // The faces in corner square `tile` of an R, G, B frame (SmallFaceSquares), for small faces.
  using SearchCorner = std::function<std::vector<BlazeFaceDetection>(const cv::Mat& rgb, int tile)>;
  // One worker's searches; searchCorner may be missing (and is, given a Detect alone).
  struct Searches {
    Searches(Detect detect = {}, SearchCorner searchCorner = {})
        : detect(std::move(detect)), searchCorner(std::move(searchCorner)) {}
    Detect detect;
    SearchCorner searchCorner;
  };
  // Makes the searches of one worker, its detectors with them; called on that worker's thread.
  using MakeDetect = std::function<Searches()>;

  // Starts decoding `path` from frame 0 on one thread (none for an empty path: the frames are pushed
  // in) and detecting on `workers` others, with useDlibFaceDetecter until told otherwise. The frames a whole
  // search is due on (IsWholeSearchFrame(index, searchInterval)) are searched whole; the others round the
  // boxes SearchAround gives, or not at all. Of those due, only the frames whose count (see Recount; frame 0
  // counts 0 until then) is a multiple of wholeSearchInterval are searched whole, the others handed on
  // undetected (unless SearchWhole asks for them): the compositor follows its faces there without a search.
  // The corner squares due for small faces, every `cornerInterval` frames as SmallFaceSquares deals them out
  // by the same count (0: none), are searched on any frame with the workers' searchCorner. Each frame comes
  // with its thumbnail (ShrinkArea) when thumbnailSize is not empty. The threads start with every schedule
  // known, so the first frames are searched as the later ones. Requires: workers >= 1, or workers >= 0 for
  // pushed frames (none: PushAndTake searches them on the caller's thread); depth >= workers.
  FramePrefetch(std::string path, cv::Size frameSize, MakeDetect makeDetect, bool useDlibFaceDetecter,
                int searchInterval = 1, int workers = 3, int depth = 8, cv::Size thumbnailSize = {},
                int wholeSearchInterval = 1, int cornerInterval = 0);
  ~FramePrefetch();
  FramePrefetch(const FramePrefetch&) = delete;
  FramePrefetch& operator=(const FramePrefetch&) = delete;

  // Waits for template frame `index` and swaps it into `frame` (whose buffers are reused for a later
  // frame). A different index than the one after the last taken restarts decoding there. With
  // `flowPyramids`, the next frames come with their flow pyramid (PrefetchedFrame::pyramidBuilt) where
  // a worker had the time to build it. Returns false when the template has no such frame or cannot be
  // read; `frame` is then unchanged.
  // Requires: whoever frame.pyramid was handed on to lets go of it on the caller's thread or on threads
  // the caller waits for: the next Take tells by its use count whether it may be built into again.
  bool Take(long long index, bool useDlibFaceDetecter, PrefetchedFrame& frame, bool flowPyramids = false);
  // For a look-ahead of pushed frames: puts `rgb` (R, G, B at the frame size) in as frame `index`, its
  // buffer swapped for one to write a later frame into, and takes it as Take does once it is searched
  // (with its pyramid, given flowPyramids, unless the frame was not to be searched). A worker then
  // works only while this call waits for it; without workers the search runs here, on the caller's
  // thread, with searches made here by makeDetect.
  bool PushAndTake(long long index, cv::Mat& rgb, bool useDlibFaceDetecter, PrefetchedFrame& frame,
                   bool flowPyramids = false);

  // Frame `index` is composed as the `composed`-th frame since the start or the last cut, and so on
  // for every frame after it: the count the schedules below go by. Frames searched before a call keep
  // what the call before said. Call before the first Take to have the first frames searched.
  void Recount(long long index, long long composed);

  // Has frame `index`, which must be the next one to be taken and not one searched whole, searched
  // round `boxes` (frame pixels) by the cascade. Without this call, or when the frame is taken with
  // dlib's detector, the frame is handed on undetected.
  void SearchAround(long long index, const std::vector<cv::Rect>& boxes);
  // Has frame `index`, which must be the next one to be taken, searched whole although its count does
  // not make it due: the compositor knows once the frame before is fitted that it wants the search.
  void SearchWhole(long long index);

 private:
  // Empty -> Decoded (by the decoder) -> Detecting (a worker holds the frame) -> Ready -> taken.
  // Missing: the template has no such frame.
  enum class SlotState { Empty, Decoded, Detecting, Ready, Missing };

  void Decode();
  // What the taker wants of the frames searched from now on.
  void SetWants(bool useDlibFaceDetecter, bool flowPyramids);
  // The playing position moved to `index` (a seek, a restart): what was decoded ahead is of no use.
  void RestartAt(long long index);
  // The frame a worker is to take up next: the earliest with work due; -1 for none.
  long long NextJob() const;
  // Runs what is due on pushed frame `index` on the caller's thread (a look-ahead without workers).
  void SearchHere(long long index, std::unique_lock<std::mutex>& lock);
  // Waits for the next frame and swaps it into `frame` (Take).
  bool TakeNext(std::unique_lock<std::mutex>& lock, PrefetchedFrame& frame);
  void Work();
  // Searches the corner squares due on the frame composed `composed`-th, if any (SmallFaceSquares).
  static void SearchCorners(const SearchCorner& search, int interval, long long composed,
                            PrefetchedFrame& frame);
  // The faces of the frame, whole (around null) or round `around`, found with `detect` (when there is
  // one) into frame.faces, with frame.detected set; a detector that throws leaves them undetected.
  static void SearchFaces(const Detect& detect, const std::vector<cv::Rect>* around, cv::Mat& gray,
                          PrefetchedFrame& frame);
  // Whether a worker may search frame `index` (in `slot`) now; false also when it is done or not decoded.
  bool Searchable(long long index, size_t slot) const;
  // Whether a worker is to build the pyramid of frame `index` (in `slot`) now: one of the next few.
  bool PyramidDue(long long index, size_t slot) const {
    return flowPyramids_ && index < next_ + kPyramidsAhead && !ring_[slot].pyramidBuilt;
  }
  // Takes back the pyramid of a frame handed back by a Take: free to build into, or put aside while it
  // is still held; pyramids put aside before and let go of since become free.
  void TakeBackPyramid(std::shared_ptr<FlowPyramid>& pyramid);
  // Searches decoded frame `index`, taken from `slot` into `frame` by this worker, as it is due (which
  // may be not at all: it is then handed on undetected); with the lock held on entry and exit,
  // released meanwhile.
  void Search(const Searches& searches, long long index, size_t slot, PrefetchedFrame& frame, cv::Mat& gray,
              std::vector<cv::Rect>& around, std::unique_lock<std::mutex>& lock);
  // Builds the frame's flow pyramid, in buffers of its own or free ones; with the lock held on entry
  // and exit, released meanwhile.
  void BuildPyramid(PrefetchedFrame& frame, std::unique_lock<std::mutex>& lock);
  // Whether frame `index` is to be searched whole (searchInterval, wholeSearchInterval).
  bool WholeSearchDue(long long index) const;
  // Whether frame `index` (in `slot`) is to be searched whole, due or asked for (SearchWhole).
  bool SearchedWhole(long long index, size_t slot) const;
  // Frame `index`'s count by the last Recount; -1 for a frame before it.
  long long ComposedCount(long long index) const {
    return index >= countIndex_ ? countComposed_ + (index - countIndex_) : -1;
  }
  // Decodes frame `index` into `frame` with the lock released; false when there is none.
  bool DecodeFrame(engine::VideoDecoder& video, long long& position, long long index, PrefetchedFrame& frame,
                   cv::Mat& decoded);
  size_t SlotOf(long long index) const {
    return static_cast<size_t>(index % static_cast<long long>(ring_.size()));
  }

  const std::string path_;
  const int workers_;
  // The caller's own searches and scratch, for a look-ahead of pushed frames without workers.
  struct CallersSearches {
    bool made = false;
    Searches searches;
    cv::Mat gray;
    std::vector<cv::Rect> around;
  } callers_;
  const cv::Size frameSize_;
  const cv::Size thumbnailSize_;
  const MakeDetect makeDetect_;
  const int searchInterval_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Frame i lives in ring_[i % depth] while next_ <= i < next_ + depth.
  std::vector<PrefetchedFrame> ring_;
  std::vector<SlotState> states_;
  // The boxes to search round in frame aroundIndex_[slot] of each slot (-1: none given), and the frame
  // of each slot asked for a whole search out of turn (-1: none).
  std::vector<long long> aroundIndex_, wholeIndex_;
  std::vector<std::vector<cv::Rect>> around_;
  // The frames' count (Recount) and the schedules that go by it (cornerInterval_ 0: no corners).
  long long countIndex_ = 0, countComposed_ = 0;
  const int wholeInterval_, cornerInterval_;
  long long next_ = 0;   // the index the consumer is expected to take next
  long long epoch_ = 0;  // counts restarts; work of an older epoch is dropped
  bool useDlib_ = false;
  // Pyramids are built for the frames up to this far ahead of the next taken: each costs about two
  // and a half frames' memory, and building the next one or two keeps the compositor from waiting.
  static constexpr long long kPyramidsAhead = 2;
  bool flowPyramids_ = false;
  // Pyramids no frame carries: free to build into, and those of frames taken that were still held
  // elsewhere when the frames came back (Take).
  std::vector<std::shared_ptr<FlowPyramid>> freePyramids_, heldPyramids_;
  engine::FloatMode floatMode_ = 0;  // the consumer's floating-point control word, which the workers take on
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: they start once everything above exists
};

}  // namespace facereel
