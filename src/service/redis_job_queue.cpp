/*
 * Keeps render jobs in Redis as a hash per job, a stream entry that hands the job to one worker,
 * and a shared hash of counts per status. Each change runs as one Lua script, so record, entry and
 * counts move together. Claim looks for abandoned entries before new ones, and TakeEntry stores
 * the token the script issued in claimed_. ReportProgress, Finish, FailAttempt and HandBack need
 * that token and are refused once the record names another owner or is no longer running. The
 * mutex covers the claimed tokens, the scan cursor and the making of the listener, but is released
 * before a call to Redis.
 */
#include "service/redis_job_queue.h"

#include <cmath>

namespace facereel::service {

namespace {

// A hash with one field per status name, plus renderMillis, the summed running time of jobs that
// ended as done.
constexpr const char* kCounts = "facereel:counts";

// Every script sees KEYS = {the job's record, the status counts, the job stream, the dead letters}.
constexpr const char* kPrelude = R"lua(
local job, counts, stream, dead = KEYS[1], KEYS[2], KEYS[3], KEYS[4]
local function field(name) return redis.call('HGET', job, name) end
local function publish(status)
  redis.call('PUBLISH', 'facereel:progress:' .. field('id'), cjson.encode({
    status = status, frames = tonumber(field('frames')), totalFrames = tonumber(field('total'))}))
end
local function move(from, to)
  redis.call('HINCRBY', counts, from, -1)
  redis.call('HINCRBY', counts, to, 1)
end
local function drop_entry(group)
  local entry = field('entry')
  if entry and entry ~= '' then
    redis.call('XACK', stream, group, entry)
    redis.call('XDEL', stream, entry)
  end
end
-- The job ends: its entry leaves the stream and its record (and idempotency key) expire after ttl.
local function finish(status, err, now, ttl, group)
  local from = field('status')
  redis.call('HSET', job, 'status', status, 'error', err, 'finished', now, 'owner', '')
  move(from, status)
  if status == 'done' then
    redis.call('HINCRBY', counts, 'renderMillis', tonumber(now) - tonumber(field('started')))
  elseif status == 'failed' then
    redis.call('XADD', dead, 'MAXLEN', '~', 100000, '*', 'id', field('id'), 'error', err,
               'attempts', field('attempts'), 'finished', now)
  end
  drop_entry(group)
  redis.call('EXPIRE', job, ttl)
  local key = field('key')
  if key and key ~= '' then redis.call('EXPIRE', 'facereel:key:' .. key, ttl) end
  publish(status)
end
)lua";

// KEYS[5]: the idempotency key's name. ARGV: id, template, options, key, now, limit.
constexpr const char* kSubmit = R"lua(
local id, key = ARGV[1], ARGV[4]
if key ~= '' then
  local existing = redis.call('GET', KEYS[5])
  if existing then return {'existing', existing} end
end
if tonumber(redis.call('HGET', counts, 'queued') or '0') >= tonumber(ARGV[6]) then return {'full', ''} end
local entry = redis.call('XADD', stream, '*', 'id', id)
redis.call('HSET', job, 'id', id, 'template', ARGV[2], 'options', ARGV[3], 'key', key, 'status', 'queued',
           'frames', 0, 'total', 0, 'error', '', 'created', ARGV[5], 'started', 0, 'finished', 0,
           'attempts', 0, 'owner', '', 'entry', entry)
if key ~= '' then redis.call('SET', KEYS[5], id) end
redis.call('HINCRBY', counts, 'queued', 1)
return {'created', id}
)lua";

// A stream entry delivered to this consumer. ARGV: entry id, consumer, now, max attempts, ttl, group.
constexpr const char* kTake = R"lua(
local entry, consumer, now, limit, ttl, group = ARGV[1], ARGV[2], ARGV[3], tonumber(ARGV[4]), ARGV[5], ARGV[6]
local status = field('status')
if not status or field('entry') ~= entry or (status ~= 'queued' and status ~= 'running') then
  -- ended, expired, or queued again under a newer entry
  redis.call('XACK', stream, group, entry)
  redis.call('XDEL', stream, entry)
  return {'skip'}
