// The service's jobs on Redis with `facereel worker` processes: a real redis-server, real workers and
// real renders (two seconds of a small template), and the failures the queue must outlive: a worker
// killed mid-render, Redis killed with jobs queued, a worker paused until its job was taken over, an
// input the renderer cannot render, and a hundred consumers at once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "service/redis_job_queue.h"
#include "support/clips.h"
#include "support/e2e_run.h"
#include "support/fixtures.h"
#include "support/redis_server.h"
#include "support/serve_process.h"
#include "support/worker_process.h"

namespace facereel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::RedisServer;
using testing::ServeProcess;
using testing::WaitUntil;
using testing::WorkerProcess;

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::ScratchDir(std::string("worker_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    redis_ = std::make_unique<RedisServer>(dir_ / "redis");
    testing::ClipOptions clip;
    clip.frames = 60;
    fs::create_directories(dir_ / "templates");
    testing::MakeFaceClip(dir_ / "templates" / "clip.mp4", clip);
    pool_ = std::make_unique<service::RedisPool>(*service::ParseRedisUrl(redis_->Url()));
  }

  void StartServer() {
    server_ = std::make_unique<ServeProcess>(
        dir_ / "serve", std::vector<std::string>{"--queue", redis_->Url(), "--workers", "0", "--templates",
                                                 (dir_ / "templates").string()});
  }
  fs::path Store() const { return server_->DataDir(); }

  WorkerProcess& StartWorker(const std::string& name, std::vector<std::string> extra = {}, int jobs = 1) {
    std::vector<std::string> args = {
        "--queue", redis_->Url(),        "--store",     Store().string(),
        "--jobs",  std::to_string(jobs), "--templates", (dir_ / "templates").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    workers_.push_back(std::make_unique<WorkerProcess>(dir_ / "workers", name, std::move(args)));
    workers_.back()->WaitReady();
    return *workers_.back();
  }

  // POSTs a job of the test template with the demo photo, `seconds` long: its id, after a 201.
  std::string Post(int seconds = 2) {
    static const std::string photo = testing::e2e::ReadText(testing::FacePhoto("2009_004587.jpg"));
    httplib::MultipartFormDataItems items = {{"photo", photo, "photo.jpg", "image/jpeg"},
                                             {"template", "clip", "", ""},
                                             {"options", json{{"length", seconds}}.dump(), "", ""}};
    const auto res = server_->Client().Post("/api/jobs", items);
    EXPECT_TRUE(res);
    if (!res) return "";
    EXPECT_EQ(res->status, 201) << res->body;
    return json::parse(res->body).value("id", "");
  }
  json Status(const std::string& id) {
    const auto res = server_->Client().Get("/api/jobs/" + id);
    return res && res->status == 200 ? json::parse(res->body) : json{{"status", "unknown"}};
  }
  bool AllDone(const std::vector<std::string>& ids, std::chrono::seconds timeout) {
    return WaitUntil(
        [&] {
          return std::ranges::all_of(ids, [&](const auto& id) { return Status(id)["status"] == "done"; });
        },
        timeout, 200ms);
  }
  // The worker rendering the job, from its record ("NAME#attempt"): empty while nobody does.
  std::string Owner(const std::string& id) {
    const auto reply = pool_->Command({"HGET", service::JobRecordKey(id), "owner"});
    return reply.IsNil() ? "" : reply.text.substr(0, reply.text.find('#'));
  }
  long long DoneCount() {
    const auto reply = pool_->Command({"HGET", "facereel:counts", "done"});
    return reply.IsNil() ? 0 : reply.Integer();
  }
  std::vector<std::string> Results() const { return testing::e2e::FolderEntries(Store() / "results"); }

  void ExpectWholeResult(const std::string& id) {
    const auto facts = testing::e2e::Probe(Store() / "results" / (id + ".mp4"));
    EXPECT_TRUE(facts.video.present) << id;
    EXPECT_GT(facts.video.seconds, 0.5) << id;
  }

  fs::path dir_;
  std::unique_ptr<RedisServer> redis_;
  std::unique_ptr<service::RedisPool> pool_;
  std::unique_ptr<ServeProcess> server_;
  std::vector<std::unique_ptr<WorkerProcess>> workers_;
};

TEST_F(WorkerTest, ThreeWorkersRenderTwelveJobsEachWholeAndOnce) {
  StartServer();
  for (const char* name : {"w1", "w2", "w3"}) StartWorker(name);
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(Post());
  ASSERT_TRUE(AllDone(ids, 300s));
  for (const auto& id : ids) {
    EXPECT_EQ(Status(id)["attempts"], 1) << id;
    ExpectWholeResult(id);
  }
  EXPECT_EQ(Results().size(), 12u);
  EXPECT_EQ(DoneCount(), 12);
  EXPECT_TRUE(testing::e2e::FolderEntries(Store() / "work").empty());
  EXPECT_TRUE(testing::e2e::FolderEntries(Store() / "uploads").empty());
  for (auto& worker : workers_) worker->AskToStop();
  for (auto& worker : workers_) EXPECT_EQ(worker->Stop(), 0) << worker->Stderr();
}

// The waits below only guard against a hang: under the sanitizers on two loaded cores a render is many
// times slower, and how fast the jobs go is the benchmarks' to measure. What is checked in time is the
// queue's own: the job is taken over once its heartbeat has been silent for --claim-after (3 s), well
// before the default of 30 s, by a worker that has room for it beside the job it renders.
TEST_F(WorkerTest, AJobOfAWorkerKilledMidRenderIsDoneByAnotherWithinClaimAfterAndARender) {
  constexpr auto kHang = 600s;
  StartServer();
  StartWorker("w1", {"--claim-after", "3"});
  // The victim's job is long enough that the kill comes well before its render's end; the other waits
  // in the queue until the second worker starts, w1 having room for one job only.
  const std::string a = Post(12), b = Post(6);
  ASSERT_TRUE(WaitUntil([&] { return !Owner(a).empty(); }, kHang));
  ASSERT_EQ(Owner(a), "w1");
  StartWorker("w2", {"--claim-after", "3"}, 2);
  ASSERT_TRUE(WaitUntil([&] { return !Owner(b).empty() && Status(a)["frames"] > 0; }, kHang));
  ASSERT_EQ(Owner(b), "w2");
  ASSERT_EQ(Status(a)["status"], "running");
  for (auto& worker : workers_)
    if (worker->Name() == "w1") worker->Kill();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Owner(a) == "w2" || Status(a)["status"] == "done"; }, kHang));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  EXPECT_LT(seconds, 30) << "the job was taken over " << seconds << " s after its worker died";
  ASSERT_TRUE(AllDone({a, b}, kHang));
  EXPECT_EQ(Status(a)["attempts"], 2) << "rendered again after its worker died";
  EXPECT_EQ(Status(b)["attempts"], 1);
  ExpectWholeResult(a);
  EXPECT_EQ(Results().size(), 2u);
}

