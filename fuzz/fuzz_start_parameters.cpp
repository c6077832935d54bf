// The host's start-message parameter string: any bytes are parsed or refused with one line, and what
// is accepted holds seven fields and a screen size the recorder can take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compositor/start_parameters.h"
#include "recording/mp4_output/frame_size_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const auto start = facereel::ParseStartParameters(text, problem);
  if (start) {
    if (start->fields.size() < 7 || facereel::CheckFrameSize(start->width, start->height)) std::abort();
  } else if (problem.rfind("fromandroidmain: ", 0) != 0) {
    std::abort();
  }
  return 0;
}
