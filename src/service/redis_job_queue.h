#pragma once
// JobQueue on Redis Streams, for jobs spread over many machines: any number of processes on any hosts
// submit into the stream "facereel:jobs" and claim from its consumer group "workers". Each job's record
// is a hash ("facereel:job:<id>") that expires a while after the job ends. Every change of a record is
// one Lua script, so no two processes ever see a job half changed.
//
// A claimed job stays pending in the group until it ends; its renderer's progress reports are its
// heartbeat. A job whose heartbeat stops for `claimAfter` (its worker died or hangs) is claimed by the
// next worker and run again from the start; a late report or finish from the first worker is refused.
// A job that used up `maxAttempts` fails with its last error and is written to the dead-letter stream
// "facereel:jobs:dead". Progress and every change of status are published on "facereel:progress:<id>".
//
//   RedisJobQueue queue(RedisPool(*ParseRedisUrl("redis://127.0.0.1:6379")), {.consumer = "host-42"});
//   auto job = queue.Claim();   // waits up to claimWait for one
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/job_queue.h"
#include "service/progress_listener.h"
#include "service/redis_connection.h"

namespace facereel::service {

struct RedisQueueOptions {
  std::string consumer;  // this process's name in the group, unique among every process claiming
  std::chrono::milliseconds claimAfter{30000};
  int maxAttempts = 3;
  std::chrono::seconds keepFinished{7 * 24 * 3600};  // how long an ended job's record stays
  std::chrono::milliseconds claimWait{0};            // how long Claim waits for a job to arrive
};

// The names the queue uses in Redis.
inline constexpr const char* kJobStream = "facereel:jobs";
inline constexpr const char* kWorkerGroup = "workers";
inline constexpr const char* kDeadLetterStream = "facereel:jobs:dead";
std::string JobRecordKey(const std::string& id);
std::string ProgressChannel(const std::string& id);

class RedisJobQueue final : public JobQueue {
 public:
  // Ensures: the stream and its group exist. Throws RedisUnreachable when Redis cannot be reached.
  RedisJobQueue(RedisPool& pool, RedisQueueOptions options);

  SubmitResult Submit(const std::string& id, const JobRequest& request, long long maxQueued) override;
  std::optional<Job> Find(const std::string& id) override;
  // Also takes over a job whose heartbeat stopped `claimAfter` ago, before any new one.
  std::optional<Job> Claim() override;
  // Also the job's heartbeat. False as well once another worker has taken the job over.
  bool ReportProgress(const std::string& id, long long frames, long long totalFrames) override;
  bool Finish(const std::string& id, JobStatus status, const std::string& error) override;
  std::optional<JobStatus> FailAttempt(const std::string& id, const std::string& error) override;
  bool MayRetry(const Job& job) const override { return job.attempts < options_.maxAttempts; }
  std::optional<Job> Cancel(const std::string& id) override;
  // The job pending as if its heartbeat had stopped long ago: the next Claim anywhere takes it first.
  void HandBack(const std::string& id) override;
  // Wakes at the job's next message on its progress channel, from any worker.
  void AwaitChange(const std::string& id, std::chrono::milliseconds upTo) override;
  bool ClaimWaitsForArrivals() const override { return options_.claimWait.count() > 0; }
  // Jobs of workers that died are taken over by Claim; nothing to do at a start.
  long long RequeueInterrupted() override { return 0; }
  QueueStats Stats() override;

  const RedisQueueOptions& Options() const { return options_; }

 private:
  void EnsureGroup();
  std::optional<Job> TakeEntry(const StreamEntry& entry);
  std::vector<StreamEntry> StaleEntries();
  std::vector<StreamEntry> NewEntries();
  // The token this process claimed the job with ("consumer#attempt"); empty when it holds none.
  std::string TokenFor(const std::string& id);
  void Forget(const std::string& id);
  RedisReply Script(const char* body, const std::vector<std::string>& keys,
                    const std::vector<std::string>& args);

  RedisPool& pool_;
  RedisQueueOptions options_;
  std::mutex mutex_;
  std::unique_ptr<ProgressListener> listener_;  // made at the first AwaitChange: only followers need it
  std::string claimCursor_ = "0-0";             // where the scan for stale jobs goes on
  std::map<std::string, std::string> claimed_;  // job id -> token, for the jobs this process renders
};

}  // namespace facereel::service
