// The allow-list between a client's options and the renderer's command line.
#include <gtest/gtest.h>

#include "service/render_options.h"

namespace facereel::service {
namespace {

using nlohmann::json;

TEST(RenderOptions, AcceptedValuesBecomeTheirFlagsInTableOrder) {
  const struct {
    const char* options;
    std::vector<std::string> args;
  } cases[] = {
      {R"({})", {}},
      {R"({"length": 2})", {"--length", "2"}},
      {R"({"length": "auto"})", {"--length", "auto"}},
      {R"({"length": 3600.0})", {"--length", "3600"}},
      {R"({"look": "plain", "mode": "1"})", {"--look", "plain", "--mode", "1"}},
      {R"({"photoFace": 2, "look": "natural"})", {"--look", "natural", "--photo-face", "2"}},
      {R"({"fps": 24.5, "maxFrame": 640})", {"--fps", "24.5", "--max-frame", "640"}},
      {R"({"end": 4, "codec": "hevc", "crf": 20, "start": 1.5})",
       {"--codec", "hevc", "--crf", "20", "--start", "1.5", "--end", "4"}},
  };
  for (const auto& c : cases) {
    const json options = json::parse(c.options);
    EXPECT_EQ(CheckRenderOptions(options), std::nullopt) << c.options;
    EXPECT_EQ(RenderArguments(options), c.args) << c.options;
  }
}

TEST(RenderOptions, RefusedValuesNameTheirField) {
  const struct {
    const char* options;
    const char* start;  // of the problem
  } cases[] = {
      {R"([])", "options: must be a JSON object"},
      {R"("length=2")", "options: must be a JSON object"},
      {R"({"speed": 2})", "options.speed: no such option"},
      {R"({"output": "/etc/passwd"})", "options.output: no such option"},
      {R"({"length": 1})", "options.length: must be a whole number from 2 to 3600 or \"auto\""},
      {R"({"length": 3601})", "options.length: must be"},
      {R"({"length": 2.5})", "options.length: must be"},
      {R"({"length": "2"})", "options.length: must be"},
      {R"({"length": null})", "options.length: must be"},
      {R"({"look": "--output=x"})", "options.look: must be one of \"natural\", \"plain\""},
      {R"({"mode": 0})", "options.mode: must be one of"},
      {R"({"photoFace": 0})", "options.photoFace: must be"},
      {R"({"fps": 0.5})", "options.fps: must be a number from 1 to 120"},
      {R"({"fps": "fast"})", "options.fps: must be"},
      {R"({"codec": "mpeg2"})", "options.codec: must be one of \"h264\""},
      {R"({"crf": 64})", "options.crf: must be a whole number from 0 to 63"},
  };
  for (const auto& c : cases) {
    const auto problem = CheckRenderOptions(json::parse(c.options));
    ASSERT_TRUE(problem) << c.options;
    EXPECT_TRUE(problem->starts_with(c.start)) << c.options << " -> " << *problem;
  }
}

TEST(RenderOptions, DescriptionListsEveryRowForThePage) {
  const json described = DescribeRenderOptions();
  ASSERT_EQ(described.size(), RenderOptionTable().size());
  EXPECT_EQ(described[0]["name"], "look");
  EXPECT_EQ(described[0]["values"], json({"natural", "plain"}));
  const auto length =
      std::find_if(described.begin(), described.end(), [](const json& o) { return o["name"] == "length"; });
  ASSERT_NE(length, described.end());
  EXPECT_EQ((*length)["kind"], "integer");
  EXPECT_EQ((*length)["minimum"], 2);
  EXPECT_EQ((*length)["values"], json({"auto"}));
}

}  // namespace
}  // namespace facereel::service
