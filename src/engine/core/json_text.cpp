/*
 * Runs the nlohmann parser with a callback that sees each object, array and key as it is read. The
 * callback stops the parse when nesting goes too deep and, if asked, keeps a stack of open objects
 * to find repeated keys. Failures of both kinds end as an empty result with a one-line message.
 */
#include "engine/core/json_text.h"

#include <set>

namespace facereel::engine {

namespace {

// Thrown out of the parser's callback to abandon the parse; it is not a json exception, so it has
// its own handler.
struct TooDeep {};

// The keys of each object being read, outermost first, with the key each was reached by.
struct OpenObject {
  std::string path;
  std::set<std::string> keys;
  std::string lastKey;
};

// Follows the objects the parser opens and closes, and notes each key an object has twice (by its
// dotted path) in `repeated`.
void NoteRepeatedKeys(nlohmann::json::parse_event_t event, const nlohmann::json& parsed,
                      std::vector<OpenObject>& open, std::vector<std::string>& repeated) {
  using Event = nlohmann::json::parse_event_t;
  if (event == Event::object_start) {
    std::string path = open.empty() ? "" : open.back().path;
    // An object reached by "b" inside path "a" gets "a.b". The outermost path is empty, so its
    // children get no leading dot. Arrays add nothing: objects in a list under "b" all share
    // "a.b".
    if (!open.empty()) path += (path.empty() ? "" : ".") + open.back().lastKey;
    open.push_back({std::move(path), {}, {}});
  } else if (event == Event::object_end && !open.empty()) {
    open.pop_back();
  } else if (event == Event::key && !open.empty() && parsed.is_string()) {
    OpenObject& object = open.back();
    object.lastKey = parsed.get<std::string>();
    if (!object.keys.insert(object.lastKey).second)
      repeated.push_back(object.path.empty() ? object.lastKey : object.path + "." + object.lastKey);
  }
}

// `error` is written only on failure. `repeated` is appended to and not cleared, so after a failed
// parse it may hold keys noted before the failure.
template <typename Input>
std::optional<nlohmann::json> Parse(Input&& input, std::string& error, std::vector<std::string>* repeated) {
  std::vector<OpenObject> open;
  const auto limitDepth = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    const bool opens = event == Event::object_start || event == Event::array_start;
    // `depth` counts the containers already open: the outermost sees 0, the 32nd sees 31 and
    // passes, the 33rd sees 32 and throws.
    if (opens && depth >= kMaxJsonDepth) throw TooDeep{};
    if (repeated) NoteRepeatedKeys(event, parsed, open, *repeated);
    // Returning false would make the parser discard the value.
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
  return Parse(text, error, nullptr);
}

std::optional<nlohmann::json> ParseJson(std::istream& in, std::string& error) {
  return Parse(in, error, nullptr);
}

std::optional<nlohmann::json> ParseJson(std::istream& in, std::string& error,
                                        std::vector<std::string>& repeated) {
  return Parse(in, error, &repeated);
}

}  // namespace facereel::engine
