#include "color/face_mask_shader_utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/core/errors.h"

namespace facereel {
namespace {

constexpr int kBins = 256;
constexpr int kChannels = 3;
constexpr int kTableBytes = kBins * kChannels;
// The shader side compares in single precision, so the tolerance is the float constant.
constexpr double kMatchTolerance = static_cast<double>(0.000001f);

using Counts = std::array<std::array<uint32_t, kBins>, kChannels>;
using Distribution = std::array<std::array<double, kBins>, kChannels>;
using Table = std::array<uint8_t, kTableBytes>;

void Require(bool ok, const char* message, const char* paramName) {
  if (!ok) throw engine::ArgumentException(message, paramName);
}

void CheckArguments(const cv::Mat& src, const cv::Mat& dst, const cv::Mat* src_mask, const cv::Mat* dst_mask,
                    const engine::Texture& LUTTex) {
  Require(src.channels() >= 3, "src.channels() < 3", "src");
  Require(dst.channels() >= 3, "dst.channels() < 3", "dst");
  Require(!src_mask || src_mask->channels() == 1, "src_mask.channels() != 1", "src_mask");
  Require(!dst_mask || dst_mask->channels() == 1, "dst_mask.channels() != 1", "dst_mask");
  Require(!src_mask || src.total() == src_mask->total(), "src.total() != src_mask.total()", "src_mask");
  Require(!dst_mask || dst.total() == dst_mask->total(), "dst.total() != dst_mask.total()", "dst_mask");
  Require(LUTTex.width() == kBins && LUTTex.height() == 1 && LUTTex.format() == engine::TextureFormat::RGB24,
          "Invalid LUTTex.", "LUTTex");
}

// Walks a mask's bytes in row order whatever its shape, so a mask only has to match its image in
// element count; views with row padding are fine.
class MaskBytes {
 public:
  explicit MaskBytes(const cv::Mat& mask)
      : mask_(mask), row_(mask.rows > 0 ? mask.ptr<uint8_t>(0) : nullptr) {}
  uint8_t Next() {
    const uint8_t value = row_[col_];
    if (++col_ == mask_.cols) {
      col_ = 0;
      if (++y_ < mask_.rows) row_ = mask_.ptr<uint8_t>(y_);
    }
    return value;
  }

 private:
  const cv::Mat& mask_;
  const uint8_t* row_;
  int y_ = 0;
  int col_ = 0;
};

void AddPixel(const uint8_t* pixel, Counts& counts) {
  ++counts[0][pixel[0]];
  ++counts[1][pixel[1]];
  ++counts[2][pixel[2]];
}

// One pass over the image; returns the number of pixels counted.
size_t CountPixels(const cv::Mat& image, const cv::Mat* mask, Counts& counts) {
  for (auto& channel : counts) channel.fill(0);
  const int stride = image.channels();
  size_t counted = 0;
  if (!mask) {
    for (int y = 0; y < image.rows; ++y) {
      const uint8_t* pixel = image.ptr<uint8_t>(y);
      for (int x = 0; x < image.cols; ++x, pixel += stride) AddPixel(pixel, counts);
    }
    return image.total();
  }
  MaskBytes maskBytes(*mask);
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* pixel = image.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x, pixel += stride) {
      if (maskBytes.Next() == 0) continue;
      AddPixel(pixel, counts);
      ++counted;
    }
  }
  return counted;
}

// Histogram scaled by its largest bin, accumulated, then scaled so the last entry is 1.
void CumulativeDistribution(const Counts& counts, Distribution& cdf) {
  for (int c = 0; c < kChannels; ++c) {
    uint32_t largest = 0;
    for (uint32_t n : counts[c]) largest = std::max(largest, n);
    const double peak = largest;
    auto& d = cdf[c];
    d[0] = counts[c][0] / peak;
    for (int i = 1; i < kBins; ++i) d[i] = d[i - 1] + counts[c][i] / peak;
    const double total = d[kBins - 1];
    for (double& v : d) v /= total;
  }
}

// The search pointer only moves forward, so each channel costs one walk over both distributions.
void MatchDistributions(const Distribution& srcCdf, const Distribution& dstCdf, Table& table) {
  for (int c = 0; c < kChannels; ++c) {
    int l = 0;
    for (int k = 0; k < kBins; ++k) {
      const double share = srcCdf[c][k];
      for (int j = l; j < kBins; ++j) {
        if (share < dstCdf[c][j] || std::abs(dstCdf[c][j] - share) < kMatchTolerance) {
          table[k * kChannels + c] = static_cast<uint8_t>(j);
          l = j;
          break;
        }
      }
    }
  }
}

void FillIdentity(Table& table) {
  for (int k = 0; k < kBins; ++k)
    for (int c = 0; c < kChannels; ++c) table[k * kChannels + c] = static_cast<uint8_t>(k);
}

// Per channel: the histogram smoothed by a Gaussian of `sigma` bins, accumulated and scaled to end at 1.
void SmoothCumulativeDistribution(const Counts& counts, double sigma, Distribution& cdf) {
  constexpr int kMaxRadius = 16;
  const int radius = std::min(kMaxRadius, static_cast<int>(std::ceil(3 * sigma)));
  std::array<double, 2 * kMaxRadius + 1> kernel{};
  for (int d = -radius; d <= radius; ++d) kernel[d + radius] = std::exp(-0.5 * d * d / (sigma * sigma));
  for (int c = 0; c < kChannels; ++c) {
    std::array<double, kBins> smooth{};
    for (int i = 0; i < kBins; ++i) {
      if (counts[c][i] == 0) continue;
      for (int d = -radius; d <= radius; ++d)
        smooth[std::clamp(i + d, 0, kBins - 1)] += counts[c][i] * kernel[d + radius];
    }
    double sum = 0;
    for (int i = 0; i < kBins; ++i) cdf[c][i] = sum += smooth[i];
    for (double& v : cdf[c]) v /= sum;
  }
}

