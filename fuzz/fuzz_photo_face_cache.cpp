// The photo-face cache's entries: any text is read as an entry for a 600 x 800 photo, and what is
// taken from it is only faces the search could have found there, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "detection/photo_face_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const cv::Size photo(600, 800);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const auto faces =
      facereel::ReadPhotoFacesEntry(in, "600x800 type 16 pixels 0123 search 1 haar wanted 1", photo);
  if (!faces) return 0;
  if (faces->smallestFaceSearched < 1 || faces->smallestFaceSearched > 800) std::abort();
  for (const facereel::engine::Rect& r : faces->faces)
    if (!std::isfinite(r.x) || !std::isfinite(r.width) || r.width < 1 || r.x + r.width > 2 * photo.width)
      std::abort();
  return 0;
}
