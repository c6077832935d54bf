/*
 * Copies hiredis's reply tree into plain values and reads the stream commands' answers out of
 * them. ReplyFromHiredis makes the copy, and the accessors Text, Integer and Elements check the
 * kind before giving out the value. The parsers are built on those accessors, so a reply of the
 * wrong shape ends in RedisReplyShapeError instead of a half-read result. Nil is accepted only
 * where a command uses it to say that something is absent.
 */
#include "service/redis_reply.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <memory>

namespace facereel::service {

namespace {

[[noreturn]] void Misshapen(const std::string& what) {
  throw RedisReplyShapeError("Redis reply: " + what);
}

// Types not listed, REDIS_REPLY_NIL among them, become Nil.
RedisReply::Kind KindOf(int type) {
  switch (type) {
    case REDIS_REPLY_STRING:
      return RedisReply::Kind::Text;
    case REDIS_REPLY_ARRAY:
      return RedisReply::Kind::Array;
    case REDIS_REPLY_INTEGER:
      return RedisReply::Kind::Integer;
    case REDIS_REPLY_STATUS:
      return RedisReply::Kind::Status;
    case REDIS_REPLY_ERROR:
      return RedisReply::Kind::Error;
    default:
      return RedisReply::Kind::Nil;
  }
}

StreamEntry EntryFrom(const RedisReply& reply) {
  const auto& parts = reply.Elements();
  if (parts.size() != 2) Misshapen("a stream entry is not [id, fields]");
  StreamEntry entry{parts[0].Text(), {}};
  // Nil fields mark an entry deleted after delivery; it keeps its id so that the caller can still
  // acknowledge it.
  if (!parts[1].IsNil()) entry.fields = ParseFieldPairs(parts[1]);
  return entry;
}

}  // namespace

const std::string& RedisReply::Text() const {
  if (kind != Kind::Text && kind != Kind::Status) Misshapen("text expected");
  return text;
}

// The whole text must be a number that fits: "42" gives 42, while "42x", " 42" and an empty text
// throw.
long long RedisReply::Integer() const {
  if (kind == Kind::Integer) return integer;
  long long value = 0;
  const std::string& t = Text();
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) Misshapen("an integer expected, not \"" + t + "\"");
  return value;
}

const std::vector<RedisReply>& RedisReply::Elements() const {
  // An error reply carries Redis's own message into the exception, which says more than the
  // expected shape.
  if (kind != Kind::Array) Misshapen(kind == Kind::Error ? text : "an array expected");
  return elements;
}

RedisReply ReplyFromHiredis(const redisReply& reply) {
  RedisReply out;
  out.kind = KindOf(reply.type);
  out.integer = reply.integer;
  // Copied by length, so zero bytes inside a value survive; str is null for replies such as
  // integers.
  if (reply.str) out.text.assign(reply.str, reply.len);
  out.elements.reserve(reply.elements);
  for (size_t i = 0; i < reply.elements; ++i) out.elements.push_back(ReplyFromHiredis(*reply.element[i]));
  return out;
}

std::optional<RedisReply> ParseResp(std::string_view resp) {
  const std::unique_ptr<redisReader, decltype(&redisReaderFree)> reader(redisReaderCreate(), redisReaderFree);
  if (!reader || redisReaderFeed(reader.get(), resp.data(), resp.size()) != REDIS_OK) return std::nullopt;
  void* raw = nullptr;
  // The reader reports OK with a null reply when the bytes stop short, as in "$5\r\nhel", so both
  // must be checked. ":42\r\n" gives an Integer of 42.
  if (redisReaderGetReply(reader.get(), &raw) != REDIS_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<redisReply, decltype(&freeReplyObject)> reply(static_cast<redisReply*>(raw),
                                                                      freeReplyObject);
  return ReplyFromHiredis(*reply);
}

// The first match wins if a name occurs twice.
std::optional<std::string> StreamEntry::Field(std::string_view name) const {
  for (const auto& [field, value] : fields)
    if (field == name) return value;
  return std::nullopt;
}

std::vector<StreamEntry> ParseStreamEntries(const RedisReply& reply) {
  std::vector<StreamEntry> entries;
  for (const RedisReply& element : reply.Elements()) entries.push_back(EntryFrom(element));
  return entries;
}

std::vector<StreamEntry> ParseReadGroupReply(const RedisReply& reply, std::string_view stream) {
  // A read that found nothing, or whose BLOCK time ran out, answers nil instead of an empty array.
  if (reply.IsNil()) return {};
  for (const RedisReply& part : reply.Elements()) {
    const auto& pair = part.Elements();
    if (pair.size() != 2) Misshapen("a stream's part is not [name, entries]");
    if (pair[0].Text() == stream) return ParseStreamEntries(pair[1]);
  }
  return {};
}

AutoClaimReply ParseAutoClaimReply(const RedisReply& reply) {
  const auto& parts = reply.Elements();
  if (parts.size() < 2 || parts.size() > 3) Misshapen("XAUTOCLAIM answers [cursor, entries, deleted]");
  AutoClaimReply out{parts[0].Text(), {}, {}};
  // An entry deleted while pending shows as nil in Redis 6.2's answer; Redis 7 lists it apart.
  for (const RedisReply& element : parts[1].Elements())
    if (!element.IsNil()) out.entries.push_back(EntryFrom(element));
  if (parts.size() == 3)
    for (const RedisReply& id : parts[2].Elements()) out.deletedIds.push_back(id.Text());
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseFieldPairs(const RedisReply& reply) {
  const auto& flat = reply.Elements();
  // An odd count must be refused here, or the loop would read one past the end. [a, 1, b, 2] gives
  // (a, 1) and (b, 2).
  if (flat.size() % 2 != 0) Misshapen("fields and values do not pair up");
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(flat.size() / 2);
  for (size_t i = 0; i < flat.size(); i += 2) pairs.emplace_back(flat[i].Text(), flat[i + 1].Text());
  return pairs;
}

}  // namespace facereel::service
