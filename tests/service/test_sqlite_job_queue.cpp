// The SQLite job store: order of arrival, idempotency, the queue limit, cancellation races and what a
// new process finds after the last one was killed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "service/sqlite_job_queue.h"

namespace facereel::service {
namespace {

namespace fs = std::filesystem;

class SqliteJobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("facereel-queue-" + NewJobId());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path File() const { return dir_ / "jobs.sqlite3"; }

  static JobRequest Request(std::string key = "") {
    return JobRequest{"demo", nlohmann::json{{"length", 2}}, std::move(key)};
  }
  static std::string Submitted(JobQueue& queue, std::string key = "") {
    const std::string id = NewJobId();
    const SubmitResult result = queue.Submit(id, Request(std::move(key)), 100);
    EXPECT_EQ(result.outcome, SubmitOutcome::Created);
    return id;
  }

  fs::path dir_;
};

TEST_F(SqliteJobQueueTest, ClaimsInOrderOfArrivalAndEachJobOnce) {
  SqliteJobQueue queue(File());
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(Submitted(queue));
  for (const auto& id : ids) {
    auto job = queue.Claim();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->id, id);
    EXPECT_EQ(job->status, JobStatus::Running);
    EXPECT_EQ(job->attempts, 1);
    EXPECT_GT(job->started, 0);
  }
  EXPECT_FALSE(queue.Claim());
}

TEST_F(SqliteJobQueueTest, ConcurrentClaimsNeverShareAJob) {
  SqliteJobQueue queue(File());
  for (int i = 0; i < 40; ++i) Submitted(queue);
  std::mutex mutex;
  std::multiset<std::string> claimed;
  std::vector<std::jthread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      while (auto job = queue.Claim()) {
        std::lock_guard lock(mutex);
        claimed.insert(job->id);
      }
    });
  workers.clear();
  EXPECT_EQ(claimed.size(), 40u);
  EXPECT_EQ(std::set<std::string>(claimed.begin(), claimed.end()).size(), 40u);
}

TEST_F(SqliteJobQueueTest, SameIdempotencyKeyGivesTheFirstJob) {
  SqliteJobQueue queue(File());
  const std::string first = Submitted(queue, "key-1");
  const SubmitResult again = queue.Submit(NewJobId(), Request("key-1"), 100);
  EXPECT_EQ(again.outcome, SubmitOutcome::Existing);
  ASSERT_TRUE(again.job);
  EXPECT_EQ(again.job->id, first);
  EXPECT_EQ(queue.Stats().jobsByStatus[JobStatus::Queued], 1);
}

TEST_F(SqliteJobQueueTest, RefusesPastTheQueuedLimitAndTakesMoreOnceOneRuns) {
  SqliteJobQueue queue(File());
  ASSERT_EQ(queue.Submit(NewJobId(), Request(), 2).outcome, SubmitOutcome::Created);
  ASSERT_EQ(queue.Submit(NewJobId(), Request(), 2).outcome, SubmitOutcome::Created);
  EXPECT_EQ(queue.Submit(NewJobId(), Request(), 2).outcome, SubmitOutcome::Full);
  ASSERT_TRUE(queue.Claim());
  EXPECT_EQ(queue.Submit(NewJobId(), Request(), 2).outcome, SubmitOutcome::Created);
}

TEST_F(SqliteJobQueueTest, CancelWinsOverALateFinishAndStopsProgress) {
  SqliteJobQueue queue(File());
  const std::string id = Submitted(queue);
  ASSERT_TRUE(queue.Claim());
  EXPECT_TRUE(queue.ReportProgress(id, 5, 60));
  EXPECT_EQ(queue.Cancel(id)->status, JobStatus::Cancelled);
  EXPECT_FALSE(queue.ReportProgress(id, 6, 60));
  EXPECT_FALSE(queue.Finish(id, JobStatus::Done, ""));
  EXPECT_EQ(queue.Find(id)->status, JobStatus::Cancelled);
  // A final job stays final.
  EXPECT_EQ(queue.Cancel(id)->status, JobStatus::Cancelled);
  EXPECT_FALSE(queue.Cancel(NewJobId()));
}

TEST_F(SqliteJobQueueTest, FinishedJobKeepsStatusErrorAndFrames) {
  SqliteJobQueue queue(File());
  const std::string done = Submitted(queue), failed = Submitted(queue);
  ASSERT_TRUE(queue.Claim());
  ASSERT_TRUE(queue.Claim());
  queue.ReportProgress(done, 30, 60);
  EXPECT_TRUE(queue.Finish(done, JobStatus::Done, ""));
  EXPECT_TRUE(queue.Finish(failed, JobStatus::Failed, "no face was found in the photo"));
  const Job d = *queue.Find(done);
  EXPECT_EQ(d.frames, 60);
  EXPECT_DOUBLE_EQ(d.Progress(), 1.0);
  EXPECT_GE(d.finished, d.started);
  EXPECT_EQ(queue.Find(failed)->error, "no face was found in the photo");
  const QueueStats stats = queue.Stats();
  EXPECT_EQ(stats.jobsByStatus.at(JobStatus::Done), 1);
  EXPECT_EQ(stats.jobsByStatus.at(JobStatus::Failed), 1);
  EXPECT_EQ(stats.jobsByStatus.at(JobStatus::Running), 0);
}

TEST_F(SqliteJobQueueTest, ANewProcessRequeuesRunningJobsInTheirPlace) {
  std::string first, second, third;
  {
    SqliteJobQueue queue(File());
    first = Submitted(queue);
    second = Submitted(queue);
    third = Submitted(queue);
    ASSERT_TRUE(queue.Claim());
    queue.ReportProgress(first, 10, 60);
  }  // the process ends without finishing the running job
  SqliteJobQueue queue(File());
  EXPECT_EQ(queue.RequeueInterrupted(), 1);
  const Job again = *queue.Find(first);
  EXPECT_EQ(again.status, JobStatus::Queued);
  EXPECT_EQ(again.frames, 0);
  for (const auto& id : {first, second, third}) EXPECT_EQ(queue.Claim()->id, id);
  EXPECT_EQ(queue.Find(first)->attempts, 2);
}

TEST_F(SqliteJobQueueTest, AFileThatIsNoDatabaseIsRefused) {
  { std::ofstream(File()) << "not a database, only text that is long enough to be read as a header"; }
  EXPECT_THROW(SqliteJobQueue{File()}, JobStoreError);
}

TEST(JobIds, OnlyGeneratedIdsAreWellFormed) {
  EXPECT_TRUE(IsWellFormedJobId(NewJobId()));
  EXPECT_NE(NewJobId(), NewJobId());
  for (const char* bad : {"", "../../etc/passwd", "ABCDEFGHIJKLMNOPQRSTUVWX", "abc",
                          "abcdefghijklmnopqrstuvw/", "abcdefghijklmnopqrstuvwxy"})
    EXPECT_FALSE(IsWellFormedJobId(bad)) << bad;
}

}  // namespace
}  // namespace facereel::service