end
local attempts = tonumber(field('attempts'))
if attempts >= limit then
  local err = field('error')
  if err == '' then err = 'its worker stopped answering in each of its ' .. attempts .. ' attempts' end
  finish('failed', err, now, ttl, group)
  return {'dead'}
end
if status == 'queued' then move('queued', 'running') end
local token = consumer .. '#' .. (attempts + 1)
redis.call('HSET', job, 'status', 'running', 'attempts', attempts + 1, 'started', now, 'frames', 0,
           'total', 0, 'owner', token)
publish('running')
return {'claimed', token, redis.call('HGETALL', job)}
)lua";

// ARGV: token, frames, total, consumer, group. The pending entry's idle time starts again: the heartbeat.
constexpr const char* kProgress = R"lua(
if field('status') ~= 'running' or field('owner') ~= ARGV[1] then return 0 end
redis.call('HSET', job, 'frames', ARGV[2], 'total', ARGV[3])
redis.call('XCLAIM', stream, ARGV[5], ARGV[4], 0, field('entry'), 'JUSTID')
publish('running')
return 1
)lua";

// ARGV: token, status, error, now, ttl, group.
constexpr const char* kFinish = R"lua(
if field('status') ~= 'running' or field('owner') ~= ARGV[1] then return 0 end
finish(ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6])
return 1
)lua";

// ARGV: token, error, now, ttl, group, max attempts.
constexpr const char* kFailAttempt = R"lua(
if field('status') ~= 'running' or field('owner') ~= ARGV[1] then return '' end
if tonumber(field('attempts')) >= tonumber(ARGV[6]) then
  finish('failed', ARGV[2], ARGV[3], ARGV[4], ARGV[5])
  return 'failed'
end
drop_entry(ARGV[5])
local entry = redis.call('XADD', stream, '*', 'id', field('id'))
redis.call('HSET', job, 'status', 'queued', 'error', ARGV[2], 'owner', '', 'entry', entry, 'frames', 0)
move('running', 'queued')
publish('queued')
return 'queued'
)lua";

// ARGV: token, consumer, group. The entry looks idle for days: every claimer's XAUTOCLAIM takes it.
constexpr const char* kHandBack = R"lua(
if field('status') ~= 'running' or field('owner') ~= ARGV[1] then return 0 end
redis.call('HSET', job, 'status', 'queued', 'owner', '', 'frames', 0, 'attempts', tonumber(field('attempts')) - 1)
move('running', 'queued')
redis.call('XCLAIM', stream, ARGV[3], ARGV[2], 0, field('entry'), 'IDLE', 1000000000, 'JUSTID')
publish('queued')
return 1
)lua";

// ARGV: now, ttl, group.
constexpr const char* kCancel = R"lua(
local status = field('status')
if status == 'queued' or status == 'running' then finish('cancelled', '', ARGV[1], ARGV[2], ARGV[3]) end
return 1
)lua";

// A missing field arrives as an empty string and counts as 0, as does a number too large for long
// long.
long long ToNumber(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// Tolerates a damaged record: a missing field reads as empty or 0, and a status that cannot be
// parsed as Failed, so the job is not taken for a live one.
Job JobFromFields(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::map<std::string, std::string> f(pairs.begin(), pairs.end());
  Job job;
  job.id = f["id"];
  job.request.templateId = f["template"];
  // With exceptions off, bad JSON gives a discarded value, which is no object and so becomes {} on
  // the next line.
  job.request.options = nlohmann::json::parse(f["options"], nullptr, false);
  if (!job.request.options.is_object()) job.request.options = nlohmann::json::object();
  job.request.idempotencyKey = f["key"];
  job.status = ParseStatus(f["status"]).value_or(JobStatus::Failed);
  job.frames = ToNumber(f["frames"]);
  job.totalFrames = ToNumber(f["total"]);
  job.error = f["error"];
  job.created = ToNumber(f["created"]);
  job.started = ToNumber(f["started"]);
  job.finished = ToNumber(f["finished"]);
  job.attempts = static_cast<int>(ToNumber(f["attempts"]));
  return job;
}

// EXPIRE with 0 or less deletes the key at once, so the least is one second: 0 gives "1", seven
// days give "604800".
std::string Seconds(std::chrono::seconds s) {
  return std::to_string(std::max<long long>(1, s.count()));
}

}  // namespace

