/*
 * Runs the BlazeFace network on square pieces of an image and reports faces in that image's
 * pixels. Each search clears found_, picks its squares and calls Run, which scales a square to the
 * model's input, decodes the outputs and appends the mapped faces to found_. Whole-frame and tile
 * searches then merge overlapping finds, while FindFaces matches the raw finds to given boxes. The
 * matrices and found_ are kept between calls to reuse their memory, so a detector serves one
 * search at a time.
 */
#include "detection/blaze_face_detector.h"

#include <algorithm>
#include <fstream>
#include <opencv2/dnn.hpp>

#include "detection/square_input.h"
#include "engine/core/log.h"

namespace facereel {

struct BlazeFaceDetector::Model {
  cv::dnn::Net net;
  std::vector<std::string> outputNames;
};

namespace {

constexpr double kCropPerBox = 2.5;  // the square seen around a candidate box, in box sides

// The scores and boxes of one anchor grid among the model's outputs (1 x anchors x 1 and
// 1 x anchors x 16), told apart by their shapes rather than their names.
struct GridOutputs {
  // Both point into the vector given to GroupByGrid, so they hold only until the next forward pass
  // changes those matrices.
  const cv::Mat* scores = nullptr;
  const cv::Mat* boxes = nullptr;
};

std::vector<std::pair<int, GridOutputs>> GroupByGrid(const std::vector<cv::Mat>& outputs) {
  std::vector<std::pair<int, GridOutputs>> grids;
  for (const cv::Mat& out : outputs) {
    if (out.dims != 3 || out.type() != CV_32F) continue;
    const int anchors = out.size[1], values = out.size[2];
    // Outputs with the same anchor count belong to one grid, whatever order the model lists them
    // in.
    auto it = std::find_if(grids.begin(), grids.end(), [&](const auto& g) { return g.first == anchors; });
    if (it == grids.end()) it = grids.insert(grids.end(), {anchors, GridOutputs{}});
    if (values == 1) it->second.scores = &out;
    if (values == kBlazeFaceValuesPerAnchor) it->second.boxes = &out;
  }
  return grids;
}

}  // namespace

BlazeFaceDetector::BlazeFaceDetector(const std::string& path) : path_(path) {
  try {
    // Checked first so that a missing file gives only our line, not also OpenCV's own complaint.
    if (std::ifstream(path).good()) {
      // Built in a local first: model_ is set only once loading has succeeded, and a null model_
      // is what makes the searches return nothing.
      auto model = std::make_unique<Model>();
      model->net = cv::dnn::readNetFromONNX(path);
      model->outputNames = model->net.getUnconnectedOutLayersNames();
      // Four outputs are expected: scores and boxes for each of the two grids.
      if (!model->net.empty() && model->outputNames.size() == 4) model_ = std::move(model);
    }
  } catch (const cv::Exception&) {
    model_.reset();
  }
  if (!model_)
    engine::Log::Error("Cannot load the BlazeFace model file \"" + path +
                       "\"; scripts/setup installs it as " + kBlazeFaceModelName + ".");
}

// Defined here, where Model is complete, because unique_ptr needs the full type to delete it.
BlazeFaceDetector::~BlazeFaceDetector() = default;

void BlazeFaceDetector::Run(const cv::Mat& rgb, const cv::Rect2d& area, int border, float minScore) {
  constexpr int kSize = kBlazeFaceInputSize;
  // A side is at least 1 pixel, so the division for the scale below never meets zero. That scale
  // comes from the width alone, which is why the area has to be square.
  const cv::Rect region(static_cast<int>(std::lround(area.x)), static_cast<int>(std::lround(area.y)),
                        std::max(1, static_cast<int>(std::lround(area.width))),
                        std::max(1, static_cast<int>(std::lround(area.height))));
  const double scale = static_cast<double>(kSize) / region.width;  // image pixels to input pixels
  ScaleSquare(rgb, region, border, kSize, canvas_, padded_);
  // The model takes N, H, W, C floats in -1..1: the canvas's own pixel layout.
  canvas_.convertTo(input_, CV_32FC3, 2.0 / 255, -1.0);
  const int shape[] = {1, kSize, kSize, 3};
  // This header shares input_'s memory and only describes it as one 128 x 128 picture of 3
  // channels.
  model_->net.setInput(cv::Mat(4, shape, CV_32F, input_.data));
  model_->net.forward(outputs_, model_->outputNames);
  ++runs_;

  // found_ may hold faces of earlier runs, already in image pixels; only those added from here on
  // are mapped, or the earlier ones would be scaled twice.
  const size_t first = found_.size();
  for (const auto& [anchors, grid] : GroupByGrid(outputs_))
    if (grid.scores && grid.boxes)
      DecodeBlazeFaceGrid(grid.scores->ptr<float>(), grid.boxes->ptr<float>(), anchors, minScore, found_);
  const float back = static_cast<float>(1 / scale);
  const cv::Point2f origin(static_cast<float>(region.x), static_cast<float>(region.y));
  for (size_t i = first; i < found_.size(); ++i) {
    BlazeFaceDetection& d = found_[i];
    // For a region 320 wide starting at x 100, back is 2.5, so an input x of 40 becomes 100 + 100
    // = 200.
    d.box = cv::Rect2f(origin + d.box.tl() * back, d.box.size() * back);
    for (cv::Point2f& p : d.keypoints) p = origin + p * back;
  }
}

std::vector<BlazeFaceDetection> BlazeFaceDetector::Detect(const cv::Mat& rgb, float minScore) {
  found_.clear();
  if (!model_ || rgb.empty()) return {};
  const double side = std::max(rgb.cols, rgb.rows);
  // The square is centred on the image and sized by its long side: for 1920 x 1080 it starts at y
  // -420, and the picture fills 72 of the model's 128 rows.
  Run(rgb, cv::Rect2d((rgb.cols - side) / 2, (rgb.rows - side) / 2, side, side), cv::BORDER_CONSTANT,
      minScore);
  return MergeOverlappingDetections(found_);
}

namespace {

// Where square `index` of `count` lies along a side of `length` pixels: evenly from one end to the
// other, the outer ones reaching `beyond` pixels past the ends.
double GridPlace(int index, int count, double length, double square, double beyond) {
  // A lone square is centred, which also avoids dividing by zero below. Three squares of 768 along
  // 1920 pixels, reaching 76.8 beyond, start at -76.8, 576 and 1228.8.
  if (count <= 1) return (length - square) / 2;
  const double first = -beyond, last = length - square + beyond;
  return first + (last - first) * index / (count - 1);
}

}  // namespace

cv::Rect2d BlazeFaceDetector::TileArea(const cv::Mat& rgb, int tile) {
  const double side = std::max(rgb.cols, rgb.rows);
  if (tile < kCornerTiles) {
    const double square = 0.6 * side;
    // The tile's upper bit picks left or right, its lower bit top or bottom. The max keeps a
    // square larger than the image's side starting at 0, so it reaches past the far edge instead.
    const double x = tile / 2 == 0 ? 0.0 : std::max(0.0, rgb.cols - square);
    const double y = tile % 2 == 0 ? 0.0 : std::max(0.0, rgb.rows - square);
    return {x, y, square, square};
  }
  constexpr int kAlong = 3, kAcross = 2;
  const double square = 0.4 * side, beyond = 0.1 * square;
  // The three places follow the longer side and change fastest: tile 8 has g 4, so it is the
  // middle square of the second row in a landscape frame.
  const int g = tile - kCornerTiles, along = g % kAlong, across = g / kAlong;
  const bool wide = rgb.cols >= rgb.rows;
  const double x = wide ? GridPlace(along, kAlong, rgb.cols, square, beyond)
                        : GridPlace(across, kAcross, rgb.cols, square, beyond);
  const double y = wide ? GridPlace(across, kAcross, rgb.rows, square, beyond)
                        : GridPlace(along, kAlong, rgb.rows, square, beyond);
  return {x, y, square, square};
}

std::vector<BlazeFaceDetection> BlazeFaceDetector::DetectTiled(const cv::Mat& rgb, float minScore) {
  found_.clear();
  if (!model_ || rgb.empty()) return {};
  const double side = std::max(rgb.cols, rgb.rows);
  Run(rgb, cv::Rect2d((rgb.cols - side) / 2, (rgb.rows - side) / 2, side, side), cv::BORDER_CONSTANT,
      minScore);
  // The five runs gather in found_ and are merged once at the end, so a face seen in several
  // squares is reported once.
  for (int tile = 0; tile < kCornerTiles; ++tile)
    Run(rgb, TileArea(rgb, tile), cv::BORDER_CONSTANT, minScore);
  return MergeOverlappingDetections(found_);
}

std::vector<BlazeFaceDetection> BlazeFaceDetector::DetectTile(const cv::Mat& rgb, int tile, float minScore) {
  found_.clear();
  if (!model_ || rgb.empty() || tile < 0 || tile >= kTiles) return {};
  Run(rgb, TileArea(rgb, tile), tile < kCornerTiles ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE, minScore);
  return MergeOverlappingDetections(found_);
}

float BlazeFaceDetector::FaceScore(const cv::Mat& rgb, const cv::Rect& box) {
  return FindFace(rgb, box).score;
}

BlazeFaceDetection BlazeFaceDetector::FindFace(const cv::Mat& rgb, const cv::Rect& box) {
  if (box.width < 1 || box.height < 1) return {};
  // The larger side sets the square: a 40 x 60 box is judged in a square of 150 around its centre.
  const double side = kCropPerBox * std::max(box.width, box.height);
  const cv::Point2d centre(box.x + box.width / 2.0, box.y + box.height / 2.0);
  BlazeFaceDetection best;
  FindFaces(rgb, std::span<const cv::Rect>(&box, 1),
            cv::Rect2d(centre.x - side / 2, centre.y - side / 2, side, side), std::span(&best, 1));
  return best;
}

void BlazeFaceDetector::FindFaces(const cv::Mat& rgb, std::span<const cv::Rect> boxes,
                                  const cv::Rect2d& square, std::span<BlazeFaceDetection> best) {
  found_.clear();
  // Results are reset before the early return, so a caller never reads old faces when nothing can
  // be searched.
  std::fill(best.begin(), best.end(), BlazeFaceDetection{});
  if (!model_ || rgb.empty() || boxes.empty()) return;
  // Beyond the image's edge its border pixels repeat: a face cut by the edge then still looks whole
  // enough to be scored as one (black there would leave it half a face).
  Run(rgb, square, cv::BORDER_REPLICATE, 0.0f);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const cv::Rect2f inside(boxes[i]);
    if (inside.width < 1 || inside.height < 1) continue;
    for (const BlazeFaceDetection& d : found_) {
      const cv::Point2f c(d.box.x + d.box.width / 2, d.box.y + d.box.height / 2);
      // For a box 100 wide, detections 50 to 200 wide count, whatever their height. This keeps a
      // much smaller or larger face centred in the box from lending it its score. On equal scores
      // the earlier detection stays, and one detection may serve several overlapping boxes.
      if (inside.contains(c) && d.box.width >= 0.5f * inside.width && d.box.width <= 2 * inside.width &&
          d.score > best[i].score)
        best[i] = d;
    }
  }
}

}  // namespace facereel
