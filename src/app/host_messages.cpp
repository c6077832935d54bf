/*
 * Turns scripted message text into HostMessage values and makes arbitrary text fit to print.
 * ReadMessagesFile appends a file's lines to a list of texts, and ParseHostMessages splits each
 * text into object, method and argument. Both return the first problem as one line, with the
 * user's text passed through Printable.
 */
#include "app/host_messages.h"

#include "engine/core/text_fields.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace facereel {

namespace {

// Length of the well-formed UTF-8 sequence starting text[at], or 0.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned minimum = 0;
  unsigned value = 0;
  // C0 and C1 could only start overlong two-byte forms, and F5 and above would pass U+10FFFF, so
  // none of them is taken as a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::optional<HostMessage> ParseHostMessage(const std::string& text) {
  auto a = engine::SplitAssignment(text, "VideoCaptureVizorel");
  if (!a || a->key.empty()) return std::nullopt;
  return HostMessage{std::move(a->object), std::move(a->key), std::move(a->value)};
}

std::vector<std::string> MessageLines(std::string_view content) {
  std::vector<std::string> lines;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // The last line may lack its newline; content then becomes empty and ends the loop.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] != '#') lines.emplace_back(line);
  }
  return lines;
}

std::optional<std::string> ReadMessagesFile(const std::string& path, std::vector<std::string>& lines) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "cannot read the messages file '" + Printable(path) + "'";
  if (!S_ISREG(st.st_mode)) return "the messages file '" + Printable(path) + "' is not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the messages file '" + Printable(path) + "'";
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return "cannot read the messages file '" + Printable(path) + "'";
  for (auto& line : MessageLines(content)) lines.push_back(std::move(line));
  return std::nullopt;
}

std::optional<std::string> ParseHostMessages(const std::vector<std::string>& texts,
                                             std::vector<HostMessage>& messages) {
  for (const auto& text : texts) {
    auto m = ParseHostMessage(text);
    if (!m) return "--message takes [Object.]method=argument, got '" + Printable(text) + "'";
    // Messages parsed before a malformed one stay in the vector when the problem is returned.
    messages.push_back(std::move(*m));
  }
  return std::nullopt;
}

std::string Printable(std::string_view text, size_t limit) {
  std::string shown;
  size_t at = 0;
  // The limit is tested before each piece, so the last escape or multi-byte character can run past
  // it by up to three bytes.
  while (at < text.size() && shown.size() < limit) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
      ++at;
      continue;
    }
    if (const size_t length = byte >= 0x80 ? Utf8SequenceLength(text, at) : 0) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
    ++at;
  }
  if (at < text.size()) shown += "...";
  return shown;
}

}  // namespace facereel
