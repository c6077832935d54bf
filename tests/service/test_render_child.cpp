// What the service reads from a render child's standard error, and how it ends a child.
#include <gtest/gtest.h>

#include <chrono>

#include "service/bearer_token.h"
#include "service/render_child.h"

namespace facereel::service {
namespace {

TEST(RenderChildLines, ProgressAndErrorLinesAreRead) {
  const auto p = ParseProgressLine("rendering 40% (36/90 frames)");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->frames, 36);
  EXPECT_EQ(p->totalFrames, 90);
  for (const char* other : {"", "rendering", "rendering 40% (36/90 frames", "(x/90 frames)", "(36/ frames)",
                            "facereel: error: (1/2 frames) no"})
    EXPECT_FALSE(ParseProgressLine(other)) << other;
  EXPECT_EQ(ParseErrorLine("facereel: error: no face was found in the photo"),
            "no face was found in the photo");
  EXPECT_FALSE(ParseErrorLine("warning: facereel: error: x"));
}

TEST(RenderChild, ReportsTheChildsErrorLineAndExitStatus) {
  const auto outcome = RunRenderChild(
      "/bin/sh",
      {"-c", "echo 'rendering 50% (1/2 frames)' >&2; echo 'facereel: error: bad photo' >&2; exit 1"},
      [](const RenderProgress&) { return true; });
  EXPECT_EQ(outcome.end, RenderEnd::Failed);
  EXPECT_EQ(outcome.error, "bad photo");
  const auto crashed =
      RunRenderChild("/bin/sh", {"-c", "kill -SEGV $$"}, [](const RenderProgress&) { return true; });
  EXPECT_EQ(crashed.end, RenderEnd::Failed);
  EXPECT_NE(crashed.error.find("signal 11"), std::string::npos) << crashed.error;
}

TEST(RenderChild, PassesProgressAndFinishes) {
  RenderProgress last;
  const auto outcome = RunRenderChild("/bin/sh", {"-c", "echo 'rendering 100% (2/2 frames)' >&2"},
                                      [&](const RenderProgress& p) {
                                        last = p;
                                        return true;
                                      });
  EXPECT_EQ(outcome.end, RenderEnd::Finished);
  EXPECT_EQ(last.frames, 2);
}

TEST(RenderChild, StopsAChildWhenAskedEvenOneThatIgnoresSigterm) {
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = RunRenderChild("/bin/sh", {"-c", "trap '' TERM; sleep 30 & wait"},
                                      [](const RenderProgress&) { return false; });
  EXPECT_EQ(outcome.end, RenderEnd::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(BearerToken, MatchesOnlyTheWholeTokenAfterTheScheme) {
  const std::string token = "0123456789abcdefXYZ";
  EXPECT_TRUE(BearerMatches("Bearer " + token, token));
  const std::vector<std::string> wrongs = {"",
                                           token,
                                           "Bearer",
                                           "Bearer ",
                                           "bearer " + token,
                                           "Bearer " + token + "Z",
                                           "Bearer " + token.substr(0, token.size() - 1),
                                           "Basic " + token,
                                           "Bearer  " + token};
  for (const std::string& wrong : wrongs) EXPECT_FALSE(BearerMatches(wrong, token)) << wrong;
  EXPECT_FALSE(BearerMatches("Bearer ", ""));
}

}  // namespace
}  // namespace facereel::service