std::string JobRecordKey(const std::string& id) {
  return "facereel:job:" + id;
}
// The scripts' publish builds the same name by itself, so a change of prefix must be made in both
// places.
std::string ProgressChannel(const std::string& id) {
  return "facereel:progress:" + id;
}

RedisJobQueue::RedisJobQueue(RedisPool& pool, RedisQueueOptions options)
    : pool_(pool), options_(std::move(options)) {
  EnsureGroup();
}

// Start id "0" lets a new group deliver entries that were in the stream before it, and MKSTREAM
// makes the stream if needed. BUSYGROUP means the group exists already, which is the usual case at
// a later start. Send is used because Command would throw on that reply.
void RedisJobQueue::EnsureGroup() {
  const RedisReply reply = pool_.Send({"XGROUP", "CREATE", kJobStream, kWorkerGroup, "0", "MKSTREAM"});
  if (reply.IsError() && !reply.text.starts_with("BUSYGROUP")) throw JobStoreError("Redis: " + reply.text);
}

// The body is joined to kPrelude so that it can use the prelude's locals. Those bind KEYS[1] to
// KEYS[4] by position, so every caller passes record, counts, stream and dead letters in that
// order; a fifth key is the body's own.
RedisReply RedisJobQueue::Script(const char* body, const std::vector<std::string>& keys,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> command = {"EVAL", std::string(kPrelude) + body, std::to_string(keys.size())};
  command.insert(command.end(), keys.begin(), keys.end());
  command.insert(command.end(), args.begin(), args.end());
  return pool_.Command(command);
}

// The script looks up the idempotency key before the limit, so a repeated submit gets its earlier
// job even when the queue is full. With maxQueued 100, a new job is refused once 100 are queued.
// The "facereel:key:" prefix must match the one finish uses to expire the key. An empty key still
// fills KEYS[5], but the script then leaves it alone.
SubmitResult RedisJobQueue::Submit(const std::string& id, const JobRequest& request, long long maxQueued) {
  const RedisReply reply = Script(
      kSubmit,
      {JobRecordKey(id), kCounts, kJobStream, kDeadLetterStream, "facereel:key:" + request.idempotencyKey},
      {id, request.templateId, request.options.dump(), request.idempotencyKey, std::to_string(NowMillis()),
       std::to_string(maxQueued)});
  const std::string& outcome = reply.Elements().at(0).Text();
  if (outcome == "full") return {SubmitOutcome::Full, std::nullopt};
  const std::string& jobId = reply.Elements().at(1).Text();
  // Find is a separate command, so the job returned may already have been claimed or changed since
  // the script ran.
  return {outcome == "existing" ? SubmitOutcome::Existing : SubmitOutcome::Created, Find(jobId)};
}

// HGETALL answers an empty array for a key that does not exist, so an unknown id and an expired
// record both give nothing.
std::optional<Job> RedisJobQueue::Find(const std::string& id) {
  if (!IsWellFormedJobId(id)) return std::nullopt;
  const auto pairs = ParseFieldPairs(pool_.Command({"HGETALL", JobRecordKey(id)}));
  if (pairs.empty()) return std::nullopt;
  return JobFromFields(pairs);
}

// Takes over at most one entry that has been idle for claimAfter. XAUTOCLAIM examines a limited
// stretch of the pending list per call, so an empty answer need not mean that nothing is stale;
// the saved cursor lets the next call go on from there. The cursor is copied out so that the lock
// is not held during the command.
std::vector<StreamEntry> RedisJobQueue::StaleEntries() {
  std::string cursor;
  {
    std::lock_guard lock(mutex_);
    cursor = claimCursor_;
  }
  const RedisReply reply = pool_.Send({"XAUTOCLAIM", kJobStream, kWorkerGroup, options_.consumer,
                                       std::to_string(options_.claimAfter.count()), cursor, "COUNT", "1"});
  if (reply.IsError()) {
    // The stream or group has been removed while running: make it again and report no entries, so
    // that the caller carries on.
    if (reply.text.starts_with("NOGROUP")) return EnsureGroup(), std::vector<StreamEntry>{};
    throw JobStoreError("Redis: " + reply.text);
  }
  AutoClaimReply claimed = ParseAutoClaimReply(reply);
  std::lock_guard lock(mutex_);
  claimCursor_ = claimed.nextCursor;
  // The move is needed because a member of a local is not moved from implicitly on return.
  return std::move(claimed.entries);
}

