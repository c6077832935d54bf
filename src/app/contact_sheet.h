#pragma once
// The contact sheet of `facereel faces`: one tile per person, the face's picture at its widest with
// the person's number drawn beside it, in rows of up to six.
#include <opencv2/core.hpp>
#include <vector>

#include "compositor/people_register.h"

namespace facereel {

// An 8-bit R, G, B picture; a single blank tile when there is nobody.
cv::Mat MakeContactSheet(const std::vector<Person>& people);

}  // namespace facereel
