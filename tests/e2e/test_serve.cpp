// `facereel serve` end to end: a real server on a loopback port, driven over HTTP as a client would,
// started and stopped by process id. Renders are two seconds of small clips, to keep the CPU time low.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "engine/media/image_file.h"
#include "support/clips.h"
#include "support/e2e_run.h"
#include "support/fixtures.h"
#include "support/serve_process.h"

namespace facereel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string FileBytes(const fs::path& file) {
  return e2e::ReadText(file);
}

// Another person than the library clip shows.
fs::path Photo() {
  return FacePhoto("2009_004587.jpg");
}

// A library folder with one two-second face clip, "face", made once per test process.
const fs::path& Library() {
  static const fs::path dir = [] {
    fs::path d = ScratchDir("serve-library");
    ClipOptions options;
    options.frames = 60;
    MakeFaceClip(d / "face.mp4", options);
    return d;
  }();
  return dir;
}

struct Form {
  std::string photo = FileBytes(Photo());
  std::string photoName = "me.jpg";
  std::string templateValue = "face";  // a library id, or a file's bytes when templateName is set
  std::string templateName;
  std::string options = R"({"length": 2})";
  bool withPhoto = true, withTemplate = true;

  httplib::MultipartFormDataItems Items() const {
    httplib::MultipartFormDataItems items;
    if (withPhoto) items.push_back({"photo", photo, photoName, "image/jpeg"});
    if (withTemplate)
      items.push_back({"template", templateValue, templateName, templateName.empty() ? "" : "video/mp4"});
    if (!options.empty()) items.push_back({"options", options, "", ""});
    return items;
  }
};

json Body(const httplib::Result& result) {
  if (!result) return json();
  return json::parse(result->body, nullptr, false);
}

std::string Submit(httplib::Client& client, const Form& form = {}) {
  auto result = client.Post("/api/jobs", form.Items());
  EXPECT_TRUE(result) << httplib::to_string(result.error());
  if (!result) return "";
  EXPECT_EQ(result->status, 201) << result->body;
  return Body(result).value("id", "");
}

json Status(httplib::Client& client, const std::string& id) {
  return Body(client.Get("/api/jobs/" + id));
}

bool IsFinalStatus(const json& job) {
  const std::string s = job.value("status", "");
  return s == "done" || s == "failed" || s == "cancelled";
}

json WaitForEnd(httplib::Client& client, const std::string& id, std::chrono::seconds timeout = 120s) {
  json job;
  WaitUntil([&] { return IsFinalStatus(job = Status(client, id)); }, timeout, 100ms);
  return job;
}

std::vector<cv::Mat> DecodeFrames(const fs::path& file) {
  cv::VideoCapture capture(file.string());
  std::vector<cv::Mat> frames;
  for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
  return frames;
}

