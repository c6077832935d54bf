/*
 * Turns HTTP requests into calls on the job queue, the file store, the template library and the
 * media inspector, and sends back JSON, pictures, video bytes or event streams. The constructor
 * ends with Route, which ties the paths to Handlers methods through a wrapper that answers a
 * JobStoreError with 503, behind one check of the bearer token. A submission is checked and its
 * uploads are stored before the queue decides on it; later calls look the job up again by its id.
 * Bind has to succeed before Run, and Stop both raises stopping_, which the event streams look at,
 * and stops httplib.
 */
#include "service/service_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "service/api_error.h"
#include "service/bearer_token.h"
#include "service/job_submission.h"
#include "service/render_options.h"

namespace facereel::service {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every event stream holds a thread while it lasts, so the pool is larger than any worker count.
constexpr size_t kHttpThreads = 64;
// The wait handed to AwaitChange between two looks at a job. A stream sees stopping_ only between
// waits, so a longer value also makes Stop slower.
constexpr auto kEventPoll = std::chrono::milliseconds(200);
// A stream that has written nothing for longer than this sends a comment, so an idle connection
// still carries some bytes.
constexpr auto kEventHeartbeat = std::chrono::seconds(15);
// Caps the buffer of one provider call in Result, so a download needs at most 256 KiB here however
// long the video is.
constexpr size_t kResultChunk = 256 * 1024;
// JobOf reads the id as matches[1], and Route appends "/result" and "/events" to this pattern. A
// capture group added in front of this one would shift the id.
constexpr const char* kJobPath = R"(/api/jobs/([a-z0-9]+))";

void Send(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& res, const ApiError& error) {
  Send(res, error.status, error.ToJson());
}

// Shared by ids that are malformed and ids the store does not hold, so a client sees no difference
// between them.
ApiError NoSuchJob() {
  return {404, "not_found", "no job has this id", ""};
}

// The job as the API shows it, with its render rate and time left while it runs.
json Describe(const Job& job) {
  // Both keys are set to null first, so a client finds them in the answer whatever the job's
  // status.
  json shown = ToJson(job);
  shown["fps"] = nullptr;
  shown["secondsLeft"] = nullptr;
  // With frames above 0 the rate below is above 0 too, so the division for secondsLeft cannot be
  // by zero.
  if (job.status == JobStatus::Running && job.frames > 0 && job.started > 0) {
    const double seconds = static_cast<double>(NowMillis() - job.started) / 1000.0;
    // A job started in this very millisecond, or a clock set back since, gives no positive time;
    // both fields then stay null.
    if (seconds > 0) {
      // 300 frames after 12000 ms give 25 fps; with 900 frames in total, the 600 left take 600 /
      // 25 = 24 seconds.
      const double fps = static_cast<double>(job.frames) / seconds;
      shown["fps"] = fps;
      if (job.totalFrames > 0) shown["secondsLeft"] = static_cast<double>(job.totalFrames - job.frames) / fps;
    }
  }
  return shown;
}

// A missing field gives a default FormPart, while a field sent without content still counts as
// present. That is why PhotoFaces tests both present and content.
FormPart Part(const httplib::Request& req, const std::string& name) {
  if (!req.has_file(name)) return {};
  const auto value = req.get_file_value(name);
  return {value.content, value.filename, true};
}

std::string MetricsText(const QueueStats& stats, int workers) {
  std::ostringstream text;
  text << "# HELP facereel_jobs Jobs in the store by status.\n# TYPE facereel_jobs gauge\n";
  for (const auto& [status, count] : stats.jobsByStatus)
    text << "facereel_jobs{status=\"" << StatusName(status) << "\"} " << count << "\n";
  text << "# HELP facereel_render_seconds_total Seconds spent rendering jobs that are done.\n"
       << "# TYPE facereel_render_seconds_total counter\n"
       << "facereel_render_seconds_total " << stats.renderSeconds << "\n";
  // at() throws when the map has no entry for Queued, so Stats must fill in that status even when
  // no job has it.
  text << "# HELP facereel_queue_length Jobs waiting for a worker.\n# TYPE facereel_queue_length gauge\n"
       << "facereel_queue_length " << stats.jobsByStatus.at(JobStatus::Queued) << "\n";
  text << "# HELP facereel_workers Render workers of this process.\n# TYPE facereel_workers gauge\n"
       << "facereel_workers " << workers << "\n";
  return text.str();
}

// Covers the API and the metrics; the page's files and /healthz are answered without a token. A
// new route outside these paths is open to everyone unless it is added here.
bool NeedsToken(const std::string& path) {
  return path.starts_with("/api/") || path == "/metrics";
}

}  // namespace

