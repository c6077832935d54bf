#pragma once
// A frame rate as an exact fraction of frames per second: 30, 25, or 24000 / 1001 for the film rate
// that video files call 23.976. Recordings are timed in these fractions so that a file made at a
// template's rate has its frames exactly where the template has them.
#include <cmath>
#include <numeric>

namespace facereel::engine {

struct FrameRate {
  int num = 30;
  int den = 1;

  constexpr FrameRate() = default;
  constexpr FrameRate(int framesPerSecond) : num(framesPerSecond) {}  // NOLINT: a whole rate reads as one
  constexpr FrameRate(int numerator, int denominator) : num(numerator), den(denominator) {}

  double fps() const { return static_cast<double>(num) / den; }
  bool operator==(const FrameRate&) const = default;

  // The fraction a decoder's rate in frames per second stands for: a whole number, a rate of the
  // 1000 / 1001 family (23.976, 29.97, 59.94), else the nearest thousandth. Requires fps > 0.
  static FrameRate FromFps(double fps) {
    constexpr double kTolerance = 1e-3;
    if (const double whole = std::round(fps); std::abs(fps - whole) < kTolerance)
      return {static_cast<int>(whole), 1};
    if (const double family = std::round(fps * 1.001); std::abs(fps * 1.001 - family) < kTolerance)
      return {static_cast<int>(family) * 1000, 1001};
    const int thousandths = static_cast<int>(std::lround(fps * 1000));
    const int divisor = std::gcd(thousandths, 1000);
    return {thousandths / divisor, 1000 / divisor};
  }
};

}  // namespace facereel::engine