std::vector<StreamEntry> RedisJobQueue::NewEntries() {
  std::vector<std::string> command = {"XREADGROUP", "GROUP", kWorkerGroup, options_.consumer, "COUNT", "1"};
  // BLOCK 0 would mean waiting for ever in Redis, so a zero wait leaves the option out and the
  // command returns at once.
  if (options_.claimWait.count() > 0) {
    command.push_back("BLOCK");
    command.push_back(std::to_string(options_.claimWait.count()));
  }
  command.insert(command.end(), {"STREAMS", kJobStream, ">"});
  // The socket must wait longer than Redis blocks, or a quiet queue would look like a lost
  // connection.
  const RedisReply reply = pool_.Send(command, options_.claimWait);
  if (reply.IsError()) {
    if (reply.text.starts_with("NOGROUP")) return EnsureGroup(), std::vector<StreamEntry>{};
    throw JobStoreError("Redis: " + reply.text);
  }
  return ParseReadGroupReply(reply, kJobStream);
}

// Turns a delivered entry into a claimed job, or nothing if it is not to be rendered. With
// maxAttempts 3, the record's attempts of 0, 1 and 2 are claimed as "host-42#1" to "host-42#3"; a
// further delivery finds 3 and fails the job. An entry id that differs from the record's is an
// older one and is only removed.
std::optional<Job> RedisJobQueue::TakeEntry(const StreamEntry& entry) {
  const std::optional<std::string> id = entry.Field("id");
  if (!id || !IsWellFormedJobId(*id)) {
    // Not one of ours (or deleted since): nobody is to render it.
    pool_.Command({"XACK", kJobStream, kWorkerGroup, entry.id});
    pool_.Command({"XDEL", kJobStream, entry.id});
    return std::nullopt;
  }
  const RedisReply reply =
      Script(kTake, {JobRecordKey(*id), kCounts, kJobStream, kDeadLetterStream},
             {entry.id, options_.consumer, std::to_string(NowMillis()), std::to_string(options_.maxAttempts),
              Seconds(options_.keepFinished), kWorkerGroup});
  const auto& parts = reply.Elements();
  // "skip" and "dead" come as one-element arrays, so the later parts may be read only after this
  // check.
  if (parts.at(0).Text() != "claimed") return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    claimed_[*id] = parts.at(1).Text();
  }
  return JobFromFields(ParseFieldPairs(parts.at(2)));
}

// The limit on rounds keeps a long run of dead entries from holding the caller; what remains is
// left for the next call.
std::optional<Job> RedisJobQueue::Claim() {
  // Each round either takes a job, passes over an entry nobody is to render, or finds nothing.
  for (int round = 0; round < 64; ++round) {
    std::vector<StreamEntry> entries = StaleEntries();
    if (entries.empty()) entries = NewEntries();
    if (entries.empty()) return std::nullopt;
    // Both readers ask for COUNT 1, so returning at the first job leaves no other entry behind.
    // With a larger count, the rest would stay pending under this consumer with nobody rendering
    // them until claimAfter had passed.
    for (const StreamEntry& entry : entries)
      if (auto job = TakeEntry(entry)) return job;
  }
  return std::nullopt;
}

std::string RedisJobQueue::TokenFor(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = claimed_.find(id);
  return it == claimed_.end() ? std::string() : it->second;
}

void RedisJobQueue::Forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  claimed_.erase(id);
}

// The script's XCLAIM to the same consumer resets the entry's idle time, so reports must come more
// often than claimAfter. If worker a stalls and b takes over, the owner changes from "a#1" to
// "b#2" and a's next report returns false.
bool RedisJobQueue::ReportProgress(const std::string& id, long long frames, long long totalFrames) {
  const std::string token = TokenFor(id);
  if (token.empty()) return false;
  const RedisReply reply =
      Script(kProgress, {JobRecordKey(id), kCounts, kJobStream, kDeadLetterStream},
             {token, std::to_string(frames), std::to_string(totalFrames), options_.consumer, kWorkerGroup});
  return reply.Integer() == 1;
}

