#pragma once
// Where a Redis server is, as `--queue redis://HOST:PORT[/DB]` names it.
//
//   std::optional<RedisAddress> a = ParseRedisUrl("redis://10.0.0.5:6379/2");   // host, port, db 2
#include <optional>
#include <string>
#include <string_view>

namespace facereel::service {

struct RedisAddress {
  std::string host;
  int port = 6379;
  int db = 0;

  // "redis://HOST:PORT/DB", for messages.
  std::string Url() const;
};

// Ensures: the address of a URL "redis://HOST[:PORT][/DB]" (HOST a name, an IPv4 address or an IPv6 one
//   in brackets; PORT 1..65535, 6379 when left out; DB 0 or more, 0 when left out); nothing for any other
//   text, a password or user in it included (this build speaks to Redis without one).
std::optional<RedisAddress> ParseRedisUrl(std::string_view url);

}  // namespace facereel::service