// Where the destination's distribution reaches `share`, between bins. Bin i's pixels are taken as
// spread over [i - 0.5, i + 0.5].
double InverseDistribution(const std::array<double, kBins>& cdf, double share, int& from) {
  while (from < kBins - 1 && cdf[from] < share) ++from;
  const double below = from > 0 ? cdf[from - 1] : 0.0;
  const double width = cdf[from] - below;
  const double t = width > 0 ? std::clamp((share - below) / width, 0.0, 1.0) : 0.5;
  return from - 0.5 + t;
}

// Beyond the bulk of the source's pixels (its 2nd and 98th percentiles) the match rests on a handful of
// pixels: there the table follows the gain it has at the percentile, as a change of exposure would,
// so the mask's shadows fall towards black in proportion in every channel (keeping their hue) instead
// of being crushed at different values per channel. Inside, the slope is held within
// [1 / maxSlope, maxSlope] walking out from the middle.
void ShapeTable(std::array<double, kBins>& table, const std::array<double, kBins>& srcCdf, double maxSlope) {
  const auto percentile = [&](double share) {
    int k = 0;
    while (k < kBins - 1 && srcCdf[k] < share) ++k;
    return k;
  };
  const int lo = percentile(0.05), middle = percentile(0.5), hi = std::max(percentile(0.95), middle);
  for (int k = middle + 1; k <= hi; ++k)
    table[k] = std::clamp(table[k], table[k - 1] + 1 / maxSlope, table[k - 1] + maxSlope);
  for (int k = middle - 1; k >= lo; --k)
    table[k] = std::clamp(table[k], table[k + 1] - maxSlope, table[k + 1] - 1 / maxSlope);
  const double lowGain = lo > 0 ? std::max(0.0, table[lo]) / lo : 1.0;
  for (int k = 0; k < lo; ++k) table[k] = k * lowGain;
  const double highGain = hi > 0 ? std::max(0.0, table[hi]) / hi : 1.0;
  for (int k = hi + 1; k < kBins; ++k) table[k] = std::max(table[k - 1], table[hi] + (k - hi) * highGain);
}

void MatchSmoothDistributions(const Distribution& srcCdf, const Distribution& dstCdf, double maxSlope,
                              Table& table) {
  for (int c = 0; c < kChannels; ++c) {
    std::array<double, kBins> mapped;
    int from = 0;
    for (int k = 0; k < kBins; ++k) {
      // The source value's share at its bin's middle.
      const double share = (k > 0 ? (srcCdf[c][k - 1] + srcCdf[c][k]) / 2 : srcCdf[c][0] / 2);
      mapped[k] = InverseDistribution(dstCdf[c], share, from);
    }
    ShapeTable(mapped, srcCdf[c], maxSlope);
    for (int k = 0; k < kBins; ++k)
      table[k * kChannels + c] = static_cast<uint8_t>(std::clamp(std::lround(mapped[k]), 0L, 255L));
  }
}

// Counts the pixels of both images and loads the table `match` makes of the counts. With nothing to
// match against (face off the frame or degenerate) the colours are left as they are rather than let
// undefined distributions paint the mask black.
template <typename Match>
void LoadMatchedTable(const cv::Mat& src, const cv::Mat& dst, const cv::Mat* src_mask,
                      const cv::Mat* dst_mask, engine::Texture& LUTTex, Match match) {
  CheckArguments(src, dst, src_mask, dst_mask, LUTTex);
  Counts srcCounts, dstCounts;
  const size_t srcCounted = CountPixels(src, src_mask, srcCounts);
  const size_t dstCounted = CountPixels(dst, dst_mask, dstCounts);
  Table table{};
  if (srcCounted == 0 || dstCounted == 0)
    FillIdentity(table);
  else
    match(srcCounts, dstCounts, table);
  LUTTex.LoadRawTextureData(table);
  LUTTex.Apply(false);
}

}  // namespace

void FaceMaskShaderUtils::CalculateSmoothLUT(const cv::Mat& src, const cv::Mat& dst, const cv::Mat* src_mask,
                                             const cv::Mat* dst_mask, engine::Texture& LUTTex) {
  LoadMatchedTable(src, dst, src_mask, dst_mask, LUTTex,
                   [](const Counts& srcCounts, const Counts& dstCounts, Table& table) {
                     Distribution srcCdf, dstCdf;
                     SmoothCumulativeDistribution(srcCounts, kSmoothingBins, srcCdf);
                     SmoothCumulativeDistribution(dstCounts, kSmoothingBins, dstCdf);
                     MatchSmoothDistributions(srcCdf, dstCdf, kMaxSlope, table);
                   });
}

void FaceMaskShaderUtils::CalculateLUT(const cv::Mat& src, const cv::Mat& dst, const cv::Mat* src_mask,
                                       const cv::Mat* dst_mask, engine::Texture& LUTTex) {
  LoadMatchedTable(src, dst, src_mask, dst_mask, LUTTex,
                   [](const Counts& srcCounts, const Counts& dstCounts, Table& table) {
                     Distribution srcCdf, dstCdf;
                     CumulativeDistribution(srcCounts, srcCdf);
                     CumulativeDistribution(dstCounts, dstCdf);
                     MatchDistributions(srcCdf, dstCdf, table);
                   });
}

}  // namespace facereel
