// The typed reading of Redis's replies: the stream commands' shapes as Redis 7 sends them, and replies
// of a wrong shape refused rather than half read.
#include <gtest/gtest.h>

#include "service/redis_address.h"
#include "service/redis_reply.h"

namespace facereel::service {
namespace {

RedisReply Resp(std::string_view bytes) {
  auto reply = ParseResp(bytes);
  EXPECT_TRUE(reply) << bytes;
  return reply.value_or(RedisReply{});
}

TEST(RedisReply, ReadsEveryKindOfReply) {
  EXPECT_TRUE(Resp("$-1\r\n").IsNil());
  EXPECT_EQ(Resp(":42\r\n").Integer(), 42);
  EXPECT_EQ(Resp("$2\r\n17\r\n").Integer(), 17);
  EXPECT_EQ(Resp("+OK\r\n").Text(), "OK");
  const RedisReply error = Resp("-NOGROUP No such key\r\n");
  EXPECT_TRUE(error.IsError());
  EXPECT_EQ(error.text, "NOGROUP No such key");
  // Bulk strings keep every byte, a NUL included.
  EXPECT_EQ(Resp(std::string_view("$3\r\na\0b\r\n", 9)).Text(), std::string("a\0b", 3));
  EXPECT_EQ(Resp("*2\r\n:1\r\n$1\r\nx\r\n").Elements().size(), 2u);
  EXPECT_FALSE(ParseResp("*2\r\n:1\r\n"));  // not whole
  EXPECT_FALSE(ParseResp("?what\r\n"));     // not the protocol
}

TEST(RedisReply, ReadGroupGivesTheEntriesOfTheStreamAsked) {
  const RedisReply reply = Resp(
      "*2\r\n"
      "*2\r\n$5\r\nother\r\n*1\r\n*2\r\n$3\r\n9-0\r\n*2\r\n$2\r\nid\r\n$1\r\nz\r\n"
      "*2\r\n$13\r\nfacereel:jobs\r\n*2\r\n"
      "*2\r\n$15\r\n1700000000000-0\r\n*4\r\n$2\r\nid\r\n$3\r\nabc\r\n$4\r\nnote\r\n$0\r\n\r\n"
      "*2\r\n$15\r\n1700000000000-1\r\n*-1\r\n");
  const auto entries = ParseReadGroupReply(reply, "facereel:jobs");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "1700000000000-0");
  EXPECT_EQ(entries[0].Field("id"), "abc");
  EXPECT_EQ(entries[0].Field("note"), "");
  EXPECT_EQ(entries[0].Field("missing"), std::nullopt);
  // Deleted since it was delivered: pending, without fields.
  EXPECT_EQ(entries[1].id, "1700000000000-1");
  EXPECT_TRUE(entries[1].fields.empty());
  // A read that timed out, and a reply without the stream.
  EXPECT_TRUE(ParseReadGroupReply(Resp("*-1\r\n"), "facereel:jobs").empty());
  EXPECT_TRUE(ParseReadGroupReply(reply, "nothing").empty());
}

TEST(RedisReply, AutoClaimGivesCursorEntriesAndDeletedIds) {
  const AutoClaimReply redis7 = ParseAutoClaimReply(
      Resp("*3\r\n$3\r\n0-0\r\n*1\r\n*2\r\n$3\r\n5-1\r\n*2\r\n$2\r\nid\r\n$1\r\nq\r\n*1\r\n$3\r\n4-0\r\n"));
  EXPECT_EQ(redis7.nextCursor, "0-0");
  ASSERT_EQ(redis7.entries.size(), 1u);
  EXPECT_EQ(redis7.entries[0].Field("id"), "q");
  EXPECT_EQ(redis7.deletedIds, std::vector<std::string>{"4-0"});
  // Redis 6.2: two parts, a deleted entry as nil among the claimed.
  const AutoClaimReply redis62 = ParseAutoClaimReply(Resp("*2\r\n$3\r\n7-0\r\n*1\r\n$-1\r\n"));
  EXPECT_EQ(redis62.nextCursor, "7-0");
  EXPECT_TRUE(redis62.entries.empty());
}

TEST(RedisReply, RefusesRepliesOfTheWrongShape) {
  const std::vector<std::string_view> misshapen = {
      "-ERR wrong\r\n",                                                  // an error where an array belongs
      ":5\r\n",                                                          // an integer
      "*1\r\n$3\r\n0-0\r\n",                                             // cursor alone
      "*2\r\n$3\r\n0-0\r\n*1\r\n*1\r\n$3\r\n1-0\r\n",                    // an entry without its fields
      "*2\r\n$3\r\n0-0\r\n*1\r\n*2\r\n$3\r\n1-0\r\n*1\r\n$2\r\nid\r\n",  // a field without a value
  };
  for (const auto bytes : misshapen)
    EXPECT_THROW(ParseAutoClaimReply(Resp(bytes)), RedisReplyShapeError) << bytes;
  EXPECT_THROW(Resp("$3\r\nabc\r\n").Integer(), RedisReplyShapeError);
  EXPECT_THROW(Resp(":1\r\n").Text(), RedisReplyShapeError);
}

TEST(RedisAddress, ReadsTheQueueUrl) {
  struct Case {
    std::string_view url;
    std::optional<std::tuple<std::string, int, int>> address;
  };
  const std::vector<Case> cases = {
      {"redis://127.0.0.1:6380", std::tuple{"127.0.0.1", 6380, 0}},
      {"redis://queue.internal/3", std::tuple{"queue.internal", 6379, 3}},
      {"redis://[::1]:7000/1", std::tuple{"::1", 7000, 1}},
      {"redis://localhost", std::tuple{"localhost", 6379, 0}},
      {"redis://host:0", std::nullopt},
      {"redis://host:65536", std::nullopt},
      {"redis://host:80x", std::nullopt},
      {"redis://host/-1", std::nullopt},
      {"redis://user:secret@host:6379", std::nullopt},
      {"redis://", std::nullopt},
      {"http://host:6379", std::nullopt},
      {"127.0.0.1:6379", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto address = ParseRedisUrl(c.url);
    ASSERT_EQ(address.has_value(), c.address.has_value()) << c.url;
    if (!address) continue;
    EXPECT_EQ(std::tie(address->host, address->port, address->db), *c.address) << c.url;
  }
  EXPECT_EQ(ParseRedisUrl("redis://[::1]:7000/1")->Url(), "redis://[::1]:7000/1");
}

}  // namespace
}  // namespace facereel::service