TEST_F(WorkerTest, EveryJobThatGotItsCreatedIsDoneAfterRedisIsKilledAndRestarted) {
  StartServer();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(Post());
  redis_->Kill();
  redis_->Start();  // the same folder and port: the append-only file holds every acknowledged write
  StartWorker("w1", {"--claim-after", "3"});
  ASSERT_TRUE(AllDone(ids, 180s));
  for (const auto& id : ids) ExpectWholeResult(id);
  // Killed again while the worker renders: the render goes on, its end is recorded once Redis is back.
  const std::string late = Post();
  ASSERT_TRUE(WaitUntil([&] { return Status(late)["status"] == "running"; }, 60s));
  redis_->Kill();
  std::this_thread::sleep_for(1500ms);
  redis_->Start();
  ASSERT_TRUE(AllDone({late}, 120s)) << workers_[0]->Stderr();
  ExpectWholeResult(late);
}

TEST_F(WorkerTest, AJobDeliveredTwiceLeavesOneResultAndOneDone) {
  StartServer();
  WorkerProcess& first = StartWorker("w1", {"--claim-after", "1.5"});
  const std::string id = Post();
  ASSERT_TRUE(WaitUntil([&] { return Owner(id) == "w1"; }, 60s));
  // Paused: no heartbeat, while its render child goes on and finishes.
  first.Pause();
  StartWorker("w2", {"--claim-after", "1.5"});
  ASSERT_TRUE(WaitUntil([&] { return Owner(id) == "w2"; }, 60s));
  std::this_thread::sleep_for(3s);
  first.Resume();
  ASSERT_TRUE(AllDone({id}, 120s));
  std::this_thread::sleep_for(1s);  // time for a late rename or finish from w1, if it made one
  const json done = Status(id);
  EXPECT_EQ(done["attempts"], 2);
  EXPECT_EQ(DoneCount(), 1);
  EXPECT_EQ(Results(), std::vector<std::string>{id + ".mp4"});
  ExpectWholeResult(id);
  EXPECT_TRUE(testing::e2e::FolderEntries(Store() / "work").empty());
}

