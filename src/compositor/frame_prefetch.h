#pragma once
// Decodes template frames and finds their faces a few frames ahead of the compositor, on a thread of
// its own, so that face detection (the costliest step of a frame) overlaps fitting and drawing the
// frames before it. It reads the template through a decoder of its own: the compositor's capture keeps
// the playing position, and a frame taken here is the same frame that capture would have given.
//
//   FramePrefetch ahead(path, {320, 240}, detect);
//   if (ahead.Take(index, useDlib, frame)) ...   // frame.rgb and frame.faces of template frame `index`
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

namespace facereel {

struct PrefetchedFrame {
  long long index = -1;
  cv::Mat rgb;                       // R, G, B at the pipeline's frame size
  cv::Size decodedSize;              // the size the template's decoder gave
  bool useDlibFaceDetecter = false;  // which detector found `faces`
  std::vector<cv::Rect> faces;
};

class FramePrefetch {
 public:
  // Finds the faces of an R, G, B frame; gray is the caller's scratch image. Called on the worker thread
  // only, so it must own its detectors.
  using Detect =
      std::function<std::vector<cv::Rect>(const cv::Mat& rgb, bool useDlibFaceDetecter, cv::Mat& gray)>;

  // Starts decoding `path` from frame 0, detecting with useDlibFaceDetecter until told otherwise.
  FramePrefetch(std::string path, cv::Size frameSize, Detect detect, bool useDlibFaceDetecter, int depth = 4);
  ~FramePrefetch();
  FramePrefetch(const FramePrefetch&) = delete;
  FramePrefetch& operator=(const FramePrefetch&) = delete;

  // Waits for template frame `index` and swaps it into `frame` (whose buffers are reused for a later
  // frame). A different index than the one after the last taken restarts decoding there. Returns false
  // when the template has no such frame or cannot be read; `frame` is then unchanged.
  bool Take(long long index, bool useDlibFaceDetecter, PrefetchedFrame& frame);

 private:
  void Work();
  bool Restart(cv::VideoCapture& capture, long long index);
  bool Decode(cv::VideoCapture& capture, PrefetchedFrame& frame, cv::Mat& decoded);

  const std::string path_;
  const cv::Size frameSize_;
  const Detect detect_;
  const size_t depth_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PrefetchedFrame> ready_;   // in index order, starting at next_
  std::vector<PrefetchedFrame> spare_;  // buffers handed back by Take
  long long next_ = 0;                  // the index the consumer is expected to take next
  long long restartAt_ = 0;             // >= 0: the worker must start decoding there
  bool useDlib_ = false;
  bool ended_ = false;  // the worker reached the end of the template (or could not read it)
  bool stopping_ = false;
  std::thread worker_;  // last: starts once everything above exists
};

}  // namespace facereel
