// JSON parsing with a bound on nesting: the deepest allowed value parses, one level more is refused
// with one line, and a file of 200 000 '[' is refused without exhausting the stack.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/json_text.h"

namespace facereel::engine {
namespace {

std::string Nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonText, NestingIsBoundedWhileParsing) {
  std::string error;
  const auto deepest = ParseJson(Nested(kMaxJsonDepth), error);
  ASSERT_TRUE(deepest) << error;

  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  for (const std::string& text : {Nested(kMaxJsonDepth + 1), std::string(200000, '['), objects}) {
    error.clear();
    EXPECT_FALSE(ParseJson(text, error));
    EXPECT_EQ(error, "nested deeper than 32 levels");
  }
  std::istringstream stream(std::string(200000, '[') + "1");
  EXPECT_FALSE(ParseJson(stream, error));
  EXPECT_EQ(error, "nested deeper than 32 levels");
}

// The parser keeps a repeated key's last value; the keys given more than once are named with their path.
TEST(JsonText, KeysGivenTwiceAreNamed) {
  const struct {
    const char* text;
    std::vector<std::string> repeated;
  } cases[] = {
      {R"({"a": 1, "b": {"c": 2, "d": 3}})", {}},
      {R"({"V": {"maxFrame": 640, "maxFrame": 2}})", {"V.maxFrame"}},
      {R"({"V": {"x": 1}, "V": {"x": 2, "x": 3}})", {"V", "V.x"}},
      {R"({"a": {"k": 1}, "b": {"k": 2}})", {}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    std::string error;
    std::vector<std::string> repeated;
    const auto value = ParseJson(in, error, repeated);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(repeated, c.repeated) << c.text;
  }
}

TEST(JsonText, SyntaxErrorsComeWithoutTheLibraryTag) {
  std::string error;
  EXPECT_FALSE(ParseJson("{\"a\": }", error));
  EXPECT_EQ(error.find("[json.exception"), std::string::npos) << error;
  EXPECT_NE(error.find("line 1, column 7"), std::string::npos) << error;
  const auto value = ParseJson(R"({"a": [1, {"b": true}]})", error);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"][1]["b"], true);
}

}  // namespace
}  // namespace facereel::engine