class ServeTest : public ::testing::Test {
 protected:
  fs::path Dir(const std::string& name) { return ScratchDir("serve-test-" + name); }
  static std::vector<std::string> Args(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--templates", Library().string(), "--workers", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

// Post, follow the events to the end, fetch the result whole and by ranges, and see the face changed.
TEST_F(ServeTest, RendersAJobFollowedByItsEventsToAResultWithAnotherFace) {
  ServeProcess server(Dir("render"), Args());
  auto client = server.Client();
  const std::string id = Submit(client);
  ASSERT_FALSE(id.empty());

  std::vector<json> events;
  std::string buffer;
  auto stream = client.Get("/api/jobs/" + id + "/events", [&](const char* data, size_t size) {
    buffer.append(data, size);
    for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
      const std::string event = buffer.substr(0, end);
      const size_t data_at = event.find("data: ");
      if (data_at != std::string::npos) events.push_back(json::parse(event.substr(data_at + 6)));
    }
    return true;
  });
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->get_header_value("Content-Type"), "text/event-stream");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["status"], "done") << events.back().dump();
  EXPECT_EQ(events.back()["progress"], 1.0);
  bool sawRunning = false;
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_GE(events[i]["progress"].get<double>(), events[i - 1]["progress"].get<double>());
    sawRunning |= events[i]["status"] == "running" && events[i]["frames"].get<int>() > 0;
  }
  EXPECT_TRUE(sawRunning) << "no event showed the render under way";

  auto result = client.Get("/api/jobs/" + id + "/result");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "video/mp4");
  const fs::path video = server.DataDir().parent_path() / "result.mp4";
  std::ofstream(video, std::ios::binary) << result->body;
  const auto facts = e2e::Probe(video);
  EXPECT_TRUE(facts.video.present);
  EXPECT_GT(facts.video.seconds, 0.5);

  // Byte ranges, as a browser's player asks for them when it seeks.
  auto part = client.Get("/api/jobs/" + id + "/result", {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, result->body.substr(100, 100));
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-199/" + std::to_string(result->body.size()));

  // The service renders what the command line renders for the same inputs, and that is another face:
  // the same render with the clip's own person's photo differs in the face, not around it.
  const fs::path dir = server.DataDir().parent_path();
  const auto render = [&](const fs::path& photo, const std::string& name) {
    const auto run = e2e::RunFacereel({"render", "--video", (Library() / "face.mp4").string(), "--photo",
                                       photo.string(), "--length", "2", "-q", "-o", (dir / name).string()},
                                      dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return DecodeFrames(dir / name);
  };
  const auto rendered = DecodeFrames(video);
  const auto same = render(Photo(), "same.mp4");
  const auto ownFace = render(FacePhoto(ClipOptions{}.photos[0]), "own-face.mp4");
  ASSERT_GE(rendered.size(), 20u);
  ASSERT_EQ(rendered.size(), same.size());
  ASSERT_EQ(rendered.size(), ownFace.size());
  const size_t middle = rendered.size() / 2;
  const cv::Mat all(rendered[middle].size(), CV_8U, cv::Scalar(255));
  EXPECT_LT(e2e::MeanAbsDifference(rendered[middle], same[middle], all), 1.0);
  // Where the face is, and a band along the left edge that no face reaches.
  cv::Mat faceArea = cv::Mat::zeros(all.size(), CV_8U), edge = cv::Mat::zeros(all.size(), CV_8U);
  faceArea(cv::Rect(all.cols / 2 - 15, all.rows / 2 - 20, 30, 30)).setTo(255);
  edge(cv::Rect(0, 0, 40, all.rows)).setTo(255);
  EXPECT_GT(e2e::MeanAbsDifference(rendered[middle], ownFace[middle], faceArea), 10.0);
  EXPECT_LT(e2e::MeanAbsDifference(rendered[middle], ownFace[middle], edge), 2.0);

  // Done jobs keep their result and nothing else.
  EXPECT_TRUE(e2e::FolderEntries(server.DataDir() / "uploads").empty());
  EXPECT_TRUE(e2e::FolderEntries(server.DataDir() / "work").empty());
}

// Every way a request can be wrong, each refused with its status and the field at fault, none queued.
TEST_F(ServeTest, RefusesBadInputNamingTheField) {
  ServeProcess server(Dir("bad-input"), Args({"--max-upload", "1M"}));
  auto client = server.Client();
  const std::string notAPicture = "this is text, not a picture";
  const std::string facelessPng = [] {
    const fs::path file = ScratchDir("serve-faceless") / "grey.png";
    cv::Mat grey(240, 320, CV_8UC3, cv::Scalar(128, 128, 128));
    engine::WritePng(file, grey);
    return FileBytes(file);
  }();
  struct Case {
    const char* what;
    std::function<void(Form&)> change;
    int status;
    const char* field;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"no photo", [](Form& f) { f.withPhoto = false; }, 400, "photo", "missing_field"},
      {"photo sent as a text field", [](Form& f) { f.photoName = ""; }, 400, "photo", "missing_field"},
      {"empty photo", [](Form& f) { f.photo = ""; }, 400, "photo", "bad_field"},
      {"photo that is no picture", [&](Form& f) { f.photo = notAPicture; }, 415, "photo",
       "unsupported_media"},
      {"photo without a face", [&](Form& f) { f.photo = facelessPng; }, 400, "photo", "no_face"},
      {"photo face beyond those found", [](Form& f) { f.options = R"({"photoFace": 9})"; }, 400, "photo",
       "no_face"},
      {"no template", [](Form& f) { f.withTemplate = false; }, 400, "template", "missing_field"},
      {"unknown library id", [](Form& f) { f.templateValue = "nothere"; }, 400, "template", "bad_field"},
      {"library id that is a path", [](Form& f) { f.templateValue = "../../face"; }, 400, "template",
       "bad_field"},
      {"uploaded template that is a photo",
       [](Form& f) {
         f.templateValue = FileBytes(Photo());
         f.templateName = "clip.mp4";
       },
       415, "template", "unsupported_media"},
      {"uploaded template of text",
       [&](Form& f) {
         f.templateValue = notAPicture;
         f.templateName = "clip.mp4";
       },
       415, "template", "unsupported_media"},
      {"options not JSON", [](Form& f) { f.options = "{length: 2"; }, 400, "options", "bad_field"},
      {"options not an object", [](Form& f) { f.options = "[2]"; }, 400, "options", "bad_field"},
      {"unknown option", [](Form& f) { f.options = R"({"speed": 2})"; }, 400, "options.speed", "bad_field"},
      {"length too short", [](Form& f) { f.options = R"({"length": 1})"; }, 400, "options.length",
       "bad_field"},
      {"length not whole", [](Form& f) { f.options = R"({"length": 2.5})"; }, 400, "options.length",
       "bad_field"},
      {"length as a word it does not take", [](Form& f) { f.options = R"({"length": "long"})"; }, 400,
       "options.length", "bad_field"},
      {"look it does not have", [](Form& f) { f.options = R"({"look": "shiny"})"; }, 400, "options.look",
       "bad_field"},
      {"mode as a number", [](Form& f) { f.options = R"({"mode": 1})"; }, 400, "options.mode", "bad_field"},
      {"option that would be a flag", [](Form& f) { f.options = R"({"look": "--output=/etc/passwd"})"; }, 400,
       "options.look", "bad_field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form;
    c.change(form);
    auto result = client.Post("/api/jobs", form.Items());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    const json error = Body(result)["error"];
    EXPECT_EQ(error.value("field", ""), c.field) << result->body;
    EXPECT_EQ(error.value("code", ""), c.code) << result->body;
    EXPECT_NE(error.value("message", "").find(c.field), std::string::npos) << result->body;
  }

  auto notMultipart = client.Post("/api/jobs", R"({"photo": "me.jpg"})", "application/json");
  ASSERT_TRUE(notMultipart);
  EXPECT_EQ(notMultipart->status, 415);
  auto badKey = client.Post("/api/jobs", {{"Idempotency-Key", std::string(300, 'k')}}, Form().Items());
  ASSERT_TRUE(badKey);
  EXPECT_EQ(badKey->status, 400);
  EXPECT_EQ(Body(badKey)["error"]["field"], "Idempotency-Key");
  Form huge;
  huge.photo = std::string(2 << 20, 'x');
  auto tooLarge = client.Post("/api/jobs", huge.Items());
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 413);
  EXPECT_EQ(Body(tooLarge)["error"]["code"], "too_large");
  for (const char* path :
       {"/api/jobs/../../jobs.sqlite3", "/api/jobs/abc", "/api/jobs/zzzzzzzzzzzzzzzzzzzzzzzz"}) {
    auto missing = client.Get(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << path;
    EXPECT_TRUE(Body(missing).contains("error")) << path;
  }

  // Nothing was queued, nothing was left behind.
  const std::string metrics = client.Get("/metrics")->body;
  EXPECT_NE(metrics.find("facereel_jobs{status=\"queued\"} 0"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("facereel_jobs{status=\"running\"} 0"), std::string::npos) << metrics;
  EXPECT_TRUE(e2e::FolderEntries(server.DataDir() / "uploads").empty());
}

// A client's file names name nothing on the server: the files go under the job's generated id.
TEST_F(ServeTest, ClientFileNamesNeverBecomePaths) {
  const fs::path dir = Dir("names");
  ServeProcess server(dir, Args());
  auto client = server.Client();
  Form form;
  form.photoName = "../../../escaped-photo.jpg";
  form.templateName = "../../../escaped-template.mp4";
  form.templateValue = FileBytes(Library() / "face.mp4");
  const std::string id = Submit(client, form);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(WaitForEnd(client, id)["status"], "done");
  for (const fs::path& place : {dir, dir.parent_path(), server.DataDir(), server.DataDir() / "uploads"})
    for (const char* name : {"escaped-photo.jpg", "escaped-template.mp4"})
      EXPECT_FALSE(fs::exists(place / name)) << place / name;
  EXPECT_EQ(e2e::FolderEntries(server.DataDir() / "results"), std::vector<std::string>{id + ".mp4"});
}

// Cancelling a running job stops its render and leaves nothing; a queued one never starts.
TEST_F(ServeTest, CancelStopsTheRenderAndLeavesNothingBehind) {
  ServeProcess server(Dir("cancel"), Args());
  auto client = server.Client();
  Form longJob;
  longJob.options = R"({"length": 60})";
  const std::string running = Submit(client, longJob);
  const std::string queued = Submit(client, longJob);
  ASSERT_TRUE(WaitUntil([&] { return Status(client, running)["frames"].get<int>() > 0; }, 60s));
  for (const std::string& id : {running, queued}) {
    auto cancelled = client.Delete("/api/jobs/" + id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 200);
    EXPECT_EQ(Body(cancelled)["status"], "cancelled");
  }
  EXPECT_TRUE(WaitUntil([&] { return e2e::FolderEntries(server.DataDir() / "work").empty(); }, 10s));
  EXPECT_TRUE(WaitUntil([&] { return e2e::FolderEntries(server.DataDir() / "uploads").empty(); }, 10s));
  EXPECT_TRUE(e2e::FolderEntries(server.DataDir() / "results").empty());
  EXPECT_EQ(Status(client, running)["status"], "cancelled");
  EXPECT_EQ(Status(client, queued)["attempts"], 0);
  EXPECT_EQ(client.Get("/api/jobs/" + running + "/result")->status, 409);
  EXPECT_EQ(client.Delete("/api/jobs/" + running)->status, 409);
  // No render goes on: the server has no child process left, on any of its threads.
  std::string children;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(server.Pid()) + "/task"))
    children += e2e::ReadText(task.path() / "children");
  EXPECT_TRUE(children.empty()) << "children left: " << children;
}

