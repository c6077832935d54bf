/*
 * Picks the known name with the lowest edit distance to the typed one, provided it stays within a
 * limit that grows with the typed length. Leading dashes are dropped from both sides before they
 * are compared, but the name returned keeps its own.
 */
#include "engine/core/closest_name.h"

#include <algorithm>
#include <cctype>

namespace facereel::engine {

namespace {

bool SameLetter(char a, char b) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the casts.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Letters of a name that carry meaning: option dashes are not typed wrong.
std::string_view Stem(std::string_view name) {
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return name;
}

}  // namespace

int EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: three rows of the classic table suffice.
  std::vector<int> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // Row 0: building the first j letters of `b` from nothing takes j inserts.
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int replace = previous[j - 1] + (SameLetter(a[i - 1], b[j - 1]) ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
      // Swapped neighbours cost one edit on top of the row two back: "ab" to "ba" gives before[0]
      // + 1 = 1 instead of 2.
      if (i > 1 && j > 1 && SameLetter(a[i - 1], b[j - 2]) && SameLetter(a[i - 2], b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // The two swaps age the rows by one and leave the oldest buffer in `current` to be
    // overwritten.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& known) {
  if (std::find(known.begin(), known.end(), typed) != known.end()) return std::nullopt;
  const std::string_view stem = Stem(typed);
  // One or two letters are too few to tell a slip from another name.
  if (stem.size() < 3) return std::nullopt;
  // Integer division: 3 to 7 letters allow one edit, 8 to 11 allow two.
  const int allowed = std::max(1, static_cast<int>(stem.size()) / 4);
  std::optional<std::string> best;
  int bestDistance = allowed + 1;
  for (const std::string& name : known) {
    const std::string_view other = Stem(name);
    int distance = EditDistance(stem, other);
    const bool abbreviation = stem.size() >= 2 && other.size() > stem.size() &&
                              EditDistance(stem, other.substr(0, stem.size())) == 0;
    // "resol" is five inserts away from "resolution", beyond its limit of one, so a matching
    // beginning is scored as a single edit.
    if (abbreviation) distance = std::min(distance, 1);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  return best;
}

}  // namespace facereel::engine
