// The Redis job queue against a real redis-server: order of arrival and one claimer per job across
// processes (separate queues, separate consumers), heartbeats and the take-over of a job whose worker
// went quiet, retries up to the attempt limit and the dead letters, cancellation, records that expire,
// and jobs that outlive a killed Redis.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "service/redis_job_queue.h"
#include "support/fixtures.h"
#include "support/redis_server.h"

namespace facereel::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a redis-server and folder of its own, so stream lengths and job counts start from
// nothing. The queues a test makes share one pool and differ by consumer name, which is how they
// stand in for separate processes.
class RedisJobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::ScratchDir(std::string("redis_queue_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    redis_ = std::make_unique<testing::RedisServer>(dir_ / "redis");
    pool_ = std::make_unique<RedisPool>(*ParseRedisUrl(redis_->Url()));
  }

  // The default claim-after time of 30 seconds is far longer than these tests run, so a job
  // changes hands only in tests that pass a shorter one.
  std::unique_ptr<RedisJobQueue> Queue(std::string consumer, std::chrono::milliseconds claimAfter = 30s,
                                       int maxAttempts = 3) {
    return std::make_unique<RedisJobQueue>(
        *pool_, RedisQueueOptions{
                    .consumer = std::move(consumer), .claimAfter = claimAfter, .maxAttempts = maxAttempts});
  }
  // Submits a job and returns its new id. The limit of 100 queued jobs lies above the 60 of the
  // largest test, so anything but Created is a failure here.
  static std::string Submitted(JobQueue& queue, std::string key = "") {
    const std::string id = NewJobId();
    const SubmitResult result = queue.Submit(id, JobRequest{"demo", {{"length", 2}}, std::move(key)}, 100);
    EXPECT_EQ(result.outcome, SubmitOutcome::Created);
    return id;
  }
  // Redis answers with the seconds left, -1 for a key that never expires and -2 for a key that
  // doesn't exist.
  long long Ttl(const std::string& id) { return pool_->Command({"TTL", JobRecordKey(id)}).Integer(); }

  fs::path dir_;
  // Declared before the pool, so on teardown the pool goes first, while its server is still there.
  std::unique_ptr<testing::RedisServer> redis_;
  std::unique_ptr<RedisPool> pool_;
};

TEST_F(RedisJobQueueTest, ClaimsInOrderOfArrivalWithTheRequestKept) {
  auto queue = Queue("w1");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(Submitted(*queue));
  for (const auto& id : ids) {
    const auto job = queue->Claim();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->id, id);
    EXPECT_EQ(job->status, JobStatus::Running);
    EXPECT_EQ(job->attempts, 1);
    EXPECT_EQ(job->request.templateId, "demo");
    EXPECT_EQ(job->request.options, (nlohmann::json{{"length", 2}}));
    EXPECT_GT(job->started, 0);
  }
  // The three jobs are still unfinished, but they are held by a worker and not yet quiet for 30
  // seconds, so there is nothing to hand out.
  EXPECT_FALSE(queue->Claim());
  EXPECT_EQ(queue->Stats().jobsByStatus[JobStatus::Running], 3);
}

TEST_F(RedisJobQueueTest, ConsumersOfManyProcessesNeverShareAJob) {
  auto front = Queue("front");
  for (int i = 0; i < 60; ++i) Submitted(*front);
  std::mutex mutex;
  // A multiset keeps duplicates. A total of 60 together with 60 distinct ids shows that no job was
  // lost and none was claimed twice.
  std::multiset<std::string> claimed;
  {
    std::vector<std::unique_ptr<RedisJobQueue>> workers;
    for (int w = 0; w < 4; ++w) workers.push_back(Queue("w" + std::to_string(w)));
    // Declared after the workers so that it is destroyed first: each jthread joins while the queue
    // it uses still exists. After the block, claimed can be read without the lock.
    std::vector<std::jthread> threads;
    for (auto& worker : workers)
      threads.emplace_back([&, q = worker.get()] {
        // All jobs were submitted before the threads started, so an empty claim means the work has
        // run out.
        while (auto job = q->Claim()) {
          // Done outside the lock; holding it here would make the workers take turns and hide the
          // races this test is after.
          EXPECT_TRUE(q->Finish(job->id, JobStatus::Done, ""));
          std::lock_guard lock(mutex);
          claimed.insert(job->id);
        }
      });
  }
  EXPECT_EQ(claimed.size(), 60u);
  EXPECT_EQ(std::set<std::string>(claimed.begin(), claimed.end()).size(), 60u);
  const QueueStats stats = front->Stats();
  EXPECT_EQ(stats.jobsByStatus.at(JobStatus::Done), 60);
  EXPECT_EQ(stats.jobsByStatus.at(JobStatus::Queued), 0);
  EXPECT_EQ(stats.jobsByStatus.at(JobStatus::Running), 0);
  // Ended jobs leave the stream: it does not grow with the jobs done.
  EXPECT_EQ(pool_->Command({"XLEN", kJobStream}).Integer(), 0);
}