TEST_F(WorkerTest, AnInputTheRendererCannotRenderFailsAfterMaxAttemptsWithItsMessage) {
  StartServer();
  const std::string bad = Post();
  const std::string good = Post();
  // The upload broke on the store after it was checked.
  std::ofstream(Store() / "uploads" / bad / "photo", std::ios::binary | std::ios::trunc) << "not a photo";
  StartWorker("w1", {"--max-attempts", "2"});
  ASSERT_TRUE(AllDone({good}, 120s));
  ASSERT_TRUE(WaitUntil([&] { return Status(bad)["status"] == "failed"; }, 60s));
  const json failed = Status(bad);
  EXPECT_EQ(failed["attempts"], 2);
  const std::string error = failed["error"];
  EXPECT_NE(error.find("photo"), std::string::npos) << error;
  const auto dead =
      service::ParseStreamEntries(pool_->Command({"XRANGE", service::kDeadLetterStream, "-", "+"}));
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_EQ(dead[0].Field("id"), bad);
  EXPECT_EQ(dead[0].Field("error"), error);
  EXPECT_FALSE(fs::exists(Store() / "results" / (bad + ".mp4")));
}

// Jobs submitted straight to the queue (as any serve would), with the stand-in render: no render's CPU.
class StandInWorkerTest : public WorkerTest {
 protected:
  std::vector<std::string> Args(const RedisServer& redis, double renderSeconds) const {
    return {"--queue",
            redis.Url(),
            "--store",
            (dir_ / "store").string(),
            "--jobs",
            "1",
            "--templates",
            (dir_ / "templates").string(),
            "--stand-in-render",
            std::to_string(renderSeconds)};
  }
  std::string Submit(service::JobQueue& queue) const {
    const std::string id = service::NewJobId();
    fs::create_directories(dir_ / "store" / "uploads" / id);
    EXPECT_EQ(queue.Submit(id, {"clip", json::object(), ""}, 100).outcome, service::SubmitOutcome::Created);
    return id;
  }
};

TEST_F(StandInWorkerTest, SigtermHandsTheRunningJobToAnotherWorkerAtOnce) {
  fs::create_directories(dir_ / "store");
  service::RedisJobQueue front(*pool_, {.consumer = "front"});
  WorkerProcess first(dir_ / "workers", "w1", Args(*redis_, 6));
  first.WaitReady();
  const std::string id = Submit(front);
  ASSERT_TRUE(WaitUntil([&] { return Owner(id) == "w1"; }, 30s));
  WorkerProcess second(dir_ / "workers", "w2", Args(*redis_, 0.5));
  second.WaitReady();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(first.Stop(), 0) << first.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the worker finished its job instead";
  // Taken at once (the claim-after time is 30 s), and the cut-short run not counted.
  ASSERT_TRUE(WaitUntil([&] { return front.Find(id)->status == service::JobStatus::Done; }, 10s));
  EXPECT_EQ(front.Find(id)->attempts, 1);
  EXPECT_NE(first.Stdout().find("go back to the queue"), std::string::npos);
}

