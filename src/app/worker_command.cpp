/*
 * Runs a worker process from start to stop. The request is checked first, so a bad one fails at
 * once; then stop signals are blocked, the queue is connected with retries, and the render workers
 * are built on the queue, files and library. The main thread then waits for a stop signal, and
 * leaving the inner scope ends the workers. Store errors in this stretch become a failure exit
 * code.
 */
#include "app/worker_command.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "app/exit_code.h"
#include "app/media_inspection.h"
#include "app/serve_command.h"
#include "app/stand_in_render.h"
#include "app/stop_signals.h"
#include "bridge/asset_resolver.h"
#include "engine/core/usable_cores.h"
#include "service/job_files.h"
#include "service/redis_job_queue.h"
#include "service/render_workers.h"
#include "service/template_library.h"

namespace facereel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a claim waits in Redis for a job to arrive: short enough that a stop is noticed soon.
constexpr auto kClaimWait = 1000ms;
// The pause between connection attempts doubles up to this cap: 1, 2, 4, 8, 16, then 30 s.
constexpr auto kLongestPause = 30s;

int Fail(const std::string& message, int code) {
  std::cerr << "facereel: error: " << message << "\n";
  return code;
}

std::string HostAndPid() {
  // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
  // it.
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  return std::string(host[0] ? host : "worker") + "-" + std::to_string(getpid());
}

// Whether a stop signal came within `wait`.
bool StopSignalWithin(const sigset_t& stopSignals, std::chrono::milliseconds wait) {
  // Splits milliseconds into seconds and nanoseconds: 1500 ms gives 1 s and 500,000,000 ns.
  const timespec timeout{static_cast<time_t>(wait.count() / 1000),
                         static_cast<long>(wait.count() % 1000) * 1000000};
  // The call returns the signal's number, or -1 on timeout. The signals must already be blocked,
  // or their normal action would run instead.
  return sigtimedwait(&stopSignals, nullptr, &timeout) > 0;
}

// The queue, once Redis answers; nothing when a stop signal came first. Says so while it waits.
std::unique_ptr<service::RedisJobQueue> ConnectWhenReachable(service::RedisPool& pool,
                                                             const service::RedisQueueOptions& options,
                                                             const sigset_t& stopSignals) {
  std::chrono::milliseconds pause = 1s;
  for (;;) {
    // Unreachable Redis is the one error retried here; others pass up to the caller.
    try {
      return std::make_unique<service::RedisJobQueue>(pool, options);
    } catch (const service::RedisUnreachable& e) {
      std::cerr << "facereel worker: " << e.what() << "; trying again in "
                << std::chrono::duration_cast<std::chrono::seconds>(pause).count() << " s" << std::endl;
    }
    // The pause itself listens for a stop, so even a 30 s wait ends as soon as one arrives.
    if (StopSignalWithin(stopSignals, pause)) return nullptr;
    pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
  }
}

fs::path TemplatesFolder(const std::string& given) {
  if (!given.empty()) return given;
  const std::string demo = AssetResolver::Resolve("template.mp4");
  return demo.empty() ? fs::path() : fs::path(demo).parent_path();
}

}  // namespace

int RunWorker(const WorkerRequest& r) {
  const auto address = service::ParseRedisUrl(r.queue);
  if (!address) return Fail("--queue must be redis://HOST:PORT[/DB] (got '" + r.queue + "')", kExitUsage);
  if (r.storeDir.empty() || !fs::is_directory(r.storeDir))
    return Fail("--store must be the store folder every host mounts (got '" + r.storeDir + "')", kExitUsage);
  const fs::path templates = TemplatesFolder(r.templatesDir);
  if (!r.templatesDir.empty() && !fs::is_directory(templates))
    return Fail("the templates folder does not exist: " + r.templatesDir, kExitUsage);
  const int jobs = r.jobs > 0 ? r.jobs : DefaultServeWorkers(engine::UsableCores());
  const service::RedisQueueOptions options{
      .consumer = r.name.empty() ? HostAndPid() : r.name,
      .claimAfter = std::chrono::milliseconds(static_cast<long long>(r.claimAfter * 1000)),
      .maxAttempts = r.maxAttempts,
      .claimWait = kClaimWait};

  // Blocked before the workers exist, because threads inherit the mask of the thread that starts
  // them; a stop signal then stays pending for the waits below.
  const sigset_t stopSignals = BlockStopSignals();
  try {
    service::RedisPool pool(*address);
    const auto queue = ConnectWhenReachable(pool, options, stopSignals);
    if (!queue) return kExitOk;
    service::JobFiles files(r.storeDir);
    RenderMediaInspector inspector;
    service::TemplateLibrary library(templates, inspector);
    service::RenderWorkerSettings settings{.logName = "facereel worker"};
    // Zero counts as test mode with no pause; a negative value, the default, keeps the real
    // render.
    if (r.standInRender >= 0)
      settings.runner =
          StandInRender(std::chrono::milliseconds(static_cast<long long>(r.standInRender * 1000)));
    {
      // The scope destroys the workers before the final message and before the queue, files and
      // library they were given.
      service::RenderWorkers workers(*queue, files, library, fs::read_symlink("/proc/self/exe"), jobs,
                                     std::move(settings));
      std::cout << "facereel worker: " << options.consumer << " renders " << jobs << " job(s) at a time from "
                << address->Url() << ", store " << fs::absolute(files.DataDir()).string() << std::endl;
      int signal = 0;
      sigwait(&stopSignals, &signal);
      std::cout << "facereel worker: stopping; jobs still rendering go back to the queue" << std::endl;
    }
    std::cout << "facereel worker: stopped" << std::endl;
  } catch (const service::JobStoreError& e) {
    return Fail(e.what(), kExitFailure);
  } catch (const fs::filesystem_error& e) {
    return Fail("cannot use the store " + r.storeDir + ": " + e.code().message(), kExitFailure);
  }
  return kExitOk;
}

}  // namespace facereel
