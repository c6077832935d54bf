/*
 * Turns the render options of a JSON object into command-line words for the renderer, with one
 * static table as the source for checking, converting and describing them. CheckRenderOptions and
 * RenderArguments both put each value through ArgumentFor, so what passes the check is what
 * reaches the command line. The check has to come first, because RenderArguments drops whatever
 * ArgumentFor refuses without reporting it. Expected words the refusals from the same rows.
 */
#include "service/render_options.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace facereel::service {

namespace {

// What the value given says on the command line, or nothing when the row does not take it.
std::optional<std::string> ArgumentFor(const RenderOption& option, const nlohmann::json& value) {
  const auto isWord = [&](const std::string& text) {
    return std::find(option.words.begin(), option.words.end(), text) != option.words.end();
  };
  // A string is only compared with the row's words and never parsed as a number: "auto" passes for
  // length, "30" is refused for fps.
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (isWord(text)) return text;
    return std::nullopt;
  }
  // Word rows take strings alone, even where the words look like numbers: mode accepts "0" but not
  // 0.
  if (option.kind == OptionKind::Word || !value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // NaN compares false with both bounds and would slip through the range test, hence isfinite.
  if (!std::isfinite(number) || number < option.minimum || number > option.maximum) return std::nullopt;
  if (option.kind == OptionKind::WholeNumber) {
    // JSON 2.0 passes and becomes "2", while 2.5 is refused. The range test has already bounded
    // the number, so the cast below cannot overflow with the table's limits.
    if (number != std::floor(number)) return std::nullopt;
    return std::to_string(static_cast<long long>(number));
  }
  std::ostringstream text;
  text << number;
  return text.str();
}

std::string Expected(const RenderOption& option) {
  std::string words;
  for (std::string_view w : option.words)
    words += (words.empty() ? "" : ", ") + std::string("\"") + std::string(w) + "\"";
  std::ostringstream text;
  switch (option.kind) {
    case OptionKind::Word:
      // Returns before the bounds are used, as they are only 0 and 0 placeholders in Word rows.
      return "one of " + words;
    case OptionKind::WholeNumber:
      text << "a whole number from " << option.minimum << " to " << option.maximum;
      break;
    case OptionKind::Number:
      text << "a number from " << option.minimum << " to " << option.maximum;
      break;
  }
  if (!words.empty()) text << " or " << words;
  return text.str();
}

}  // namespace

const std::vector<RenderOption>& RenderOptionTable() {
  // Built once, on the first call, and shared by reference from then on. Row order is also the
  // order of the arguments, of the known names in an error and of the described rows.
  static const std::vector<RenderOption> table = {
      {"look",
       "--look",
       OptionKind::Word,
       0,
       0,
       {"natural", "plain"},
       "natural: skin matched, edges faded, faces checked; plain: as the scene gives"},
      {"mode",
       "--mode",
       OptionKind::Word,
       0,
       0,
       {"0", "1"},
       "0: forehead extension, no colour correction; 1: the reverse"},
      {"photoFace",
       "--photo-face",
       OptionKind::WholeNumber,
       1,
       20,
       {},
       "which face of the photo to use, counted largest first"},
      {"length",
       "--length",
       OptionKind::WholeNumber,
       2,
       3600,
       {"auto"},
       "session length in whole seconds, or auto: the whole template once"},
      {"fps", "--fps", OptionKind::Number, 1, 120, {}, "frame rate of the result (default: the template's)"},
      {"maxFrame",
       "--max-frame",
       OptionKind::WholeNumber,
       64,
       4096,
       {},
       "scale larger template frames down to this long side"},
      // The result is always an MP4, which takes every codec the renderer has.
      {"codec", "--codec", OptionKind::Word, 0, 0, {"h264", "hevc", "vp9", "av1"}, "video codec of the MP4"},
      {"crf",
       "--crf",
       OptionKind::WholeNumber,
       0,
       63,
       {},
       "constant quality on the codec's own scale (lower is better and larger)"},
      {"start",
       "--start",
       OptionKind::Number,
       0,
       36000,
       {},
       "seconds into the template where the session begins"},
      {"end", "--end", OptionKind::Number, 0, 36000, {}, "seconds into the template where the session ends"},
  };
  return table;
}

// Stops at the first bad member. For {"length": 2.5} the answer is: options.length: must be a
// whole number from 2 to 3600 or "auto", not 2.5.
std::optional<std::string> CheckRenderOptions(const nlohmann::json& options) {
  if (!options.is_object()) return "options: must be a JSON object";
  const auto& table = RenderOptionTable();
  for (const auto& item : options.items()) {
    const std::string& name = item.key();
    const nlohmann::json& value = item.value();
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const RenderOption& o) { return o.name == name; });
    if (row == table.end()) {
      std::string known;
      for (const auto& o : table) known += (known.empty() ? "" : ", ") + std::string(o.name);
      return "options." + name + ": no such option (known: " + known + ")";
    }
    if (!ArgumentFor(*row, value))
      return "options." + name + ": must be " + Expected(*row) + ", not " + value.dump();
  }
  return std::nullopt;
}

std::vector<std::string> RenderArguments(const nlohmann::json& options) {
  std::vector<std::string> args;
  // Walks the table instead of the object, so the order of the JSON members has no effect: length
  // 2 and look "plain" give --look plain --length 2.
  for (const auto& row : RenderOptionTable()) {
    const auto member = options.find(std::string(row.name));
    if (member == options.end()) continue;
    if (auto argument = ArgumentFor(row, *member)) {
      // Flag and value are separate arguments, so the value needs no quoting.
      args.emplace_back(row.flag);
      args.push_back(*argument);
    }
  }
  return args;
}

nlohmann::json DescribeRenderOptions() {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : RenderOptionTable()) {
    nlohmann::json values = nlohmann::json::array();
    // Stays an empty array for rows without words. For length it holds "auto" beside the numeric
    // bounds.
    for (std::string_view w : row.words) values.push_back(std::string(w));
    const char* kind = row.kind == OptionKind::Word     ? "word"
                       : row.kind == OptionKind::Number ? "number"
                                                        : "integer";
    nlohmann::json described = {{"name", row.name}, {"kind", kind}, {"values", values}, {"help", row.help}};
    // Word rows carry no minimum or maximum members at all, so a reader of this JSON must look at
    // the kind first.
    if (row.kind != OptionKind::Word) {
      described["minimum"] = row.minimum;
      described["maximum"] = row.maximum;
    }
    rows.push_back(std::move(described));
  }
  return rows;
}

}  // namespace facereel::service
