#pragma once
// Host messages scripted on the command line: "[Object.]method=argument", given with --message or
// one per line in a messages file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_host.h"

namespace facereel {

// "[Object.]method=argument"; the object defaults to the compositor. Nothing when there is no '='
// or no method before it.
std::optional<HostMessage> ParseHostMessage(const std::string& text);

// The messages of a messages file's text, one per line: line ends "\n" or "\r\n" (carriage returns
// at a line's end are not part of the message), blank lines and lines starting with '#' skipped.
std::vector<std::string> MessageLines(std::string_view content);

// Reads a messages file into `lines` (as MessageLines); the problem in one line when the path is not a
// readable regular file.
std::optional<std::string> ReadMessagesFile(const std::string& path, std::vector<std::string>& lines);

// Parses every text into `messages`; the first malformed one is the problem, shown printable.
std::optional<std::string> ParseHostMessages(const std::vector<std::string>& texts,
                                             std::vector<HostMessage>& messages);

// `text` fit for a terminal: control bytes and bytes that are not UTF-8 as \xNN, and cut after
// `limit` bytes with "..." so that a binary file cannot flood the screen.
std::string Printable(std::string_view text, size_t limit = 200);

}  // namespace facereel