// One instance serves all requests, from many threads at once, so it holds nothing but the server
// reference. State of one request belongs in locals or in the content provider.
struct ServiceServer::Handlers {
  ServiceServer& s;

  // A repeated submission with a known idempotency key gets the earlier job with 200 in place of
  // 201, so a client can retry without causing a second render.
  void Submit(const httplib::Request& req, httplib::Response& res) {
    JobForm form{Part(req, "photo"), Part(req, "template"), Part(req, "options"),
                 req.get_header_value("Idempotency-Key")};
    // An absent header is fine and leaves the key empty, but a header that was sent is checked
    // whatever its value.
    if (req.has_header("Idempotency-Key"))
      if (auto bad = CheckIdempotencyKey(form.idempotencyKey)) return SendError(res, *bad);
    if (!req.is_multipart_form_data())
      return SendError(res, {415, "unsupported_media", "the request must be multipart/form-data", ""});
    const std::string id = NewJobId();
    auto prepared = PrepareJob(id, form, s.files_, s.library_, s.inspector_);
    if (auto* error = std::get_if<ApiError>(&prepared)) return SendError(res, *error);
    const SubmitResult result = s.queue_.Submit(id, std::get<JobRequest>(prepared), s.config_.maxQueued);
    // The uploads were stored under the new id before the queue decided. On Existing or Full no
    // job carries that id, so nothing else would remove them; an existing job keeps its own files,
    // which lie under its own id.
    if (result.outcome != SubmitOutcome::Created) s.files_.DropUploads(id);
    if (result.outcome == SubmitOutcome::Full) {
      res.set_header("Retry-After", "30");
      return SendError(
          res,
          {429, "queue_full",
           "the queue holds " + std::to_string(s.config_.maxQueued) + " jobs already; try again later", ""});
    }
    // Runs only once the job is in the store, so a worker woken by it can find the job. An
    // existing job needs no second call.
    if (result.outcome == SubmitOutcome::Created) s.onSubmit_();
    // Full has returned above, and the outcomes left, Created and Existing, come with a job.
    res.set_header("Location", "/api/jobs/" + result.job->id);
    Send(res, result.outcome == SubmitOutcome::Created ? 201 : 200, Describe(*result.job));
  }

  std::optional<Job> JobOf(const httplib::Request& req) {
    const std::string id = req.matches[1];
    // An id of the wrong form is turned away before the store is asked.
    if (!IsWellFormedJobId(id)) return std::nullopt;
    return s.queue_.Find(id);
  }

  void Status(const httplib::Request& req, httplib::Response& res) {
    const auto job = JobOf(req);
    if (!job) return SendError(res, NoSuchJob());
    Send(res, 200, Describe(*job));
  }

  void Cancel(const httplib::Request& req, httplib::Response& res) {
    const auto before = JobOf(req);
    if (!before) return SendError(res, NoSuchJob());
    if (IsFinal(before->status))
      return SendError(
          res,
          {409, "already_final",
           "the job is " + std::string(StatusName(before->status)) + " already and cannot be cancelled", ""});
    const auto after = s.queue_.Cancel(before->id);
    // A queued job has no worker to tidy up after it; a running one's worker removes its files.
    if (before->status == JobStatus::Queued) s.files_.DropUploads(before->id);
    Send(res, 200, Describe(*after));
  }

