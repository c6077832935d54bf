/*
 * Parses JSON from text or a stream through one template, returning nothing and filling in error
 * when the input is malformed or nested too deeply.
 */
#include "engine/json_text.h"

namespace facereel::engine {

namespace {

// Unrelated to the library's exceptions, so it reaches its own handler with its own message.
struct TooDeep {};

template <typename Input>
std::optional<nlohmann::json> Parse(Input&& input, std::string& error) {
  const auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    // The outermost container opens at depth 0, so exactly kMaxJsonDepth nested levels are
    // accepted and the next one stops the parse.
    if (opens && depth >= kMaxJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(std::forward<Input>(input), limitDepth);
  } catch (const TooDeep&) {
    error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  } catch (const nlohmann::json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, ..." without the tag.
    const std::string what = e.what();
    const size_t tagEnd = what.find("] ");
    error = tagEnd == std::string::npos ? what : what.substr(tagEnd + 2);
  }
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> ParseJson(std::string_view text, std::string& error) {
  return Parse(text, error);
}

std::optional<nlohmann::json> ParseJson(std::istream& in, std::string& error) {
  return Parse(in, error);
}

}  // namespace facereel::engine
