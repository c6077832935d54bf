#pragma once
// Numbers as the log writes them: the shortest text that reads back as the same value, with no
// trailing ".0" (30 not 30.0). Floats use up to 7 significant digits.
#include <string>

namespace facereel {

std::string DoubleText(double value);
std::string FloatText(float value);

}  // namespace facereel