TEST_F(StandInWorkerTest, AWorkerStartedBeforeRedisWaitsForItAndSaysSo) {
  fs::create_directories(dir_ / "store");
  const int port = testing::FreeLoopbackPort();
  std::vector<std::string> args = Args(*redis_, 0.2);
  args[1] = "redis://127.0.0.1:" + std::to_string(port);
  WorkerProcess worker(dir_ / "workers", "early", args);
  ASSERT_TRUE(
      WaitUntil([&] { return worker.Stderr().find("trying again in 1 s") != std::string::npos; }, 20s))
      << worker.Stderr();
  RedisServer redis(dir_ / "redis-late", "everysec", port);
  worker.WaitReady();
  service::RedisPool pool(*service::ParseRedisUrl(redis.Url()));
  service::RedisJobQueue front(pool, {.consumer = "front"});
  const std::string id = Submit(front);
  EXPECT_TRUE(WaitUntil([&] { return front.Find(id)->status == service::JobStatus::Done; }, 20s));
  EXPECT_NE(worker.Stderr().find("cannot reach Redis at redis://127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << worker.Stderr();
}

TEST_F(WorkerTest, AHundredConsumersLoseNoJobAndDoubleNone) {
  constexpr int kConsumers = 100, kJobs = 300;
  constexpr double kRenderSeconds = 0.5;
  // Every second's writes flushed, as most queues run: this test is about numbers, not restarts.
  redis_ = std::make_unique<RedisServer>(dir_ / "redis-everysec", "everysec");
  pool_ = std::make_unique<service::RedisPool>(*service::ParseRedisUrl(redis_->Url()));
  fs::create_directories(dir_ / "store");
  std::vector<std::unique_ptr<WorkerProcess>> workers;
  for (int i = 0; i < kConsumers; ++i)
    workers.push_back(std::make_unique<WorkerProcess>(
        dir_ / "workers", "c" + std::to_string(i),
        std::vector<std::string>{"--queue", redis_->Url(), "--store", (dir_ / "store").string(), "--jobs",
                                 "1", "--templates", (dir_ / "templates").string(), "--stand-in-render",
                                 std::to_string(kRenderSeconds)}));
  for (auto& worker : workers) worker->WaitReady();
  service::RedisJobQueue front(*pool_, {.consumer = "front"});
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> ids;
  for (int i = 0; i < kJobs; ++i) {
    ids.push_back(service::NewJobId());
    fs::create_directories(dir_ / "store" / "uploads" / ids.back());
    ASSERT_EQ(front.Submit(ids.back(), {"clip", json::object(), ""}, kJobs).outcome,
              service::SubmitOutcome::Created);
  }
  std::cout << "submitted in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
  ASSERT_TRUE(
      WaitUntil([&] { return front.Stats().jobsByStatus[service::JobStatus::Done] == kJobs; }, 120s, 20ms));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double held = 0;  // from claim to done, summed
  for (const auto& id : ids) {
    const auto job = front.Find(id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, service::JobStatus::Done);
    EXPECT_EQ(job->attempts, 1) << id;
    held += (job->finished - job->started) / 1000.0;
  }
  std::cout << "claim to done: " << held / kJobs * 1000 << " ms a job\n";
  EXPECT_EQ(testing::e2e::FolderEntries(dir_ / "store" / "results").size(), static_cast<size_t>(kJobs));
  const auto stats = front.Stats();
  EXPECT_EQ(stats.jobsByStatus.at(service::JobStatus::Queued), 0);
  EXPECT_EQ(stats.jobsByStatus.at(service::JobStatus::Running), 0);
  // What the queue adds to each job beyond its render, with every consumer busy.
  const double overhead = wall * kConsumers / kJobs - kRenderSeconds;
  std::cout << "queue overhead a job with " << kConsumers << " consumers: " << overhead * 1000 << " ms ("
            << kJobs << " jobs of " << kRenderSeconds << " s in " << wall << " s)\n";
  RecordProperty("overhead_ms_per_job", std::to_string(overhead * 1000));
  for (auto& worker : workers) worker->AskToStop();
  for (auto& worker : workers) EXPECT_EQ(worker->Stop(), 0) << worker->Name() << worker->Stderr();
}

}  // namespace
}  // namespace facereel
