/*
 * Carries a face's landmarks from frame to frame by optical flow and falls back on the fitted
 * landmarks when the flowed ones scatter. Process seeds the history on the first call, then runs
 * Flow, which moves the previous points into the new frame and judges them, and Settle, which
 * picks the output and makes this frame the previous one. The halves communicate through frame_,
 * nextTrackPts and three flags, so a Settle that is given points needs its own Flow before it. The
 * point lists keep numberOfElements entries until Dispose, because points are written into them by
 * index.
 */
#include "tracking/of_points_filter.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/log.h"

namespace facereel {

namespace {
const cv::Scalar kFlowColor(0, 0, 255, 255);
const cv::Scalar kFittedColor(255, 0, 0, 255);

// Clamps before the cast: -1 turned straight into std::size_t would become its largest value, and
// assign would be asked for that many points.
std::size_t Count(int numberOfElements) {
  return static_cast<std::size_t>(std::max(numberOfElements, 0));
}

cv::Point Pixel(double x, double y) {
  return {cvRound(x), cvRound(y)};
}

// The points flowed as the face's, drawn into `debug` (when given) in the flow's colour.
void TakeFlowed(const std::vector<cv::Point2d>& flowed, std::vector<engine::Vector2>& dst, cv::Mat* debug) {
  for (std::size_t i = 0; i < dst.size(); ++i) {
    dst[i] = {static_cast<float>(flowed[i].x), static_cast<float>(flowed[i].y)};
    if (debug) cv::circle(*debug, Pixel(dst[i].x, dst[i].y), 2, kFlowColor, -1);
  }
  if (debug) engine::Log::Info("Optical Flow");
}

// The points fitted as the face's, and as the points the next frame flows from; drawn into `debug`
// (when given) in the fit's colour. src may be dst.
void TakeFitted(const std::vector<engine::Vector2>& src, std::vector<cv::Point2d>& flowFrom,
                std::vector<engine::Vector2>& dst, cv::Mat* debug) {
  for (std::size_t i = 0; i < dst.size(); ++i) {
    const engine::Vector2 p = src[i];  // read before dst[i] is written
    flowFrom[i] = cv::Point2d(p.x, p.y);
    dst[i] = p;
    if (debug) cv::circle(*debug, Pixel(p.x, p.y), 2, kFittedColor, -1);
  }
  if (debug) engine::Log::Info("DLIB");
}
}  // namespace

// The variance limit scales with the point count: 68 points give diffDlib 1.0 and 34 give 0.5. The
// leading 1.0 keeps the division out of integer arithmetic.
OFPointsFilter::OFPointsFilter(int numberOfElements)
    : PointsFilterBase(numberOfElements), diffDlib(1.0 * numberOfElements / 68) {
  prevTrackPtsMat.create(numberOfElements, 1, CV_32SC2);
  InitializeOpticalFlow();
}

void OFPointsFilter::InitializeOpticalFlow() {
  prevTrackPts.assign(Count(numberOfElements), cv::Point2d());
  nextTrackPts.assign(Count(numberOfElements), cv::Point2d());
  prevFrame.reset();
  frame_.reset();
  mOP2fPrevTrackPts.create(numberOfElements, 1, CV_32FC2);
  mOP2fNextTrackPts.create(numberOfElements, 1, CV_32FC2);
  status = cv::Mat();
  err = cv::Mat();
}

void OFPointsFilter::DisposeOpticalFlow() {
  prevTrackPts.clear();
  nextTrackPts.clear();
  prevFrame.reset();
  frame_.reset();
  ownPyramids = FlowPyramidPool();
  mOP2fPrevTrackPts.release();
  mOP2fNextTrackPts.release();
  status.release();
  err.release();
}

// A scale of 4 takes (100, 60) to (25, 15). create keeps the existing buffer when length and type
// are unchanged, so steady frames reuse it.
void OFPointsFilter::LoadPoints(const std::vector<cv::Point2d>& points, int scale, cv::Mat& mat) {
  mat.create(static_cast<int>(points.size()), 1, CV_32FC2);
  auto* out = mat.ptr<cv::Point2f>();
  const float shrink = 1.0f / static_cast<float>(scale);  // a power of two: exact
  for (std::size_t i = 0; i < points.size(); ++i) out[i] = cv::Point2f(points[i]) * shrink;
}

void OFPointsFilter::ReadPoints(const cv::Mat& mat, int scale, std::vector<cv::Point2d>& points) {
  const auto* in = mat.ptr<cv::Point2f>();
  points.resize(mat.total());
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = cv::Point2d(in[i]) * scale;
}

std::vector<engine::Vector2>* OFPointsFilter::Process(cv::Mat& img,
                                                      const std::vector<engine::Vector2>* srcPoints,
                                                      std::vector<engine::Vector2>* dstPoints,
                                                      bool drawDebugPoints) {
  if (srcPoints == nullptr) return dstPoints;
  CheckSourceLength(*srcPoints);
  std::shared_ptr<const FlowPyramid> frame = ownPyramids.Build(img);
  // Start copies the shared pointer before Flow takes it over, so the first frame is flowed into
  // itself and the displacements come out near zero.
  if (!flag) Start(frame, *srcPoints);
  Flow(std::move(frame), drawDebugPoints);
  return Settle(img, srcPoints, dstPoints, drawDebugPoints);
}

std::vector<engine::Vector2>* OFPointsFilter::Process(std::shared_ptr<const FlowPyramid> frame,
                                                      const std::vector<engine::Vector2>* srcPoints,
                                                      std::vector<engine::Vector2>* dstPoints) {
  if (srcPoints == nullptr) return dstPoints;
  CheckSourceLength(*srcPoints);
  if (!flag) Start(frame, *srcPoints);
  Flow(std::move(frame));
  cv::Mat noDebugMarks;
  return Settle(noDebugMarks, srcPoints, dstPoints);
}

void OFPointsFilter::Start(const std::shared_ptr<const FlowPyramid>& frame,
                           const std::vector<engine::Vector2>& src) {
  prevFrame = frame;
  for (std::size_t i = 0; i < src.size(); ++i) prevTrackPts[i] = cv::Point2d(src[i].x, src[i].y);
  flag = true;
}

void OFPointsFilter::Flow(const cv::Mat& img, bool drawDebugPoints) {
  Flow(ownPyramids.Build(img), drawDebugPoints);
}

void OFPointsFilter::Flow(std::shared_ptr<const FlowPyramid> frame, bool drawDebugPoints) {
  frame_ = std::move(frame);
  // The null test comes first because prevFrame is empty until Start or Settle has stored a frame.
  // Size and type must agree, as calcOpticalFlowPyrLK works on matching images.
  flowable = prevFrame && !prevFrame->empty() && !frame_->empty() && prevFrame->size() == frame_->size() &&
             prevFrame->type() == frame_->type();
  coherent = flowable && FlowCoherent(drawDebugPoints);
  // Set even when no flow was possible, because Settle still has to run to move this frame into
  // prevFrame.
  flowed = true;
}

std::vector<engine::Vector2>* OFPointsFilter::Settle(cv::Mat& img,
                                                     const std::vector<engine::Vector2>* srcPoints,
                                                     std::vector<engine::Vector2>* dstPoints,
                                                     bool drawDebugPoints) {
  if (srcPoints == nullptr) return dstPoints;
  CheckSourceLength(*srcPoints);
  // Reading the flag also clears it, so one Flow serves one Settle and a second Settle throws. The
  // length check stands before it, so a rejected src leaves the flow waiting for a corrected call.
  if (!std::exchange(flowed, false)) throw std::logic_error("OFPointsFilter::Settle without Flow");
  const std::vector<engine::Vector2>& src = *srcPoints;
  dstPoints = PrepareDestination(dstPoints);
  std::vector<engine::Vector2>& dst = *dstPoints;
  if (flowable && coherent)
    TakeFlowed(nextTrackPts, dst, drawDebugPoints ? &img : nullptr);
  else if (flowable)
    TakeFitted(src, nextTrackPts, dst, drawDebugPoints ? &img : nullptr);

  // Whichever branch ran left the points to continue from in nextTrackPts, so exchanging the two
  // lists makes them the next frame's start without copying.
  Swap(prevTrackPts, nextTrackPts);
  prevFrame = std::move(frame_);
  return dstPoints;
}

// Flows prevTrackPts from prevFrame into frame_ (results in nextTrackPts) and tells whether the points
// moved together closely enough, for the face's size, to be trusted over the fitted ones.
bool OFPointsFilter::FlowCoherent(bool drawDebugPoints) {
  // The points in the pyramid's pixels (both frames share its size, so its scale), and back.
  const int scale = frame_->scale();
  LoadPoints(prevTrackPts, scale, mOP2fPrevTrackPts);
  LoadPoints(nextTrackPts, scale, mOP2fNextTrackPts);
  const cv::Size window(FlowPyramid::kWindow, FlowPyramid::kWindow);
  cv::calcOpticalFlowPyrLK(prevFrame->levels(), frame_->levels(), mOP2fPrevTrackPts, mOP2fNextTrackPts,
                           status, err, window, frame_->maxLevel());
  ReadPoints(mOP2fPrevTrackPts, scale, prevTrackPts);
  ReadPoints(mOP2fNextTrackPts, scale, nextTrackPts);

  prevTrackPtsMat.create(static_cast<int>(prevTrackPts.size()), 1, CV_32SC2);
  auto* ints = prevTrackPtsMat.ptr<cv::Point>();
  for (std::size_t i = 0; i < prevTrackPts.size(); ++i)
    ints[i] = cv::Point(static_cast<int>(prevTrackPts[i].x), static_cast<int>(prevTrackPts[i].y));
  // Whole-number points make boundingRect count both end pixels, so x from 10 to 209 is 200 wide.
  const cv::Rect box = cv::boundingRect(prevTrackPtsMat);
  const double area = static_cast<double>(box.width) * box.height;

  const double variance = calDistanceDiff(prevTrackPts, nextTrackPts);
  if (drawDebugPoints) engine::Log::Info("variance:" + std::to_string(variance));
  // With 68 points and a sensitivity of 1, a 200 by 200 box allows a variance of 1.0 and a 100 by
  // 100 box only 0.25, so small faces are held to steadier flow.
  const double threshold = diffCheckSensitivity * (diffDlib * area / 40000.0);
  return variance <= threshold;
}

void OFPointsFilter::Reset() {
  flag = false;
  flowed = false;
  // Zeroed rather than cleared, since Start writes into the list by index and needs its length
  // kept.
  std::fill(prevTrackPts.begin(), prevTrackPts.end(), cv::Point2d());
  std::fill(nextTrackPts.begin(), nextTrackPts.end(), cv::Point2d());
  // The next first call starts from no previous frame at all.
  prevFrame.reset();
  frame_.reset();
}

void OFPointsFilter::Dispose() {
  DisposeOpticalFlow();
  prevTrackPtsMat.release();
}

}  // namespace facereel