  void Result(const httplib::Request& req, httplib::Response& res) {
    const auto job = JobOf(req);
    if (!job) return SendError(res, NoSuchJob());
    if (job->status != JobStatus::Done)
      return SendError(
          res,
          {409, "not_done", "the job is " + std::string(StatusName(job->status)) + ", it has no result", ""});
    const fs::path file = s.files_.Result(job->id);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    // The file is measured and opened before any header goes out, so a result that has been
    // removed gives a proper 410 and not a 200 that breaks off.
    if (ec || !*in) return SendError(res, {410, "gone", "the job's result is no longer kept", ""});
    // Only the presence of the parameter counts: ?download=0 asks for an attachment too.
    if (req.has_param("download"))
      res.set_header("Content-Disposition", "attachment; filename=\"facereel-" + job->id + ".mp4\"");
    res.set_header("Accept-Ranges", "bytes");
    // httplib calls this after the handler has returned, again and again until the range is sent;
    // the shared pointer keeps the file open that long. A range of 600 KiB goes out as 256, 256
    // and 88 KiB.
    res.set_content_provider(size, "video/mp4", [in](size_t offset, size_t length, httplib::DataSink& sink) {
      std::vector<char> buffer(std::min(length, kResultChunk));
      // A range request may begin anywhere in the file, so the position comes from the offset
      // given and not from the last read.
      in->seekg(static_cast<std::streamoff>(offset));
      in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto got = in->gcount();
      // Reading nothing means the file has become shorter than the size announced; false breaks
      // the transfer off.
      if (got <= 0) return false;
      return sink.write(buffer.data(), static_cast<size_t>(got));
    });
  }

