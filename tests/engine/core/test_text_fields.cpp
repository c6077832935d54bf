#include "engine/core/text_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace facereel::engine {
namespace {

TEST(ParseWholeNumber, ReadsDecimalIntegersAndBlanksOnlyWhenAllowed) {
  struct Case {
    const char* text;
    std::optional<int> refused, allowed;  // the result with blanks refused, and allowed
  };
  const Case cases[] = {
      {"720", 720, 720},
      {"-3", -3, -3},
      {" 23", std::nullopt, 23},
      {"5 ", std::nullopt, 5},
      {"  ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+5", std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"\t7", std::nullopt, std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(ParseWholeNumber(c.text), c.refused);
    EXPECT_EQ(ParseWholeNumber(c.text, Blanks::Allowed), c.allowed);
  }
  EXPECT_EQ(ParseWholeNumber<long long>("2147483648"), 2147483648LL);
}

TEST(SplitAssignment, SplitsAtTheFirstEqualsSignAndTheFirstDotBeforeIt) {
  struct Case {
    const char* text;
    std::optional<Assignment> expected;
  };
  const Case cases[] = {
      {"enableNoiseFilter=false", Assignment{"Default", "enableNoiseFilter", "false"}},
      {"StackManger.facemasknumber=2", Assignment{"StackManger", "facemasknumber", "2"}},
      {"a.b.c=x=y", Assignment{"a", "b.c", "x=y"}},
      {"key=", Assignment{"Default", "key", ""}},
      {"Obj.=v", Assignment{"Obj", "", "v"}},
      {"=value", std::nullopt},
      {"no assignment", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = SplitAssignment(c.text, "Default");
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->object, c.expected->object);
    EXPECT_EQ(got->key, c.expected->key);
    EXPECT_EQ(got->value, c.expected->value);
  }
}

}  // namespace
}  // namespace facereel::engine
