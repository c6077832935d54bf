#pragma once
// Words of a command line that no command knows, reported the way a user can act on: the word and the
// closest name it may have meant.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace facereel {

// Requires: `app` and its commands allow extras, so that CLI11 keeps the words it did not know (it does
// so whether the parse went on to succeed or not). Ensures: the message for the first such word, e.g.
// "unknown option '--vidoe' (did you mean '--video'?)", or nothing when every word was known.
std::optional<std::string> UnknownArgumentMessage(const CLI::App& app);

}  // namespace facereel
