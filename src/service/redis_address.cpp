/*
 * Reads a Redis URL into host, port and database, and writes one back. ParseRedisUrl cuts the text
 * from the right: first the database after the slash, then the port, and what remains must be a
 * host name or a bracketed IPv6 address.
 */
#include "service/redis_address.h"

#include <cctype>
#include <charconv>

namespace facereel::service {

namespace {

constexpr std::string_view kScheme = "redis://";

// The whole text must be the number: "6379x" stops short of the end and is refused, as is an empty
// text.
std::optional<int> NumberIn(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

bool IsHostName(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

bool IsBracketedIpv6(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (const char c : host.substr(1, host.size() - 2))
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  return true;
}

}  // namespace

std::string RedisAddress::Url() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return std::string(kScheme) + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" +
         std::to_string(db);
}

std::optional<RedisAddress> ParseRedisUrl(std::string_view url) {
  if (!url.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  RedisAddress address;
  if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
    const auto db = NumberIn(rest.substr(slash + 1), 0, 1 << 20);
    if (!db) return std::nullopt;
    address.db = *db;
    rest = rest.substr(0, slash);
  }
  std::string_view host = rest;
  const size_t colon = rest.rfind(':');
  // A colon with a ] after it belongs to the IPv6 address. "[::1]" has no port, while "[::1]:6380"
  // is cut at its last colon.
  if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
    const auto port = NumberIn(rest.substr(colon + 1), 1, 65535);
    if (!port) return std::nullopt;
    address.port = *port;
    host = rest.substr(0, colon);
  }
  if (IsBracketedIpv6(host))
    address.host = std::string(host.substr(1, host.size() - 2));
  else if (IsHostName(host))
    address.host = std::string(host);
  else
    return std::nullopt;
  return address;
}

}  // namespace facereel::service