// kill -9 with jobs queued and running: the next server runs them all, the interrupted one from the start.
TEST_F(ServeTest, RestartAfterKillRunsEveryJobAndNoneIsDoneWithoutItsWholeResult) {
  const fs::path dir = Dir("restart");
  std::vector<std::string> ids;
  {
    ServeProcess server(dir, Args());
    auto client = server.Client();
    Form first;
    first.options = R"({"length": 4})";
    first.templateName = "mine.mp4";  // an uploaded template survives the restart too
    first.templateValue = FileBytes(Library() / "face.mp4");
    ids.push_back(Submit(client, first));
    ids.push_back(Submit(client));
    ids.push_back(Submit(client));
    ASSERT_TRUE(WaitUntil([&] { return Status(client, ids[0])["frames"].get<int>() > 0; }, 60s));
    server.Kill();
    // As if it had been killed while storing a post it never queued.
    fs::create_directories(server.DataDir() / "uploads" / "abcdefghijklmnopqrstuvwx");
  }
  ServeProcess server(dir, Args());
  EXPECT_NE(server.Stderr().find("1 interrupted job(s) queued again"), std::string::npos) << server.Stderr();
  EXPECT_FALSE(fs::exists(server.DataDir() / "uploads" / "abcdefghijklmnopqrstuvwx"));
  auto client = server.Client();
  std::vector<long long> started;
  for (const auto& id : ids) {
    const json job = WaitForEnd(client, id);
    EXPECT_EQ(job["status"], "done") << job.dump();
    const fs::path result = server.DataDir() / "results" / (id + ".mp4");
    ASSERT_TRUE(fs::exists(result));
    EXPECT_GE(DecodeFrames(result).size(), 20u);
  }
  EXPECT_EQ(Status(client, ids[0])["attempts"], 2);
  EXPECT_EQ(Status(client, ids[1])["attempts"], 1);
  // The interrupted job's result is as long as its second run made it, not a part of its first.
  EXPECT_GT(e2e::Probe(server.DataDir() / "results" / (ids[0] + ".mp4")).video.seconds,
            e2e::Probe(server.DataDir() / "results" / (ids[1] + ".mp4")).video.seconds + 1.5);
  EXPECT_TRUE(e2e::FolderEntries(server.DataDir() / "work").empty());
}