TEST_F(RedisJobQueueTest, IdempotencyKeyAndQueuedLimit) {
  auto queue = Queue("w1");
  const std::string first = Submitted(*queue, "key-1");
  // The key alone decides: the options differ from the first submission, yet the first job comes
  // back and no second one is made.
  const SubmitResult again =
      queue->Submit(NewJobId(), JobRequest{"demo", nlohmann::json::object(), "key-1"}, 100);
  EXPECT_EQ(again.outcome, SubmitOutcome::Existing);
  ASSERT_TRUE(again.job);
  EXPECT_EQ(again.job->id, first);
  Submitted(*queue);
  // Two jobs are queued and the limit is 2, so reaching the limit is enough to be refused.
  EXPECT_EQ(queue->Submit(NewJobId(), JobRequest{"demo", nlohmann::json::object(), ""}, 2).outcome,
            SubmitOutcome::Full);
  EXPECT_EQ(queue->Stats().jobsByStatus[JobStatus::Queued], 2);
}

TEST_F(RedisJobQueueTest, HeartbeatsKeepAJobAndSilenceHandsItToAnotherWorker) {
  auto first = Queue("w1", 1s);
  auto second = Queue("w2", 1s);
  const std::string id = Submitted(*first);
  ASSERT_TRUE(first->Claim());
  // Reports more often than the claim-after time, for longer than it: nobody takes the job over.
  for (int i = 0; i < 8; ++i) {
    // Eight pauses of 200 ms add up to 1.6 seconds, more than the claim-after time of 1 second,
    // while no single gap comes near it.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(first->ReportProgress(id, i, 10));
  }
  EXPECT_FALSE(second->Claim());
  std::this_thread::sleep_for(1200ms);
  const auto taken = second->Claim();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, id);
  // A take-over counts as a new attempt, and the progress starts again: the first worker's last
  // report was frame 7, the record now says 0.
  EXPECT_EQ(taken->attempts, 2);
  EXPECT_EQ(taken->frames, 0);
  // The first worker's late work is refused; the second one's counts.
  EXPECT_FALSE(first->ReportProgress(id, 9, 10));
  EXPECT_FALSE(first->Finish(id, JobStatus::Done, ""));
  EXPECT_TRUE(second->ReportProgress(id, 5, 10));
  EXPECT_TRUE(second->Finish(id, JobStatus::Done, ""));
  const auto done = first->Find(id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, JobStatus::Done);
  EXPECT_EQ(done->attempts, 2);
  // Counted once, although two workers tried to finish the job.
  EXPECT_EQ(first->Stats().jobsByStatus.at(JobStatus::Done), 1);
}

// With a limit of 2, the first failure puts the job back in the queue and the second ends it.
TEST_F(RedisJobQueueTest, FailedAttemptsRetryAtTheBackThenFailIntoTheDeadLetters) {
  auto queue = Queue("w1", 30s, 2);
  const std::string bad = Submitted(*queue);
  const std::string good = Submitted(*queue);
  ASSERT_EQ(queue->Claim()->id, bad);
  EXPECT_EQ(queue->FailAttempt(bad, "the renderer crashed (signal 11)"), JobStatus::Queued);
  // The reason is readable while the job waits for its retry; the next failure replaces it.
  EXPECT_EQ(queue->Find(bad)->error, "the renderer crashed (signal 11)");
  // The queue moves on: the job that waited behind it comes first now.
  ASSERT_EQ(queue->Claim()->id, good);
  EXPECT_TRUE(queue->Finish(good, JobStatus::Done, ""));
  const auto again = queue->Claim();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, bad);
  EXPECT_EQ(again->attempts, 2);
  EXPECT_EQ(queue->FailAttempt(bad, "the renderer crashed (signal 6)"), JobStatus::Failed);
  const auto failed = queue->Find(bad);
  EXPECT_EQ(failed->status, JobStatus::Failed);
  EXPECT_EQ(failed->error, "the renderer crashed (signal 6)");
  EXPECT_FALSE(queue->Claim());
  // The range from - to + is the whole stream, so this also shows that the first, retried failure
  // left no entry.
  const auto dead = ParseStreamEntries(pool_->Command({"XRANGE", kDeadLetterStream, "-", "+"}));
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_EQ(dead[0].Field("id"), bad);
  EXPECT_EQ(dead[0].Field("error"), "the renderer crashed (signal 6)");
  EXPECT_EQ(dead[0].Field("attempts"), "2");
}