bool RedisJobQueue::Finish(const std::string& id, JobStatus status, const std::string& error) {
  const std::string token = TokenFor(id);
  if (token.empty() || !IsFinal(status)) return false;
  const RedisReply reply = Script(kFinish, {JobRecordKey(id), kCounts, kJobStream, kDeadLetterStream},
                                  {token, std::string(StatusName(status)), error, std::to_string(NowMillis()),
                                   Seconds(options_.keepFinished), kWorkerGroup});
  // Forgotten only after the script has answered: if it throws, the token is still there for
  // another try. A refusal also drops it, as the job is no longer this worker's.
  Forget(id);
  return reply.Integer() == 1;
}

// Below maxAttempts the job goes to the end of the stream under a new entry and keeps its error;
// at the limit it fails for good. With a limit of 3, a failure in attempt 1 gives Queued and in
// attempt 3 Failed. A refused token gives an empty answer, which names no status.
std::optional<JobStatus> RedisJobQueue::FailAttempt(const std::string& id, const std::string& error) {
  const std::string token = TokenFor(id);
  if (token.empty()) return std::nullopt;
  const RedisReply reply = Script(kFailAttempt, {JobRecordKey(id), kCounts, kJobStream, kDeadLetterStream},
                                  {token, error, std::to_string(NowMillis()), Seconds(options_.keepFinished),
                                   kWorkerGroup, std::to_string(options_.maxAttempts)});
  Forget(id);
  return ParseStatus(reply.IsNil() ? "" : reply.Text());
}

// Gives the job back without using up an attempt: the script takes one off the count that the
// claim added. The entry stays pending with an idle time of 1000000000 ms, about 11.6 days, well
// past the default claimAfter of 30 seconds, so StaleEntries can pick it up at once.
void RedisJobQueue::HandBack(const std::string& id) {
  const std::string token = TokenFor(id);
  if (token.empty()) return;
  Script(kHandBack, {JobRecordKey(id), kCounts, kJobStream, kDeadLetterStream},
         {token, options_.consumer, kWorkerGroup});
  Forget(id);
}

// Needs no token, so any process may cancel. Clearing the owner makes the running worker's next
// report return false, which is how it learns of it. A job that has already ended is left as it is
// and returned.
std::optional<Job> RedisJobQueue::Cancel(const std::string& id) {
  if (!IsWellFormedJobId(id)) return std::nullopt;
  Script(kCancel, {JobRecordKey(id), kCounts, kJobStream, kDeadLetterStream},
         {std::to_string(NowMillis()), Seconds(options_.keepFinished), kWorkerGroup});
  return Find(id);
}

// The lock covers only the making of the listener; waiting under it would stall every claim and
// report of this process. The plain pointer stays valid because listener_ is not replaced once
// set.
void RedisJobQueue::AwaitChange(const std::string& id, std::chrono::milliseconds upTo) {
  ProgressListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!listener_) listener_ = std::make_unique<ProgressListener>(pool_.Address());
    listener = listener_.get();
  }
  listener->AwaitChange(id, upTo);
}

QueueStats RedisJobQueue::Stats() {
  QueueStats stats;
  // A status that no job has reached yet has no field in the hash, so each starts at 0 to appear
  // in the result.
  for (JobStatus s :
       {JobStatus::Queued, JobStatus::Running, JobStatus::Done, JobStatus::Failed, JobStatus::Cancelled})
    stats.jobsByStatus[s] = 0;
  for (const auto& [name, value] : ParseFieldPairs(pool_.Command({"HGETALL", kCounts}))) {
    // 1500 stored milliseconds give 1.5 seconds. Only jobs that end as done add to the sum.
    if (name == "renderMillis") stats.renderSeconds = static_cast<double>(ToNumber(value)) / 1000.0;
    if (const auto status = ParseStatus(name)) stats.jobsByStatus[*status] = ToNumber(value);
  }
  return stats;
}

}  // namespace facereel::service