// --max-queued jobs may wait; one more is refused with 429, and a retried post is the same job.
TEST_F(ServeTest, RefusesPastMaxQueuedAndHonoursIdempotencyKeys) {
  ServeProcess server(Dir("limit"), Args({"--max-queued", "2"}));
  auto client = server.Client();
  Form longJob;
  longJob.options = R"({"length": 60})";
  const std::string running = Submit(client, longJob);
  ASSERT_TRUE(WaitUntil([&] { return Status(client, running)["status"] == "running"; }, 30s));
  auto first = client.Post("/api/jobs", {{"Idempotency-Key", "retry-me"}}, longJob.Items());
  auto retried = client.Post("/api/jobs", {{"Idempotency-Key", "retry-me"}}, longJob.Items());
  ASSERT_TRUE(first && retried);
  EXPECT_EQ(first->status, 201);
  EXPECT_EQ(retried->status, 200);
  EXPECT_EQ(Body(first)["id"], Body(retried)["id"]);
  const std::string second = Submit(client, longJob);
  auto refused = client.Post("/api/jobs", longJob.Items());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(Body(refused)["error"]["code"], "queue_full");
  EXPECT_TRUE(refused->has_header("Retry-After"));
  for (const std::string& id : {running, Body(first)["id"].get<std::string>(), second})
    EXPECT_EQ(client.Delete("/api/jobs/" + id)->status, 200);
}

