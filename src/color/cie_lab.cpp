/*
 * Converts between gamma-encoded sRGB and CIELAB by way of linear light and XYZ, computing in
 * double and returning float. The single-colour functions hold the formulas, each direction
 * undoing the other's steps in reverse order, and the matrix overloads apply them element by
 * element. No state is kept between calls.
 */
#include "color/cie_lab.h"

#include <algorithm>
#include <cmath>

namespace facereel {
namespace {

// Linear sRGB to CIE XYZ, each row already divided by the D65 white's X, Y or Z.
constexpr double kWhiteX = 0.950456, kWhiteZ = 1.088754;
// The entries of each row sum to 1, so white (1, 1, 1) gives f = 1 three times and hence L = 100,
// a = b = 0.
constexpr double kToXyz[3][3] = {{0.412453 / kWhiteX, 0.357580 / kWhiteX, 0.180423 / kWhiteX},
                                 {0.212671, 0.715160, 0.072169},
                                 {0.019334 / kWhiteZ, 0.119193 / kWhiteZ, 0.950227 / kWhiteZ}};
// XYZ to linear sRGB (the inverse of the matrix above before the white's division).
constexpr double kToRgb[3][3] = {
    {3.240479, -1.53715, -0.498535}, {-0.969256, 1.875991, 0.041556}, {0.055648, -0.204043, 1.057311}};
// CIE's split between the cube root and its linear foot, and the foot's slope in L.
constexpr double kEpsilon = 0.008856, kKappa = 903.3;

double ToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double ToGamma(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The cube root is infinitely steep at zero, so a straight line replaces it there. The two pieces
// meet at kEpsilon, both giving about 0.2069.
double F(double t) {
  return t > kEpsilon ? std::cbrt(t) : 7.787 * t + 16.0 / 116;
}

// F only rises, so testing the cube picks the same piece that F used: 0.5 gives 0.125, while 16 /
// 116 falls on the line and gives 0.
double InverseF(double f) {
  const double cube = f * f * f;
  return cube > kEpsilon ? cube : (f - 16.0 / 116) / 7.787;
}

template <cv::Vec3f (*Convert)(const cv::Vec3f&)>
void ConvertAll(const cv::Mat& from, cv::Mat& to) {
  // Continuity lets the loop walk the whole matrix as one array; other input raises cv::Exception.
  CV_Assert(from.type() == CV_32FC3 && from.isContinuous());
  to.create(from.size(), CV_32FC3);
  const auto* in = from.ptr<cv::Vec3f>();
  auto* out = to.ptr<cv::Vec3f>();
  for (size_t i = 0, n = from.total(); i < n; ++i) out[i] = Convert(in[i]);
}

}  // namespace

cv::Vec3f SrgbToLab(const cv::Vec3f& rgb) {
  const double linear[3] = {ToLinear(rgb[0]), ToLinear(rgb[1]), ToLinear(rgb[2])};
  double f[3];
  for (int k = 0; k < 3; ++k)
    f[k] = F(kToXyz[k][0] * linear[0] + kToXyz[k][1] * linear[1] + kToXyz[k][2] * linear[2]);
  const double y = kToXyz[1][0] * linear[0] + kToXyz[1][1] * linear[1] + kToXyz[1][2] * linear[2];
  const double lightness = y > kEpsilon ? 116 * f[1] - 16 : kKappa * y;
  return {static_cast<float>(lightness), static_cast<float>(500 * (f[0] - f[1])),
          static_cast<float>(200 * (f[1] - f[2]))};
}

cv::Vec3f LabToSrgb(const cv::Vec3f& lab) {
  const double lightness = lab[0];
  // The split lies at L of about 8. Above it the cube applies: L = 50 gives (66 / 116)^3, about
  // 0.184.
  const double y = lightness <= kKappa * kEpsilon ? lightness / kKappa : std::pow((lightness + 16) / 116, 3);
  const double fy = y > kEpsilon ? (lightness + 16) / 116 : 7.787 * y + 16.0 / 116;
  const double xyz[3] = {InverseF(fy + lab[1] / 500.0) * kWhiteX, y, InverseF(fy - lab[2] / 200.0) * kWhiteZ};
  cv::Vec3f rgb;
  for (int k = 0; k < 3; ++k) {
    const double linear = kToRgb[k][0] * xyz[0] + kToRgb[k][1] * xyz[1] + kToRgb[k][2] * xyz[2];
    // CIELAB can describe colours outside sRGB, whose linear values leave 0..1; the clamp brings
    // them back before encoding.
    rgb[k] = static_cast<float>(ToGamma(std::clamp(linear, 0.0, 1.0)));
  }
  return rgb;
}

void SrgbToLab(const cv::Mat& from, cv::Mat& to) {
  // The template parameter's type selects the single-colour overload, so this does not call
  // itself.
  ConvertAll<SrgbToLab>(from, to);
}

void LabToSrgb(const cv::Mat& from, cv::Mat& to) {
  ConvertAll<LabToSrgb>(from, to);
}

}  // namespace facereel
