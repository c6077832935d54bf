#pragma once
// The contract between the service's front (the HTTP API) and whatever renders its jobs. A queue holds
// job records (service/job.h) and hands them out in order of arrival; it neither renders nor touches a
// job's files. Implementations: SqliteJobQueue (one machine, an embedded database); others may spread
// the same records over many machines, so nothing here assumes the caller shares a process or a host
// with the other callers.
//
// Every call is safe from any thread. A call that cannot reach the store throws JobStoreError.
//
//   queue.Submit(request, limit)            -> a new queued job (or the one for the same idempotency key)
//   queue.Claim()                           -> the oldest queued job, now running, attempts + 1
//   queue.ReportProgress(id, done, total)   -> false once the job was cancelled: stop rendering it
//   queue.Finish(id, JobStatus::Done, "")   -> the job's final state
//   queue.FailAttempt(id, error)            -> queued again while attempts remain, else failed
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "service/job.h"

namespace facereel::service {

struct JobStoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class SubmitOutcome {
  Created,   // a new job, queued
  Existing,  // a job with the same idempotency key was submitted before: that job
  Full,      // `maxQueued` jobs wait already: nothing was added
};

struct SubmitResult {
  SubmitOutcome outcome;
  std::optional<Job> job;  // none when Full
};

// Figures for monitoring.
struct QueueStats {
  std::map<JobStatus, long long> jobsByStatus;  // every status present, zero when none
  double renderSeconds = 0;                     // summed from start to finish over done jobs
};

class JobQueue {
 public:
  virtual ~JobQueue() = default;

  // Requires: `id` well formed (IsWellFormedJobId) and unused; request.options an object.
  // Ensures: with a non-empty idempotency key seen before, Existing and that job, nothing added;
  //   otherwise Full when `maxQueued` jobs are queued; otherwise Created and the job, queued, created now.
  virtual SubmitResult Submit(const std::string& id, const JobRequest& request, long long maxQueued) = 0;

  // Ensures: the job with this id as last stored; nothing for an unknown id.
  virtual std::optional<Job> Find(const std::string& id) = 0;

  // Ensures: the queued job that arrived first, turned running (started now, attempts + 1, frames 0);
  //   nothing when none is queued. Two callers never get the same job.
  virtual std::optional<Job> Claim() = 0;

  // Ensures: the running job's frame counts stored; true while it is still running, false when it is
  //   not (cancelled, or unknown): its renderer should stop.
  virtual bool ReportProgress(const std::string& id, long long frames, long long totalFrames) = 0;

  // Requires: `status` final. Ensures: a running job takes `status` and `error`, finished now;
  //   a job in any other state is left as it is (a cancel won the race). Returns whether it changed.
  virtual bool Finish(const std::string& id, JobStatus status, const std::string& error) = 0;

  // Ensures: a queued or running job becomes cancelled, finished now; a final job stays as it is.
  //   Returns the job as it stands afterwards; nothing for an unknown id.
  virtual std::optional<Job> Cancel(const std::string& id) = 0;

  // Requires: the job claimed by this caller. Ensures: its render failed with `error`; a queue that
  //   retries (on one with attempts to spare) queues it again at the back of the queue, `error` kept as
  //   its last; otherwise it fails with `error` as Finish does. Returns the job's status afterwards;
  //   nothing when it was not running for this caller (cancelled meanwhile, or taken over).
  //   By default a queue does not retry: the job fails.
  virtual std::optional<JobStatus> FailAttempt(const std::string& id, const std::string& error) {
    if (Finish(id, JobStatus::Failed, error)) return JobStatus::Failed;
    return std::nullopt;
  }

  // Whether FailAttempt may queue this claimed job again (so its files are still needed).
  virtual bool MayRetry(const Job& /*job*/) const { return false; }

  // Requires: the job claimed by this caller, its render stopped unfinished because this process is
  //   stopping. Ensures: a queue other processes claim from hands the job to the next of them at once,
  //   as if never started (its attempt not counted). By default nothing: the job stays running, for
  //   RequeueInterrupted at the next start.
  virtual void HandBack(const std::string& /*id*/) {}

  // Ensures: returned once job `id` may have changed since the call, or after `upTo`. Those who follow a
  //   job (progress events) look again after it. By default it waits `upTo`.
  virtual void AwaitChange(const std::string& /*id*/, std::chrono::milliseconds upTo) {
    std::this_thread::sleep_for(upTo);
  }

  // Whether Claim itself waits a while for a job to arrive when none is queued: a queue that other
  //   processes submit to, which no wake-up of this process reaches. A caller then claims again at once.
  virtual bool ClaimWaitsForArrivals() const { return false; }

  // For a store only this process renders from, at its start: jobs left running by a process that
  // ended without finishing them are queued again, in their place of arrival, to run from the start.
  // Ensures: returns how many.
  virtual long long RequeueInterrupted() = 0;

  virtual QueueStats Stats() = 0;
};

}  // namespace facereel::service
