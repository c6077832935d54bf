#pragma once
// BlazeFace's short-range face detector (an ONNX model run by OpenCV's dnn module): a small neural
// network that sees a 128 x 128 picture and scores faces from about a tenth of it to nearly all of
// it. It serves as a detector of whole frames and as a second opinion on a candidate box, where the
// box's surroundings are scaled to the model's input so that faces of any size are seen alike.
// One detector per thread: running the network is not safe from two threads at once.
#include <memory>
#include <opencv2/core.hpp>
#include <span>
#include <string>
#include <vector>

#include "detection/blaze_face_decoder.h"

namespace facereel {

// The model's file name, as the asset resolver and scripts/setup know it.
inline constexpr const char* kBlazeFaceModelName = "blazeface_short_range_128.onnx";
// Scores at or above this count as a face when whole frames are searched.
inline constexpr float kBlazeFaceMinScore = 0.6f;

class BlazeFaceDetector {
 public:
  // Ensures: the model loaded from `path`; an empty detector that finds nothing, after logging one
  //   error naming the file and how to install it, when it cannot be loaded.
  explicit BlazeFaceDetector(const std::string& path);
  ~BlazeFaceDetector();
  BlazeFaceDetector(const BlazeFaceDetector&) = delete;
  BlazeFaceDetector& operator=(const BlazeFaceDetector&) = delete;

  bool empty() const { return !model_; }
  // The model file it was made from: another detector for another thread is made from it.
  const std::string& path() const { return path_; }
  // The network's runs so far, each a few milliseconds of CPU: what the searches' schedules save.
  long long runs() const { return runs_; }

  // Requires: rgb is an 8-bit RGB matrix. Ensures: the faces scoring at least minScore in the whole
  //   image (fitted into the model's square, black bars beside it), one per face, best first, boxes
  //   and key points in the image's pixels.
  std::vector<BlazeFaceDetection> Detect(const cv::Mat& rgb, float minScore = kBlazeFaceMinScore);

  // As Detect, and also on four overlapping squares of 0.6 times the image's long side at its corners,
  // where faces appear two thirds larger than in the whole image: faces down to about a twelfth of the
  // width instead of an eighth, for five times the cost.
  std::vector<BlazeFaceDetection> DetectTiled(const cv::Mat& rgb, float minScore = kBlazeFaceMinScore);

  // DetectTiled's corner squares are tiles 0 to kCornerTiles - 1. Tiles kCornerTiles to kTiles - 1
  // are a finer grid, three squares of 0.4 times the long side along it and two across, where a face
  // a sixteenth of a landscape frame's width is some 20 of the model's pixels (in a corner square 13,
  // too few to be scored a face); those on the frame's border reach a tenth of their side beyond it,
  // the border pixels repeated, so that a face cut by the edge looks whole enough to be found.
  static constexpr int kCornerTiles = 4;
  static constexpr int kTiles = kCornerTiles + 6;
  // Requires: rgb as for Detect, 0 <= tile < kTiles. Ensures: the faces seen in the tile-th square
  //   alone, best first: a fifth of DetectTiled's cost, for searching the squares in turn.
  std::vector<BlazeFaceDetection> DetectTile(const cv::Mat& rgb, int tile,
                                             float minScore = kBlazeFaceMinScore);

  // Requires: rgb as for Detect. Ensures: the best score (0..1) of a face whose box centre lies inside
  //   `box` and whose width is between half and twice the box's, seen in a square around the box
  //   2.5 times its larger side (beyond the image's edge its border pixels repeated); 0 when the model
  //   is not loaded.
  float FaceScore(const cv::Mat& rgb, const cv::Rect& box);

  // The face FaceScore scores: the best detection it counts, box and key points in image pixels; a
  //   score of 0 when there is none.
  BlazeFaceDetection FindFace(const cv::Mat& rgb, const cv::Rect& box);

  // Requires: rgb as for Detect; `square` a square in its pixels (beyond the image's edge its border
  //   pixels repeated); best.size() == boxes.size(). Ensures: one model run on the square and, in
  //   best[i], the best detection for boxes[i] as FindFace counts it (centre inside the box, half to
  //   twice its width; score 0 when none): several faces close together judged for the cost of one.
  void FindFaces(const cv::Mat& rgb, std::span<const cv::Rect> boxes, const cv::Rect2d& square,
                 std::span<BlazeFaceDetection> best);

 private:
  // Runs the model on the square `area` of rgb (image pixels, rounded; may reach outside the image,
  // which is then extended with the OpenCV border mode `border`) and appends the anchors scoring at
  // least minScore to found_, mapped back to image pixels.
  void Run(const cv::Mat& rgb, const cv::Rect2d& area, int border, float minScore);
  // The tile-th corner square of DetectTiled in rgb's pixels.
  static cv::Rect2d TileArea(const cv::Mat& rgb, int tile);

  struct Model;  // the network and its output names
  std::unique_ptr<Model> model_;
  cv::Mat padded_, canvas_, input_;
  std::vector<cv::Mat> outputs_;
  std::vector<BlazeFaceDetection> found_;
  long long runs_ = 0;
  std::string path_;
};

}  // namespace facereel
