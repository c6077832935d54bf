// What the Redis queue costs a job, against a real redis-server on loopback: a job's whole way through
// the queue (submit, claim, one progress report, done) by one client, with Redis flushing its
// append-only file every second or at every write; beside it one bare round trip (PING).
#include <benchmark/benchmark.h>

#include "service/redis_job_queue.h"
#include "support/fixtures.h"
#include "support/redis_server.h"

namespace facereel {
namespace {

void JobThroughTheQueue(benchmark::State& state, const char* appendfsync) {
  testing::RedisServer redis(testing::ScratchDir(std::string("bench_redis_") + appendfsync), appendfsync);
  service::RedisPool pool(*service::ParseRedisUrl(redis.Url()));
  service::RedisJobQueue queue(pool, {.consumer = "bench"});
  const service::JobRequest request{"demo", {{"length", 2}}, ""};
  for (auto _ : state) {
    queue.Submit(service::NewJobId(), request, 1000);
    const auto job = queue.Claim();
    queue.ReportProgress(job->id, 1, 2);
    queue.Finish(job->id, service::JobStatus::Done, "");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(JobThroughTheQueue, everysec, "everysec")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(JobThroughTheQueue, always, "always")->Unit(benchmark::kMillisecond)->UseRealTime();

long long UsedMemory(service::RedisPool& pool) {
  const std::string info = pool.Command({"INFO", "memory"}).Text();
  const auto at = info.find("used_memory:");
  return std::stoll(info.substr(at + std::string_view("used_memory:").size()));
}

// Redis memory a job takes while it waits (its record and stream entry) and once it ended (its record,
// kept until it expires), over 10 000 jobs with the API's usual options.
void MemoryPerJob(benchmark::State& state) {
  constexpr int kJobs = 10000;
  testing::RedisServer redis(testing::ScratchDir("bench_redis_memory"), "everysec");
  service::RedisPool pool(*service::ParseRedisUrl(redis.Url()));
  service::RedisJobQueue queue(pool, {.consumer = "bench"});
  const service::JobRequest request{"template", {{"length", 6}, {"look", "natural"}}, ""};
  for (auto _ : state) {
    pool.Command({"FLUSHALL"});
    service::RedisJobQueue fresh(pool, {.consumer = "bench"});
    const long long before = UsedMemory(pool);
    for (int i = 0; i < kJobs; ++i) fresh.Submit(service::NewJobId(), request, kJobs);
    const long long queued = UsedMemory(pool);
    while (const auto job = fresh.Claim()) fresh.Finish(job->id, service::JobStatus::Done, "");
    const long long ended = UsedMemory(pool);
    state.counters["queued_bytes_a_job"] = static_cast<double>(queued - before) / kJobs;
    state.counters["ended_bytes_a_job"] = static_cast<double>(ended - before) / kJobs;
  }
}
BENCHMARK(MemoryPerJob)->Unit(benchmark::kSecond)->Iterations(1);

void RoundTrip(benchmark::State& state) {
  testing::RedisServer redis(testing::ScratchDir("bench_redis_ping"), "everysec");
  service::RedisPool pool(*service::ParseRedisUrl(redis.Url()));
  for (auto _ : state) pool.Command({"PING"});
}
BENCHMARK(RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace facereel

BENCHMARK_MAIN();
