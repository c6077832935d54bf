#include "engine/core/closest_name.h"

#include <gtest/gtest.h>

namespace facereel::engine {
namespace {

TEST(ClosestName, SuggestsOnlyANameCloseEnoughToBeTheOneMeant) {
  const std::vector<std::string> options{"--video", "--photo", "--verbose", "--length", "-o", "-v"};
  const struct {
    const char* typed;
    std::optional<std::string> expected;
  } cases[] = {
      {"--vidoe", "--video"},                                 // two letters swapped
      {"--lenght", "--length"},                               //
      {"--phot", "--photo"},                                  // one left out
      {"--VIDEO", "--video"},                                 // case
      {"--verb", "--verbose"},                                // the start of a name
      {"--frames", std::nullopt},                             // nothing like it
      {"--vd", std::nullopt},                                 // too short to tell
      {"-x", std::nullopt},       {"--video", std::nullopt},  // known: nothing to suggest
  };
  for (const auto& c : cases) EXPECT_EQ(ClosestName(c.typed, options), c.expected) << c.typed;
  EXPECT_EQ(ClosestName("StackManager", {"StackManger", "ReplayCam"}), "StackManger");
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3);
  EXPECT_EQ(EditDistance("", "abc"), 3);
}

}  // namespace
}  // namespace facereel::engine