  // The handler only sets up the stream. Each provider call is then one round: look the job up,
  // write if there is news, wait; httplib starts the next round while the provider returns true
  // and the sink is not done.
  void Events(const httplib::Request& req, httplib::Response& res) {
    const auto job = JobOf(req);
    if (!job) return SendError(res, NoSuchJob());
    res.set_header("Cache-Control", "no-cache");
    // Asks a proxy that knows this header to pass events on at once and not to collect them.
    res.set_header("X-Accel-Buffering", "no");
    // What one round leaves for the next. It is shared because the provider is copied into a
    // std::function. An empty last makes the first round send the job's present state.
    struct Stream {
      std::string last;
      std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    auto stream = std::make_shared<Stream>();
    ServiceServer* server = &s;
    const std::string id = job->id;
    res.set_chunked_content_provider(
        "text/event-stream", [server, id, stream](size_t, httplib::DataSink& sink) {
          // False ends the connection, which is how Stop gets rid of streams whose job is still
          // going.
          if (server->stopping_) return false;
          std::optional<Job> now;
          // This runs after the handler has returned, outside the catch in Route's wrapper, so a
          // store error has to be caught here. It then ends the stream just as a vanished job
          // does.
          try {
            now = server->queue_.Find(id);
          } catch (const JobStoreError&) {
          }
          if (!now) return false;
          const std::string data = Describe(*now).dump();
          const bool final = IsFinal(now->status);
          // A running job's fps moves with the clock, so its text differs in most rounds even
          // without new frames; heartbeats mainly serve jobs that wait. A stream opened on a
          // finished job sends "end" in its first round.
          if (data != stream->last || final) {
            const std::string event =
                std::string("event: ") + (final ? "end" : "progress") + "\ndata: " + data + "\n\n";
            if (!sink.write(event.data(), event.size())) return false;
            stream->last = data;
            stream->lastWrite = std::chrono::steady_clock::now();
            if (final) {
              // Closes the chunked body properly, so the client sees a complete response;
              // returning false would look like a broken connection.
              sink.done();
              return true;
            }
          } else if (std::chrono::steady_clock::now() - stream->lastWrite > kEventHeartbeat) {
            // A line that begins with a colon is a comment in the event stream format, which
            // clients skip. Writing it also shows whether the client is still there.
            constexpr std::string_view beat = ": still here\n\n";
            if (!sink.write(beat.data(), beat.size())) return false;
            stream->lastWrite = std::chrono::steady_clock::now();
          }
          // Without this wait the rounds would follow each other without pause and keep asking the
          // store.
          server->queue_.AwaitChange(id, kEventPoll);
          return true;
        });
  }

  void Templates(const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (const auto& t : s.library_.List())
      list.push_back({{"id", t.id},
                      {"seconds", t.facts.seconds},
                      {"width", t.facts.width},
                      {"height", t.facts.height},
                      {"fps", t.facts.fps},
                      {"poster", "/api/templates/" + t.id + "/poster"}});
    Send(res, 200, {{"templates", list}});
  }

  void Poster(const httplib::Request& req, httplib::Response& res) {
    const std::string png = s.library_.Poster(req.matches[1]);
    if (png.empty()) return SendError(res, {404, "not_found", "no template in the library has this id", ""});
    res.set_header("Cache-Control", "max-age=3600");
    res.set_content(png, "image/png");
  }

  // Stores the photo just long enough to inspect it; the queue never hears of this id.
  void PhotoFaces(const httplib::Request& req, httplib::Response& res) {
    const FormPart photo = Part(req, "photo");
    if (!photo.present || photo.content.empty())
      return SendError(res, {400, "missing_field", "photo: a photo file is required", "photo"});
    const std::string id = NewJobId();  // a scratch name for the check only
    if (auto problem = s.files_.SaveUpload(id, "photo", photo.content))
      return SendError(res, {problem->problem == StoreProblem::Full ? 507 : 500, "storage_full",
                             "the photo could not be stored: " + problem->message, "photo"});
    // ?wanted=N searches on for smaller faces until N are found, as a render with photoFace N does.
    int wanted = 1;
    // Text that is no number reads as 0 and is raised to 1; "50" is lowered to 20.
    if (req.has_param("wanted")) wanted = std::clamp(std::atoi(req.get_param_value("wanted").c_str()), 1, 20);
    const PhotoReport report = s.inspector_.InspectPhoto(s.files_.Upload(id, "photo"), wanted);
    // Comes before the report is judged, so an unreadable photo is removed as well.
    s.files_.DropUploads(id);
    if (!report.decodes)
      return SendError(res, {415, "unsupported_media", "photo: not a picture this service reads", "photo"});
    json faces = json::array();
    for (const auto& f : report.faces)
      faces.push_back({{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}});
    Send(res, 200, {{"width", report.width}, {"height", report.height}, {"faces", faces}});
  }
};

ServiceServer::ServiceServer(ServiceConfig config, JobQueue& queue, const JobFiles& files,
                             TemplateLibrary& library, MediaInspector& inspector,
                             std::function<void()> onSubmit)
    : config_(std::move(config)),
      queue_(queue),
      files_(files),
      library_(library),
      inspector_(inspector),
      onSubmit_(std::move(onSubmit)),
      http_(std::make_unique<httplib::Server>()) {
  // httplib takes ownership of the queue it is handed.
  http_->new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  http_->set_payload_max_length(config_.maxUpload);
  // Limits each wait for more bytes, so a client that stalls in the middle of an upload gives its
  // thread back.
  http_->set_read_timeout(std::chrono::seconds(30));
  Route();
}

// Stop does not join the thread that is in Run. The owner must do so before destroying the server,
// since the handlers use its members.
ServiceServer::~ServiceServer() {
  Stop();
}

void ServiceServer::Route() {
  auto handlers = std::make_shared<Handlers>(Handlers{*this});
  // Makes a route function of a Handlers method. Each such function holds the shared Handlers,
  // which so lives as long as the routes. The catch covers the handler's own run, not a content
  // provider that httplib calls later.
  auto bind = [handlers](void (Handlers::*method)(const httplib::Request&, httplib::Response&)) {
    return [handlers, method](const httplib::Request& req, httplib::Response& res) {
      try {
        ((*handlers).*method)(req, res);
      } catch (const JobStoreError& e) {
        SendError(res, {503, "store_unavailable", e.what(), ""});
      }
    };
  };
  // Runs before httplib looks for a file or a route. Unhandled lets the request go on; Handled
  // sends the response as it stands.
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (config_.token.empty() || !NeedsToken(req.path)) return httplib::Server::HandlerResponse::Unhandled;
    if (BearerMatches(req.get_header_value("Authorization"), config_.token))
      return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("WWW-Authenticate", "Bearer");
    SendError(res, {401, "unauthorized", "this call needs the header Authorization: Bearer <token>",
                    "Authorization"});
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->Post("/api/jobs", bind(&Handlers::Submit));
  // A pattern has to match the whole path and the id takes no slash, so /api/jobs/ab12/result does
  // not end up here although this route comes first.
  http_->Get(kJobPath, bind(&Handlers::Status));
  http_->Delete(kJobPath, bind(&Handlers::Cancel));
  http_->Get(std::string(kJobPath) + "/result", bind(&Handlers::Result));
  http_->Get(std::string(kJobPath) + "/events", bind(&Handlers::Events));
  http_->Get("/api/templates", bind(&Handlers::Templates));
  http_->Get(R"(/api/templates/([A-Za-z0-9._-]+)/poster)", bind(&Handlers::Poster));
  http_->Post("/api/photo-faces", bind(&Handlers::PhotoFaces));
  http_->Get("/api/options", [](const httplib::Request&, httplib::Response& res) {
    Send(res, 200, {{"options", DescribeRenderOptions()}});
  });
  // Leaves the store alone, so it tells only that the process answers requests.
  http_->Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    Send(res, 200, {{"status", "ok"}});
  });
  // Not a Handlers method, so it does not pass through bind and needs its own catch.
  http_->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    try {
      res.set_content(MetricsText(queue_.Stats(), config_.workers), "text/plain; version=0.0.4");
    } catch (const JobStoreError& e) {
      SendError(res, {503, "store_unavailable", e.what(), ""});
    }
  });
  // httplib looks for a mounted file before it tries the GET routes, so a page file with the path
  // of an API call would hide that call.
  if (!config_.pageDir.empty()) {
    http_->set_mount_point("/", config_.pageDir.string());
    http_->set_file_extension_and_mimetype_mapping("js", "text/javascript");
  }
  // Errors httplib answers by itself (no route, a body over the limit) get the API's shape too.
  http_->set_error_handler([this](const httplib::Request&, httplib::Response& res) {
    // httplib comes here for every error status, including those the handlers set themselves; a
    // body already written is kept.
    if (!res.body.empty()) return;
    if (res.status == 413)
      SendError(res, {413, "too_large",
                      "the request is larger than the upload limit of " + std::to_string(config_.maxUpload) +
                          " bytes",
                      ""});
    else if (res.status == 404)
      SendError(res, {404, "not_found", "no such path", ""});
    else
      SendError(res, {res.status, "http_error", "the request could not be served", ""});
  });
}

int ServiceServer::Bind() {
  // cpp-httplib listens with a backlog of 5, fixed when the library was built: twenty clients
  // connecting at once on a loaded machine had connections dropped after the handshake's retries.
  // The listening socket is the one its socket options are set on; listening again widens the queue.
  int listening = -1;
  // Setting a callback replaces the default one, so the default options are applied by hand first.
  http_->set_socket_options([&listening](socket_t socket) {
    httplib::default_socket_options(socket);
    if (listening < 0) listening = socket;
  });
  const int port = config_.port == 0 ? http_->bind_to_any_port(config_.host)
                                     : (http_->bind_to_port(config_.host, config_.port) ? config_.port : 0);
  // The callback above refers to a local variable, so it must be replaced before this method
  // returns.
  http_->set_socket_options(httplib::default_socket_options);
  if (port > 0 && listening >= 0) ::listen(listening, SOMAXCONN);
  return port;
}

void ServiceServer::Run() {
  http_->listen_after_bind();
}

// The flag goes up first: Run returns only when the pool's threads have finished, and an open
// event stream holds one until it sees the flag.
void ServiceServer::Stop() {
  stopping_ = true;
  http_->stop();
}

}  // namespace facereel::service