// No worker reports a failure here, so the attempts are used up by silence alone: each claim after
// the first takes over from a worker that stopped.
TEST_F(RedisJobQueueTest, AJobWhoseWorkersKeepDyingFailsAfterTheAttemptLimit) {
  auto front = Queue("front", 100ms, 2);
  const std::string id = Submitted(*front);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto worker = Queue("dies-" + std::to_string(attempt), 100ms, 2);
    const auto job = worker->Claim();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->attempts, attempt);
    // Longer than the 100 ms claim-after time, so the next worker may take the job.
    std::this_thread::sleep_for(150ms);  // and never a heartbeat again
  }
  // The job has gone quiet with both attempts used. This claim hands out nothing and marks the job
  // as failed instead, so the expiry needs somebody who claims.
  EXPECT_FALSE(Queue("last", 100ms, 2)->Claim());
  const auto job = front->Find(id);
  EXPECT_EQ(job->status, JobStatus::Failed);
  EXPECT_EQ(job->error, "its worker stopped answering in each of its 2 attempts");
}

TEST_F(RedisJobQueueTest, CancelStopsQueuedAndRunningJobsAndWinsOverALateFinish) {
  auto queue = Queue("w1");
  const std::string running = Submitted(*queue);
  const std::string queued = Submitted(*queue);
  ASSERT_EQ(queue->Claim()->id, running);
  EXPECT_EQ(queue->Cancel(queued)->status, JobStatus::Cancelled);
  EXPECT_EQ(queue->Cancel(running)->status, JobStatus::Cancelled);
  // The worker is not interrupted; it learns of the cancellation when its report is refused.
  EXPECT_FALSE(queue->ReportProgress(running, 3, 10));
  EXPECT_FALSE(queue->Finish(running, JobStatus::Done, ""));
  EXPECT_EQ(queue->Find(running)->status, JobStatus::Cancelled);
  EXPECT_FALSE(queue->Claim());  // the cancelled queued job is passed over
  // An unknown id gives an empty result, not an error.
  EXPECT_FALSE(queue->Cancel(NewJobId()));
  EXPECT_FALSE(queue->Find("../etc"));
}

TEST_F(RedisJobQueueTest, EndedJobsExpireAndLiveOnesDoNot) {
  auto queue = Queue("w1");
  const std::string done = Submitted(*queue);
  const std::string waiting = Submitted(*queue);
  ASSERT_TRUE(queue->Claim());
  // The claim above returned this job because it was submitted first; the other one stays queued.
  ASSERT_TRUE(queue->Finish(done, JobStatus::Done, ""));
  // Seven days are 604800 seconds. The 60 seconds of slack allow for the countdown having begun
  // before it is read.
  EXPECT_GT(Ttl(done), 7 * 24 * 3600 - 60);
  EXPECT_EQ(Ttl(waiting), -1);
}

TEST_F(RedisJobQueueTest, AFollowerWakesAtAWorkersReportNotAfterItsWait) {
  auto front = Queue("front");
  auto worker = Queue("w1");
  const std::string id = Submitted(*front);
  const std::string other = Submitted(*front);
  // One worker holds both jobs, so it can report on either of them.
  ASSERT_EQ(worker->Claim()->id, id);
  ASSERT_EQ(worker->Claim()->id, other);
  front->AwaitChange(id, 300ms);  // the listener subscribes
  // Reports the other job after about 200 ms and the awaited one after about 400 ms, while the
  // main thread waits.
  std::jthread reporter([&] {
    std::this_thread::sleep_for(200ms);
    worker->ReportProgress(other, 1, 10);  // another job's news: no wake-up
    std::this_thread::sleep_for(200ms);
    worker->ReportProgress(id, 3, 10);
  });
  const auto start = std::chrono::steady_clock::now();
  front->AwaitChange(id, 5s);
  const auto waited = std::chrono::steady_clock::now() - start;
  // At least 350 ms means the other job's report at 200 ms did not end the wait; under 3 seconds
  // means it did not run out its 5 seconds. The lower bound is below 400 ms because the clock is
  // read after the thread has started.
  EXPECT_GE(waited, 350ms);
  EXPECT_LT(waited, 3s);
  EXPECT_EQ(front->Find(id)->frames, 3);
}

TEST_F(RedisJobQueueTest, QueuedJobsSurviveRedisKilledAndRestartedOnItsFolder) {
  auto queue = Queue("w1");
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Submitted(*queue));
  redis_->Kill();
  // An unreachable server must throw, so that it can't be mistaken for a job that doesn't exist.
  EXPECT_THROW(queue->Find(ids[0]), RedisUnreachable);
  redis_->Start();
  // The same queue and pool are used again, so they have to reconnect by themselves, and the jobs
  // must still come in their order of arrival.
  for (const auto& id : ids) {
    const auto job = queue->Claim();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->id, id);
  }
}

}  // namespace
}  // namespace facereel::service