// A disk that fills up while a job renders fails that job with the reason, and leaves no part of it.
TEST_F(ServeTest, AFullDiskFailsTheJobCleanly) {
  const fs::path dir = Dir("full-disk");
  const fs::path data = dir / "data";
  fs::create_directories(data);
  // The data folder is a small file system of its own, in a mount namespace only the server sees.
  const std::string size = "640k";
  ServeProcess server(
      dir, Args({"--data", data.string()}),
      {"unshare", "--map-root-user", "--mount", "sh", "-c",
       "mount -t tmpfs -o size=" + size + " facereel-full " + data.string() + " && exec \"$0\" \"$@\""});
  auto client = server.Client();
  Form form;
  form.options = R"({"length": 120, "crf": 0})";  // a lossless result: far more than is left
  const std::string id = Submit(client, form);
  ASSERT_FALSE(id.empty());
  const json job = WaitForEnd(client, id);
  EXPECT_EQ(job["status"], "failed") << job.dump();
  EXPECT_NE(job.value("error", "").find("No space left on device"), std::string::npos) << job.dump();
  EXPECT_EQ(client.Get("/api/jobs/" + id + "/result")->status, 409);
  // What the server sees of its folders, through its own mount namespace.
  const fs::path seen = fs::path("/proc/" + std::to_string(server.Pid()) + "/root") / data.relative_path();
  EXPECT_TRUE(e2e::FolderEntries(seen / "work").empty());
  EXPECT_TRUE(e2e::FolderEntries(seen / "results").empty());
  // The service goes on: the next call is answered.
  EXPECT_EQ(client.Get("/api/jobs/" + id)->status, 200);
}

