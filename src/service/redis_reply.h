#pragma once
// Redis replies as plain values, and the shapes the stream commands answer with, read into types of
// their own: a reply that is not shaped as its command promises throws, so no caller walks a reply tree.
//
//   RedisReply reply = connection.Command({"XREADGROUP", "GROUP", "workers", me, "STREAMS", "facereel:jobs",
//   ">"}); for (const StreamEntry& entry : ParseReadGroupReply(reply, "facereel:jobs")) ...
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct redisReply;

namespace facereel::service {

struct RedisReply {
  enum class Kind { Nil, Integer, Text, Status, Error, Array };
  Kind kind = Kind::Nil;
  long long integer = 0;
  std::string text;  // the bytes of a Text, Status or Error reply
  std::vector<RedisReply> elements;

  bool IsNil() const { return kind == Kind::Nil; }
  bool IsError() const { return kind == Kind::Error; }
  // Requires: a Text or Status reply; throws RedisReplyShapeError otherwise (so do the two below).
  const std::string& Text() const;
  // An Integer reply, or a Text reply holding a decimal integer.
  long long Integer() const;
  // Requires: an Array reply.
  const std::vector<RedisReply>& Elements() const;
};

// A reply that does not have the shape its command answers with.
struct RedisReplyShapeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ensures: a copy of hiredis's reply tree.
RedisReply ReplyFromHiredis(const redisReply& reply);
// The reply encoded in `resp` (Redis's wire protocol), read by hiredis's own reader; nothing when the
// bytes hold no whole reply or are not the protocol.
std::optional<RedisReply> ParseResp(std::string_view resp);

// One entry of a stream: its id and its field-value pairs in order. An entry deleted after it was
// delivered comes back from a consumer group's history without fields.
struct StreamEntry {
  std::string id;
  std::vector<std::pair<std::string, std::string>> fields;

  std::optional<std::string> Field(std::string_view name) const;
};

// The entries of XRANGE and of every stream reply: an array of [id, [field, value, ...] or nil].
std::vector<StreamEntry> ParseStreamEntries(const RedisReply& reply);
// XREADGROUP's (and XREAD's) reply: nil when nothing arrived, else [[stream, entries], ...]. Ensures: the
//   entries of `stream`; none when it is not in the reply.
std::vector<StreamEntry> ParseReadGroupReply(const RedisReply& reply, std::string_view stream);

// XAUTOCLAIM's reply: the cursor to scan on from ("0-0" when the scan went round), the entries claimed,
// and (Redis 7) the ids of entries that were pending but deleted, which the command removed.
struct AutoClaimReply {
  std::string nextCursor;
  std::vector<StreamEntry> entries;
  std::vector<std::string> deletedIds;
};
AutoClaimReply ParseAutoClaimReply(const RedisReply& reply);

// A flat [field, value, field, value, ...] array (HGETALL) as pairs.
std::vector<std::pair<std::string, std::string>> ParseFieldPairs(const RedisReply& reply);

}  // namespace facereel::service
