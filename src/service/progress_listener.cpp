/*
 * A background thread subscribes to the progress channels and counts messages per job id, and
 * AwaitChange sleeps until the count for its id moves. Listen reads the connection and hands each
 * channel name to Notify, which raises the count and wakes the waiters. mutex_ guards both maps.
 * Messages published while the connection is down are not delivered later, so a waiter may then
 * sleep its full time.
 */
#include "service/progress_listener.h"

#include <hiredis/hiredis.h>
#include <poll.h>

#include <memory>

#include "service/redis_reply.h"

namespace facereel::service {

namespace {

constexpr const char* kPattern = "facereel:progress:*";
constexpr std::string_view kChannelPrefix = "facereel:progress:";
constexpr int kPollMillis = 200;
constexpr auto kReconnectPause = std::chrono::seconds(1);

using Context = std::unique_ptr<redisContext, decltype(&redisFree)>;

Context Subscribed(const RedisAddress& address) {
  Context context(redisConnectWithTimeout(address.host.c_str(), address.port, timeval{2, 0}), redisFree);
  if (!context || context->err) return Context(nullptr, redisFree);
  if (address.db != 0) {
    // Published messages reach every database's subscribers; SELECT only keeps the address honest.
    freeReplyObject(redisCommand(context.get(), "SELECT %d", address.db));
  }
  // redisCommand reads the subscription's confirmation here, so Listen starts with the messages.
  void* reply = redisCommand(context.get(), "PSUBSCRIBE %s", kPattern);
  if (reply == nullptr) return Context(nullptr, redisFree);
  freeReplyObject(reply);
  return context;
}

}  // namespace

ProgressListener::ProgressListener(RedisAddress address)
    : address_(std::move(address)), thread_([this](std::stop_token stop) { Listen(stop); }) {}

// thread_ is the last member, so it is destroyed and joined first, while the mutex and maps it
// uses still exist.
ProgressListener::~ProgressListener() {
  thread_.request_stop();
  changed_.notify_all();
}

void ProgressListener::AwaitChange(const std::string& id, std::chrono::milliseconds upTo) {
  std::unique_lock lock(mutex_);
  ++watchers_[id];
  // A count rather than a flag lets several callers wait for one id, each comparing with the value
  // it saw on entry.
  const unsigned long long seen = messages_[id];
  changed_.wait_for(lock, upTo, [&] { return messages_[id] != seen; });
  // The last watcher removes both entries, so the maps hold only ids being waited for.
  if (--watchers_[id] == 0) {
    watchers_.erase(id);
    messages_.erase(id);
  }
}

void ProgressListener::Notify(const std::string& channel) {
  if (!channel.starts_with(kChannelPrefix)) return;
  const std::string id = channel.substr(kChannelPrefix.size());
  std::lock_guard lock(mutex_);
  // Without this test, messages_ would gain an entry for every job that reports progress.
  if (!watchers_.contains(id)) return;
  ++messages_[id];
  changed_.notify_all();
}

void ProgressListener::Listen(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    Context context = Subscribed(address_);
    while (context && !stop.stop_requested()) {
      pollfd ready{context->fd, POLLIN, 0};
      // The short timeout lets the loop notice a stop request on a quiet connection.
      const int n = ::poll(&ready, 1, kPollMillis);
      if (n == 0) continue;
      if (n < 0 || redisBufferRead(context.get()) != REDIS_OK) break;
      void* raw = nullptr;
      // One read may bring several messages or part of one; the loop takes the whole ones and
      // leaves the rest buffered.
      while (redisGetReplyFromReader(context.get(), &raw) == REDIS_OK && raw != nullptr) {
        const std::unique_ptr<redisReply, decltype(&freeReplyObject)> reply(static_cast<redisReply*>(raw),
                                                                            freeReplyObject);
        const RedisReply message = ReplyFromHiredis(*reply);
        // ["pmessage", pattern, channel, data]
        if (message.kind == RedisReply::Kind::Array && message.elements.size() == 4)
          Notify(message.elements[2].text);
        raw = nullptr;
      }
    }
    if (!stop.stop_requested()) std::this_thread::sleep_for(kReconnectPause);
  }
}

}  // namespace facereel::service
