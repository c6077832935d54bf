#pragma once
// Common shape of the landmark point filters. A filter is built for a fixed number of points and is fed
// one face's landmark list per frame; it keeps whatever history it needs between calls.
#include <opencv2/core.hpp>

#include <vector>

#include "engine/core/math.h"

namespace facereel {

class PointsFilterBase {
 public:
  explicit PointsFilterBase(int numberOfElements) : numberOfElements(numberOfElements) {}
  virtual ~PointsFilterBase() = default;
  PointsFilterBase(const PointsFilterBase&) = delete;
  PointsFilterBase& operator=(const PointsFilterBase&) = delete;

  // Filters srcPoints for the frame img and writes the result into dstPoints, which it returns.
  // Requires: srcPoints, when present, holds exactly numberOfElements points, else ArgumentException
  //   "The number of elements is different." is thrown and nothing changes.
  // Ensures: an absent srcPoints returns dstPoints untouched (possibly nullptr); a dstPoints of the wrong
  //   length is resized to numberOfElements points (0, 0); an absent dstPoints is replaced by a list the
  //   filter owns (valid until the next call). srcPoints may be dstPoints: each element is read before
  //   it is written. img is RGBA, RGB or single-channel; debug marks are drawn into it on request.
  virtual std::vector<engine::Vector2>* Process(cv::Mat& img, const std::vector<engine::Vector2>* srcPoints,
                                                std::vector<engine::Vector2>* dstPoints = nullptr,
                                                bool drawDebugPoints = false) = 0;
  // Forgets the history: the next Process behaves as the first one.
  virtual void Reset() = 0;
  // Releases the buffers; the filter must not be used afterwards.
  virtual void Dispose() = 0;

  const int numberOfElements;

 protected:
  // Population variance of the point displacements between the two lists; 0 when their lengths differ,
  // NaN when both are empty.
  virtual double calDistanceDiff(const std::vector<cv::Point2d>& curPoints,
                                 const std::vector<cv::Point2d>& lastPoints);
  virtual void Swap(std::vector<cv::Point2d>& a, std::vector<cv::Point2d>& b);
  virtual void Swap(cv::Mat& a, cv::Mat& b);

  // Shared entry checks of Process: throws on a wrong source length.
  void CheckSourceLength(const std::vector<engine::Vector2>& srcPoints) const;
  // Returns the list to write into: dstPoints, or ownedDstPoints when it is absent; either way it holds
  // numberOfElements points afterwards.
  std::vector<engine::Vector2>* PrepareDestination(std::vector<engine::Vector2>* dstPoints);

 private:
  std::vector<engine::Vector2> ownedDstPoints;
};

}  // namespace facereel
