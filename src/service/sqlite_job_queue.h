#pragma once
// JobQueue kept in one SQLite database file in WAL mode, for the jobs of one machine: the records
// outlive the process, so a service killed at any moment finds every job again when it starts.
//
//   SqliteJobQueue queue(dataDir / "jobs.sqlite3");
//   queue.RequeueInterrupted();   // at the start of the only process that renders from it
#include <filesystem>
#include <memory>
#include <mutex>

#include "service/job_queue.h"

struct sqlite3;

namespace facereel::service {

class SqliteJobQueue final : public JobQueue {
 public:
  // Ensures: the database at `file` opened (made with its table when new). Throws JobStoreError when
  //   the file cannot be opened or is not such a database.
  explicit SqliteJobQueue(const std::filesystem::path& file);
  ~SqliteJobQueue() override;
  SqliteJobQueue(const SqliteJobQueue&) = delete;
  SqliteJobQueue& operator=(const SqliteJobQueue&) = delete;

  SubmitResult Submit(const std::string& id, const JobRequest& request, long long maxQueued) override;
  std::optional<Job> Find(const std::string& id) override;
  std::optional<Job> Claim() override;
  bool ReportProgress(const std::string& id, long long frames, long long totalFrames) override;
  bool Finish(const std::string& id, JobStatus status, const std::string& error) override;
  std::optional<Job> Cancel(const std::string& id) override;
  long long RequeueInterrupted() override;
  QueueStats Stats() override;

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  std::optional<Job> FindLocked(const std::string& id);

  std::mutex mutex_;  // one connection, one statement at a time
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace facereel::service
