/*
 * Sends commands to Redis over hiredis connections, each lent to one caller at a time. A caller
 * gets an idle connection or a new one inside a lease, and the lease's destructor puts it back
 * unless a command broke it. The pool's mutex guards only the idle list, so nobody waits on the
 * network while holding it. Single commands go through Send, which can replace an idle connection
 * the server has closed.
 */
#include "service/redis_connection.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <cerrno>

namespace facereel::service {

namespace {

// 1500 ms becomes 1 second and 500000 microseconds.
timeval TimevalOf(std::chrono::milliseconds ms) {
  return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>(ms.count() % 1000 * 1000)};
}

}  // namespace

void RedisConnection::Closer::operator()(redisContext* context) const {
  redisFree(context);
}

RedisConnection::RedisConnection(const RedisAddress& address, std::chrono::milliseconds timeout)
    : context_(redisConnectWithTimeout(address.host.c_str(), address.port, TimevalOf(timeout))),
      url_(address.Url()),
      timeout_(timeout) {
  // hiredis gives null when it cannot allocate the context; a failed connect comes back as a
  // context with err set.
  if (!context_) throw RedisUnreachable("cannot reach Redis at " + url_ + ": out of memory");
  if (context_->err) throw RedisUnreachable("cannot reach Redis at " + url_ + ": " + context_->errstr);
  redisEnableKeepAlive(context_.get());
  if (address.db != 0) {
    // A new connection starts in database 0, so any other must be selected before the pool lends
    // it out.
    const RedisReply reply = Command({"SELECT", std::to_string(address.db)});
    if (reply.IsError()) throw JobStoreError("Redis at " + url_ + ": " + reply.text);
  }
}

RedisConnection::~RedisConnection() = default;

RedisReply RedisConnection::Command(const std::vector<std::string>& args,
                                    std::chrono::milliseconds extraWait) {
  if (broken_) throw RedisUnreachable("the connection to Redis at " + url_ + " broke");
  // setWait_ starts at -1, so the first command sets the socket's timeout, and later ones only
  // when the wait changes. A 5000 ms timeout with 2000 ms extra gives 7 seconds.
  if (extraWait != setWait_) {
    redisSetTimeout(context_.get(), TimevalOf(timeout_ + extraWait));
    setWait_ = extraWait;
  }
  // Pointers with explicit lengths keep spaces and zero bytes in an argument intact.
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  argv.reserve(args.size());
  lengths.reserve(args.size());
  for (const std::string& arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  void* raw = redisCommandArgv(context_.get(), static_cast<int>(args.size()), argv.data(), lengths.data());
  if (raw == nullptr) {
    broken_ = true;
    // A timeout is also REDIS_ERR_IO but with another errno, so it leaves closedByServer_ false
    // and Send does not repeat the command.
    closedByServer_ = context_->err == REDIS_ERR_EOF ||
                      (context_->err == REDIS_ERR_IO && (errno == ECONNRESET || errno == EPIPE));
    throw RedisUnreachable("lost Redis at " + url_ + ": " + context_->errstr);
  }
  const std::unique_ptr<redisReply, decltype(&freeReplyObject)> reply(static_cast<redisReply*>(raw),
                                                                      freeReplyObject);
  return ReplyFromHiredis(*reply);
}

RedisPool::RedisPool(RedisAddress address, std::chrono::milliseconds timeout)
    : address_(std::move(address)), timeout_(timeout) {}

RedisPool::Lease::Lease(RedisPool& pool, std::unique_ptr<RedisConnection> connection)
    : pool_(pool), connection_(std::move(connection)) {}

RedisPool::Lease::~Lease() {
  // A moved-from lease holds null; a broken connection is closed here with its owner.
  if (!connection_ || connection_->Broken()) return;
  std::lock_guard lock(pool_.mutex_);
  pool_.idle_.push_back(std::move(connection_));
}

std::unique_ptr<RedisConnection> RedisPool::TakeIdle() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return nullptr;
  auto connection = std::move(idle_.back());
  idle_.pop_back();
  return connection;
}

RedisPool::Lease RedisPool::Take() {
  if (auto connection = TakeIdle()) return Lease(*this, std::move(connection));
  return Lease(*this, std::make_unique<RedisConnection>(address_, timeout_));
}

RedisReply RedisPool::Send(const std::vector<std::string>& args, std::chrono::milliseconds extraWait) {
  // Each pass drops one closed connection, until a live one answers or the idle list is empty.
  while (auto connection = TakeIdle()) {
    Lease lease(*this, std::move(connection));
    try {
      return lease->Command(args, extraWait);
    } catch (const RedisUnreachable&) {
      if (!lease->ClosedByServer()) throw;  // a timeout: the command may have run
    }
  }
  return Lease(*this, std::make_unique<RedisConnection>(address_, timeout_))->Command(args, extraWait);
}

RedisReply RedisPool::Command(const std::vector<std::string>& args) {
  RedisReply reply = Send(args);
  if (reply.IsError()) throw JobStoreError("Redis: " + reply.text);
  return reply;
}

}  // namespace facereel::service
