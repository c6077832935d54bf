#pragma once
// The render options a client may set, and how each reaches `facereel render`: one table of allowed
// names, each with its command-line flag and the values it takes. Nothing outside the table reaches
// the renderer's command line; a new render option is one more row.
//
//   if (auto problem = CheckRenderOptions(options)) -> 400, *problem names the field
//   std::vector<std::string> args = RenderArguments(options);   // {"--length", "2", "--look", "plain"}
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facereel::service {

enum class OptionKind {
  WholeNumber,  // an integer in [minimum, maximum], or one of `words`
  Number,       // a number in [minimum, maximum]
  Word,         // one of `words`
};

struct RenderOption {
  std::string_view name;  // in the options JSON
  std::string_view flag;  // of `facereel render`
  OptionKind kind;
  double minimum = 0, maximum = 0;
  std::vector<std::string_view> words = {};
  std::string_view help = "";
};

// The allowed options, in the order they are documented.
const std::vector<RenderOption>& RenderOptionTable();

// Ensures: nothing when `options` is a JSON object whose every member is a row of the table with a value
//   it takes; otherwise the problem in one line, naming the field ("options.length: ...").
std::optional<std::string> CheckRenderOptions(const nlohmann::json& options);

// Requires: CheckRenderOptions(options) found nothing. Ensures: the flags and values for the renderer,
//   in table order.
std::vector<std::string> RenderArguments(const nlohmann::json& options);

// The table as JSON, for the page to build its form from: [{"name", "kind", "minimum", "maximum",
// "values", "help"}].
nlohmann::json DescribeRenderOptions();

}  // namespace facereel::service
