/*
 * Turns the words CLI11 could not place into a single message. Each parsed command's leftovers are
 * searched before the app's own, and the first leftover decides the wording: a mistyped option or
 * command gets the closest known name as a hint, anything else is called unexpected.
 */
#include "app/unknown_arguments.h"

#include <vector>

#include "engine/core/closest_name.h"

namespace facereel {

namespace {

std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The always-true filter makes CLI11 list every declared command; without a filter it lists the
  // ones that were parsed.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

// A negative number is a value that lost its option, not an option.
bool LooksLikeOption(const std::string& word) {
  // A lone "-" is a plain word, and so are "-5" and "-.5".
  if (word.size() < 2 || word[0] != '-') return false;
  return !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

std::string Quoted(const std::string& word) {
  return "'" + word + "'";
}

std::string Suggesting(std::string message, const std::optional<std::string>& closest) {
  if (closest) message += " (did you mean " + Quoted(*closest) + "?)";
  return message;
}

std::optional<std::string> FirstUnknown(const CLI::App& command, bool takesCommands) {
  // Passing false leaves out the words held by subcommands, which are checked on their own. The
  // loop returns on its first word, so later ones go unreported.
  for (const std::string& word : command.remaining(false)) {
    if (LooksLikeOption(word)) {
      // "--name=value" is one word; the name alone was mistyped.
      const std::string name = word.substr(0, word.find('='));
      return Suggesting("unknown option " + Quoted(name), engine::ClosestName(name, OptionNames(command)));
    }
    if (takesCommands)
      return Suggesting("unknown command " + Quoted(word), engine::ClosestName(word, CommandNames(command)));
    return "unexpected argument " + Quoted(word) + " for '" + command.get_name() + "'";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UnknownArgumentMessage(const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands())
    if (auto message = FirstUnknown(*command, false)) return message;
  return FirstUnknown(app, true);
}

}  // namespace facereel
