#pragma once
// Turns the raw outputs of BlazeFace's short-range model into face boxes.
//
// The model looks at a 128 x 128 image through two grids of anchors: 16 x 16 cells of 8 pixels with 2
// anchors each (512) and 8 x 8 cells of 16 pixels with 6 anchors each (384). For every anchor it gives
// one score (a logit) and 16 numbers: the box centre's offset from the anchor's cell centre, the box's
// width and height, then six key points (eyes, nose, mouth, ears) as offsets from the cell centre, all
// in input pixels. Anchors are listed row by row, cell by cell, the anchors of a cell together.
#include <array>
#include <opencv2/core.hpp>
#include <vector>

namespace facereel {

inline constexpr int kBlazeFaceInputSize = 128;
inline constexpr int kBlazeFaceValuesPerAnchor = 16;

struct BlazeFaceDetection {
  cv::Rect2f box;                          // in the units the decoder was asked for
  float score = 0;                         // 0..1
  std::array<cv::Point2f, 6> keypoints{};  // right eye, left eye, nose, mouth, right ear, left ear
};

// The square grid an output of `anchors` rows belongs to: 512 -> 16 cells a side, 2 anchors per cell;
// 384 -> 8 cells a side, 6 per cell; any other count -> {0, 0}.
struct AnchorGrid {
  int cellsPerSide = 0;
  int anchorsPerCell = 0;
};
AnchorGrid AnchorGridFor(int anchors);

// Requires: scores holds n floats (logits), boxes n x kBlazeFaceValuesPerAnchor floats, n matching a
//   grid of AnchorGridFor. Ensures: appends to `out` every anchor whose score is at least minScore,
//   with box and key points in input pixels (0..kBlazeFaceInputSize), in anchor order.
void DecodeBlazeFaceGrid(const float* scores, const float* boxes, int anchors, float minScore,
                         std::vector<BlazeFaceDetection>& out);

// Ensures: one detection per face: the best-scoring detection with every other one overlapping it by
//   more than `minOverlap` (intersection over union) folded in, the box and key points averaged with
//   the scores as weights and the best score kept; best first.
std::vector<BlazeFaceDetection> MergeOverlappingDetections(std::vector<BlazeFaceDetection> detections,
                                                           float minOverlap = 0.3f);

}  // namespace facereel
