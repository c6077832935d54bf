/*
 * Turns numbers into text: doubles take the shortest form that std::to_chars finds, floats take
 * printf's %g, and both hand NaN and the infinities to one helper first.
 */
#include "compositor/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace facereel {
namespace {

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

}  // namespace

std::string DoubleText(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

std::string FloatText(float value) {
  if (!std::isfinite(value)) return NonFinite(value);
  char buffer[64];
  // Seven digits show 0.1f as 0.1, where nine would give 0.100000001.
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(value));
  return buffer;
}

}  // namespace facereel
