/*
 * Loads a token from a file's first line and compares bearer headers with it. ReadTokenFile trims
 * the line before measuring it and writes the reason to `problem` whenever it returns nothing.
 * BearerMatches wants the exact, case-sensitive prefix and does not trim what follows.
 */
#include "service/bearer_token.h"

#include <fstream>

namespace facereel::service {

namespace {

constexpr size_t kShortestToken = 16;
constexpr std::string_view kScheme = "Bearer ";

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> ReadTokenFile(const std::filesystem::path& file, std::string& problem) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    problem = "cannot read the token file " + file.string();
    return std::nullopt;
  }
  const std::string token(Trimmed(line));
  if (token.size() < kShortestToken) {
    problem = "the token in " + file.string() + " is shorter than " + std::to_string(kShortestToken) +
              " characters";
    return std::nullopt;
  }
  return token;
}

bool BearerMatches(std::string_view header, std::string_view token) {
  // An empty token matches nothing; otherwise the bare prefix would pass.
  if (!header.starts_with(kScheme) || token.empty()) return false;
  const std::string_view given = header.substr(kScheme.size());
  // Every byte of the token is compared whatever the given text holds, so no timing tells how much of a
  // guess was right.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (size_t i = 0; i < token.size(); ++i) {
    // Missing bytes read as 0; `difference` already starts at 1 when lengths differ, so padding
    // cannot produce a match.
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(token[i]);
  }
  return difference == 0;
}

}  // namespace facereel::service
