#include "app/serve_command.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/exit_code.h"
#include "app/media_inspection.h"
#include "app/stop_signals.h"
#include "bridge/asset_resolver.h"
#include "engine/core/usable_cores.h"
#include "service/bearer_token.h"
#include "service/job_files.h"
#include "service/leftovers.h"
#include "service/redis_job_queue.h"
#include "service/render_workers.h"
#include "service/service_server.h"
#include "service/sqlite_job_queue.h"
#include "service/template_library.h"

namespace facereel {

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message, int code) {
  std::cerr << "facereel: error: " << message << "\n";
  return code;
}

// The page's folder: "web" in the first asset folder that has it (the install's share folder, or the
// source tree's assets).
fs::path PageDir() {
  for (const fs::path& folder : AssetResolver::SearchFolders())
    if (fs::is_regular_file(folder / "web" / "index.html")) return folder / "web";
  return {};
}

fs::path DemoTemplates() {
  const std::string demo = AssetResolver::Resolve("template.mp4");
  return demo.empty() ? fs::path() : fs::path(demo).parent_path();
}

bool SplitListen(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data() + colon + 1, end, port);
  return parsed.ec == std::errc() && parsed.ptr == end && port >= 0 && port <= 65535;
}

std::string ConsumerName() {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  return std::string("serve-") + (host[0] ? host : "host") + "-" + std::to_string(getpid());
}

// The job store: SQLite in the data folder, or the Redis queue named.
std::unique_ptr<service::JobQueue> OpenQueue(const ServeRequest& r, const service::JobFiles& files,
                                             std::unique_ptr<service::RedisPool>& pool) {
  if (r.queue.empty()) {
    auto queue = std::make_unique<service::SqliteJobQueue>(files.DataDir() / "jobs.sqlite3");
    if (const long long again = queue->RequeueInterrupted())
      std::cerr << "facereel serve: " << again << " interrupted job(s) queued again\n";
    // Only on a store of its own: a shared one's folders may belong to renders and posts elsewhere.
    service::RemoveLeftovers(*queue, files);
    return queue;
  }
  pool = std::make_unique<service::RedisPool>(*service::ParseRedisUrl(r.queue));
  return std::make_unique<service::RedisJobQueue>(
      *pool,
      service::RedisQueueOptions{.consumer = ConsumerName(), .claimWait = std::chrono::milliseconds(1000)});
}

}  // namespace

int DefaultServeWorkers(int cores) {
  // A demo render alone keeps about 1.25 cores busy (its frame loop waits on the encoder and on work
  // done ahead), so one worker a core keeps every core busy; bench/serve-throughput.sh found no more
  // jobs a minute beyond that, only more memory and longer waits for each job.
  return std::max(1, cores);
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

unsigned long long ParseByteSize(const std::string& text) {
  unsigned long long number = 0;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, number);
  if (parsed.ec != std::errc() || number == 0) return 0;
  const std::string unit(parsed.ptr, end);
  if (unit.empty()) return number;
  if (unit == "K" || unit == "KB") return number << 10;
  if (unit == "M" || unit == "MB") return number << 20;
  if (unit == "G" || unit == "GB") return number << 30;
  return 0;
}

int RunServe(const ServeRequest& r) {
  service::ServiceConfig config;
  if (!SplitListen(r.listen, config.host, config.port))
    return Fail("--listen must be HOST:PORT, e.g. 127.0.0.1:8080 (got '" + r.listen + "')", kExitUsage);
  if (!r.tokenFile.empty()) {
    std::string problem;
    auto token = service::ReadTokenFile(r.tokenFile, problem);
    if (!token) return Fail(problem, kExitUsage);
    config.token = *token;
  } else if (!IsLoopbackHost(config.host)) {
    return Fail("listening on " + config.host + " reaches other machines: give --token-file with a secret",
                kExitUsage);
  }
  config.maxUpload = ParseByteSize(r.maxUpload);
  if (config.maxUpload == 0)
    return Fail("--max-upload must be a size such as 200M (got '" + r.maxUpload + "')", kExitUsage);
  if (r.maxQueued < 1) return Fail("--max-queued must be at least 1", kExitUsage);
  config.maxQueued = r.maxQueued;
  if (!r.queue.empty() && !service::ParseRedisUrl(r.queue))
    return Fail("--queue must be redis://HOST:PORT[/DB] (got '" + r.queue + "')", kExitUsage);
  if (r.workers == 0 && r.queue.empty())
    return Fail("--workers 0 renders nothing: give --queue, for workers elsewhere to render", kExitUsage);
  config.workers = r.workers >= 0 ? r.workers : DefaultServeWorkers(engine::UsableCores());
  config.pageDir = PageDir();
  const fs::path templates = r.templatesDir.empty() ? DemoTemplates() : fs::path(r.templatesDir);
  if (!r.templatesDir.empty() && !fs::is_directory(templates))
    return Fail("the templates folder does not exist: " + r.templatesDir, kExitUsage);

  const sigset_t stopSignals = BlockStopSignals();
  try {
    service::JobFiles files(r.dataDir);
    std::unique_ptr<service::RedisPool> pool;
    const std::unique_ptr<service::JobQueue> queuePtr = OpenQueue(r, files, pool);
    service::JobQueue& queue = *queuePtr;
    RenderMediaInspector inspector;
    service::TemplateLibrary library(templates, inspector);
    // Renders run this very program, even once its file has been replaced by an upgrade.
    service::RenderWorkers workers(queue, files, library, "/proc/self/exe", config.workers);
    service::ServiceServer server(config, queue, files, library, inspector, [&workers] { workers.Wake(); });
    const int port = server.Bind();
    if (port == 0) return Fail("cannot listen on " + r.listen, kExitFailure);
    std::jthread watcher([&server, stopSignals] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      server.Stop();
    });
    std::cout << "facereel serve: listening on http://"
              << (config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host) << ":"
              << port << "/ with " << config.workers << " worker(s), " << library.List().size()
              << " template(s), data in " << fs::absolute(files.DataDir()).string() << std::endl;
    // When the server stops for another reason than a signal, or throws, the watcher still waits for
    // one; it is sent here so that the watcher's thread can be joined. The stop signals are blocked in
    // every thread and taken only by sigwait, so this one ends nothing but the wait.
    struct WakeWatcher {
      std::jthread& thread;
      ~WakeWatcher() {
        // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread)
        pthread_kill(thread.native_handle(), SIGTERM);
      }
    } wake{watcher};
    server.Run();
  } catch (const service::JobStoreError& e) {
    return Fail(e.what(), kExitFailure);
  } catch (const fs::filesystem_error& e) {
    return Fail("cannot use the data folder " + r.dataDir + ": " + e.code().message(), kExitFailure);
  }
  return kExitOk;
}

}  // namespace facereel
