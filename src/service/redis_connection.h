#pragma once
// Connections to one Redis server: a pool that lends each caller a connection of its own for one or
// more commands (hiredis connections are not to be shared between threads), makes new ones as needed
// and drops any that failed, so the next caller connects afresh.
//
//   RedisPool pool(address);
//   RedisReply reply = pool.Command({"HGETALL", "facereel:job:" + id});
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/job_queue.h"
#include "service/redis_address.h"
#include "service/redis_reply.h"

struct redisContext;

namespace facereel::service {

// Redis could not be reached, or the connection broke during a command.
struct RedisUnreachable : JobStoreError {
  using JobStoreError::JobStoreError;
};

class RedisConnection {
 public:
  // Ensures: connected (and the address's database selected) within `timeout`. Throws RedisUnreachable.
  RedisConnection(const RedisAddress& address, std::chrono::milliseconds timeout);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Ensures: Redis's reply (an error reply too, as Kind::Error) within the timeout plus `extraWait`
  //   (for blocking commands). Throws RedisUnreachable, after which the connection is Broken.
  RedisReply Command(const std::vector<std::string>& args,
                     std::chrono::milliseconds extraWait = std::chrono::milliseconds(0));
  bool Broken() const { return broken_; }
  // Broken because the server had closed the connection (rather than by a timeout).
  bool ClosedByServer() const { return closedByServer_; }

 private:
  struct Closer {
    void operator()(redisContext* context) const;
  };
  std::unique_ptr<redisContext, Closer> context_;
  std::string url_;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds setWait_{-1};  // the extra wait the socket's timeout was last set for
  bool broken_ = false;
  bool closedByServer_ = false;
};

class RedisPool {
 public:
  explicit RedisPool(RedisAddress address, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  const RedisAddress& Address() const { return address_; }

  // A connection lent for the lease's life, given back to the pool after unless it broke.
  class Lease {
   public:
    Lease(RedisPool& pool, std::unique_ptr<RedisConnection> connection);
    ~Lease();
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    RedisConnection& operator*() const { return *connection_; }
    RedisConnection* operator->() const { return connection_.get(); }

   private:
    RedisPool& pool_;
    std::unique_ptr<RedisConnection> connection_;
  };
  // Throws RedisUnreachable when a new connection is needed and cannot be made.
  Lease Take();
  // An idle connection, if any.
  std::unique_ptr<RedisConnection> TakeIdle();
  // Ensures: one command's reply, an error reply too. A pooled connection found dead (Redis restarted
  //   while it lay idle: the command cannot have reached any server) is dropped and the command sent
  //   once more on a new one. Throws RedisUnreachable.
  RedisReply Send(const std::vector<std::string>& args,
                  std::chrono::milliseconds extraWait = std::chrono::milliseconds(0));
  // As Send, and an error reply throws JobStoreError with Redis's message.
  RedisReply Command(const std::vector<std::string>& args);

 private:
  RedisAddress address_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<RedisConnection>> idle_;
};

}  // namespace facereel::service