// Twenty jobs posted at once all finish, each worker taking them in order of arrival, and status calls
// are answered while every worker renders (how quickly is measured by bench/serve-throughput.sh: a
// time limit here would fail on a loaded or instrumented build, not on a slow server).
TEST_F(ServeTest, TwentyJobsAtOnceAllFinishInOrderWhileStatusIsAnswered) {
  const fs::path library = ScratchDir("serve-small");
  ClipOptions small;
  small.frames = 60;
  small.width = 160;
  small.height = 120;
  small.faceHeight = 50;
  MakeFaceClip(library / "small.mp4", small);
  ServeProcess server(Dir("load"), {"--templates", library.string(), "--workers", "2"});
  constexpr int kJobs = 20;
  std::vector<std::future<std::string>> posts;
  for (int i = 0; i < kJobs; ++i)
    posts.push_back(std::async(std::launch::async, [&] {
      auto client = server.Client();
      Form form;
      form.templateValue = "small";
      return Submit(client, form);
    }));
  std::vector<std::string> ids;
  for (auto& p : posts) ids.push_back(p.get());

  auto client = server.Client();
  int callsWhileBusy = 0;
  for (bool busy = true; busy;) {
    const json job = Status(client, ids.back());
    const std::string metrics = client.Get("/metrics")->body;
    // Posted at once, the jobs arrive in any order: the load lasts until none waits or runs.
    busy = !IsFinalStatus(job) || metrics.find("facereel_jobs{status=\"queued\"} 0") == std::string::npos ||
           metrics.find("facereel_jobs{status=\"running\"} 0") == std::string::npos;
    if (metrics.find("facereel_jobs{status=\"running\"} 2") != std::string::npos) {
      EXPECT_EQ(job.value("id", ""), ids.back()) << "a status call while both workers render";
      ++callsWhileBusy;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(callsWhileBusy, 10);

  std::vector<json> jobs;
  for (const auto& id : ids) jobs.push_back(WaitForEnd(client, id, 30s));
  std::sort(jobs.begin(), jobs.end(),
            [](const json& a, const json& b) { return a["created"] < b["created"]; });
  for (const auto& job : jobs) EXPECT_EQ(job["status"], "done") << job.dump();
  // Started in order of arrival: no job started before one that came in earlier.
  for (size_t i = 1; i < jobs.size(); ++i)
    EXPECT_LE(jobs[i - 1]["started"].get<std::string>(), jobs[i]["started"].get<std::string>()) << i;
  EXPECT_EQ(e2e::FolderEntries(server.DataDir() / "results").size(), static_cast<size_t>(kJobs));
}

// The library, the poster frames, health and metrics.
TEST_F(ServeTest, ListsTheLibraryWithPostersHealthAndMetrics) {
  ServeProcess server(Dir("library"), Args());
  auto client = server.Client();
  const json templates = Body(client.Get("/api/templates"))["templates"];
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0]["id"], "face");
  EXPECT_NEAR(templates[0]["seconds"].get<double>(), 2.0, 0.1);
  auto poster = client.Get(templates[0]["poster"].get<std::string>());
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->get_header_value("Content-Type"), "image/png");
  const cv::Mat picture = engine::DecodeImageRgba(
      std::span(reinterpret_cast<const uint8_t*>(poster->body.data()), poster->body.size()));
  EXPECT_EQ(picture.cols, kClipWidth);
  EXPECT_EQ(picture.rows, kClipHeight);
  EXPECT_EQ(client.Get("/api/templates/nothere/poster")->status, 404);
  EXPECT_EQ(Body(client.Get("/healthz"))["status"], "ok");
  const std::string metrics = client.Get("/metrics")->body;
  for (const char* line : {"facereel_jobs{status=\"done\"} 0", "facereel_queue_length 0",
                           "facereel_workers 1", "facereel_render_seconds_total 0"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line;
  const httplib::MultipartFormDataItems photo = {{"photo", FileBytes(Photo()), "p.jpg", ""}};
  // The large faces at once; the smaller ones too when more are wanted, as for a render's photoFace.
  const json quick = Body(client.Post("/api/photo-faces", photo));
  const json all = Body(client.Post("/api/photo-faces?wanted=3", photo));
  ASSERT_GE(quick["faces"].size(), 1u) << quick.dump();
  ASSERT_EQ(all["faces"].size(), 3u) << all.dump();
  EXPECT_EQ(all["faces"][0], quick["faces"][0]);
  EXPECT_GE(all["faces"][0]["width"].get<int>(), all["faces"][2]["width"].get<int>());
  EXPECT_EQ(client.Post("/api/photo-faces", httplib::MultipartFormDataItems{{"photo", "text", "p.jpg", ""}})
                ->status,
            415);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>facereel</title>"), std::string::npos);
}

// Off loopback a token is required; with one, every API call needs it, and it never reaches the logs.
TEST_F(ServeTest, TokenGuardsEveryApiCallAndStaysOutOfTheLogs) {
  const fs::path dir = Dir("token");
  const auto refused =
      e2e::RunFacereel({"serve", "--listen", "0.0.0.0:0", "--data", (dir / "d").string()}, dir);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--token-file"), std::string::npos) << refused.err;

  const std::string token = "s3cret-token-for-the-test-only";
  std::ofstream(dir / "token") << token << "\n";
  ServeProcess server(dir, Args({"--token-file", (dir / "token").string()}));
  auto client = server.Client();
  for (const char* path :
       {"/api/templates", "/api/options", "/metrics", "/api/jobs/abcdefghijklmnopqrstuvwx"}) {
    EXPECT_EQ(client.Get(path)->status, 401) << path;
    EXPECT_EQ(client.Get(path, {{"Authorization", "Bearer " + token + "x"}})->status, 401) << path;
    EXPECT_EQ(client.Get(path, {{"Authorization", "Bearer " + token.substr(1)}})->status, 401) << path;
  }
  EXPECT_EQ(client.Post("/api/jobs", Form().Items())->status, 401);
  EXPECT_EQ(client.Get("/healthz")->status, 200);
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  EXPECT_EQ(client.Get("/api/templates", auth)->status, 200);
  EXPECT_EQ(client.Get("/api/jobs/abcdefghijklmnopqrstuvwx", auth)->status, 404);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Stdout().find(token), std::string::npos);
  EXPECT_EQ(server.Stderr().find(token), std::string::npos);
}

}  // namespace
}  // namespace facereel::testing
