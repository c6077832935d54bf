#include "recording/mp4_output/mp4_file_recorder.h"

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "recording/mp4_output/frame_pool.h"
#include "recording/mp4_output/mp4_writer.h"
#include "recording/mp4_output/partial_files.h"
#include "recording/mp4_output/recorder_queue.h"
#include "recording/mp4_output/recording_timeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace facereel {
namespace fs = std::filesystem;

namespace {

// Frames waiting for the encoder: six at the phone's 720 x 1280 (2.6 MB each), as many as fit in the
// same bytes at larger sizes, and at least two. Where the encoder is what a session waits for, the
// queue stays full: a phone's own 1080 x 1920 (6.2 MB a frame) then holds two instead of six, 25 MB
// less, at the same speed (the encoder's frame threads hold the frames they work on themselves).
constexpr size_t kMaxQueuedFrames = 6;
constexpr size_t kQueuedFrameBytes = kMaxQueuedFrames * 720 * 1280 * 3;
constexpr size_t kMinQueuedFrames = 2;
constexpr size_t kMaxQueuedJobs = 64;

size_t QueuedFrames(int width, int height) {
  const size_t bytes = static_cast<size_t>(std::max(width, 1)) * static_cast<size_t>(std::max(height, 1)) * 3;
  return std::clamp(kQueuedFrameBytes / bytes, kMinQueuedFrames, kMaxQueuedFrames);
}
// Every buffer that can be out at once: the queued ones, the one being encoded, the one being drawn.
size_t PooledFrames(int width, int height) {
  return QueuedFrames(width, height) + 2;
}

// A hidden file the recording is written to, removed by its guard if the run is interrupted.
struct TemporaryFile {
  fs::path path;
  InterruptCleanup::Guard guard;
};

// Creates an empty, uniquely named hidden file beside `target`. Opening it here, rather than
// when FFmpeg opens it, turns a missing or read-only directory into one clear error up front. Partial
// files that killed runs left in the folder go first.
TemporaryFile CreateTemporaryFile(const fs::path& target) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  RemoveStalePartialFiles(dir);
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = PartialFilePath(target, static_cast<unsigned>(random()));
    // Guarded before it exists: an interrupt landing between creating and guarding would leave it.
    // A name that is taken already carries this process's id, so removing it is harmless.
    InterruptCleanup::Guard guard{candidate.string()};
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return {std::move(candidate), std::move(guard)};
    }
    if (errno != EEXIST)
      throw std::system_error(errno, std::generic_category(),
                              "cannot write the recording to " + dir.string());
  }
  throw std::system_error(EEXIST, std::generic_category(), "cannot write the recording to " + dir.string());
}

}  // namespace

struct MP4FileRecorder::State {
  State(const MP4Encoder& encoder, int width, int height, std::string target, Completion done,
        PostToMainThread post)
      : frameWidth(width),
        frameHeight(height),
        path(std::move(target)),
        completion(std::move(done)),
        postToMainThread(std::move(post)),
        channels(encoder.hasAudio() ? encoder.channelCount() : 0),
        sampleRate(encoder.hasAudio() ? encoder.sampleRate() : 0),
        timeline(encoder.frameRate(), sampleRate),
        pool(width, height, PooledFrames(width, height)),
        queue(QueuedFrames(width, height), kMaxQueuedJobs),
        streamed(encoder.output().toStandardOutput),
        where(streamed ? "standard output" : path) {
    if (streamed) {
      writer = std::make_unique<MP4Writer>(encoder, width, height, "");
    } else {
      temporary = CreateTemporaryFile(path);
      try {
        writer = std::make_unique<MP4Writer>(encoder, width, height, temporary->path.string());
      } catch (...) {
        std::error_code ignored;
        fs::remove(temporary->path, ignored);
        throw;
      }
    }
    worker = std::jthread([this] { Run(); });
  }

  // Encoding thread: everything FFmpeg does happens here.
  void Run();
  void Handle(RecorderJob& job);
  void HandleAudio(std::span<const float> samples, int64_t timestampNs);
  void HoldAudio(std::span<const float> samples, int64_t timestampNs);
  void StartAudio(int64_t firstSampleNs);
  void WriteAudio(std::span<const float> samples);
  void WriteHeldAudio();
  // Keeps the first failure and reports it at once, so the session can end without encoding the rest.
  void Fail(const std::exception& error);
  void Fail(std::string what);
  // After the worker has ended: rename or clean up, then report.
  void Conclude();

  const int frameWidth;
  const int frameHeight;
  const std::string path;
  const Completion completion;
  const PostToMainThread postToMainThread;
  const int channels;
  const int sampleRate;
  std::atomic<bool> disposed{false};

  // Worker-only from construction until the worker is joined.
  RecordingTimeline timeline;
  std::unique_ptr<MP4Writer> writer;
  bool audioStarted = false;
  size_t audioValuesToSkip = 0;
  std::vector<float> heldAudio;  // samples committed before the first frame fixed time zero
  int64_t heldAudioStartNs = 0;
  std::string failure;

  FramePool pool;
  RecorderQueue queue;
  const bool streamed;      // to standard output: no file, nothing to rename or remove
  const std::string where;  // the path, or "standard output"
  std::optional<TemporaryFile> temporary;
  std::jthread worker;  // last: it starts once everything it touches exists
};

void MP4FileRecorder::State::Run() {
  RecorderJob job;
  while (queue.Pop(job)) {
    if (failure.empty()) {
      try {
        Handle(job);
      } catch (const std::exception& error) {
        Fail(error);
      }
    }
    if (job.frame) pool.Give(std::move(job.frame));
  }
  if (failure.empty()) {
    try {
      WriteHeldAudio();
      writer->Finish();
      // A file is checked for pictures when it is handed over; a stream cannot be read back.
      if (streamed && !writer->hasVideo()) Fail("the recording came out without pictures");
    } catch (const std::exception& error) {
      Fail(error);
    }
  }
  writer.reset();  // closes the file before it is renamed or removed
}

void MP4FileRecorder::State::Fail(const std::exception& error) {
  const auto* ffmpeg = dynamic_cast<const engine::FFmpegError*>(&error);
  if (streamed && ffmpeg && ffmpeg->code() == AVERROR(EPIPE))
    Fail("its reader stopped reading before the end of the video");
  else
    Fail(std::string(error.what()));
}

void MP4FileRecorder::State::Fail(std::string what) {
  if (!failure.empty()) return;
  failure = std::move(what);
  engine::Log::Error("The recording " + where + " could not be written: " + failure);
  engine::ReportSessionEvent(engine::SessionEventKind::RecordingFailed, where + ": " + failure);
}

void MP4FileRecorder::State::Handle(RecorderJob& job) {
  if (!job.frame) {
    HandleAudio(job.samples, job.timestampNs);
    return;
  }
  if (const auto pts = timeline.VideoPts(job.timestampNs)) writer->WriteVideo(job.frame->pixels(), *pts);
  pool.Give(std::move(job.frame));
  if (!audioStarted && !heldAudio.empty()) WriteHeldAudio();
}

void MP4FileRecorder::State::HandleAudio(std::span<const float> samples, int64_t timestampNs) {
  if (channels == 0 || samples.empty()) return;
  if (!audioStarted) {
    if (!timeline.hasOrigin()) {
      HoldAudio(samples, timestampNs);
      return;
    }
    StartAudio(timestampNs);
  }
  WriteAudio(samples);
}

void MP4FileRecorder::State::HoldAudio(std::span<const float> samples, int64_t timestampNs) {
  if (heldAudio.empty()) heldAudioStartNs = timestampNs;
  heldAudio.insert(heldAudio.end(), samples.begin(), samples.end());
  // A frame normally follows within a frame time. Sound more than a second before it would be cut
  // off when it comes, so keep only the last second.
  const size_t limit = static_cast<size_t>(sampleRate) * channels;
  if (heldAudio.size() <= limit) return;
  const size_t dropFrames = (heldAudio.size() - limit + channels - 1) / channels;
  heldAudio.erase(heldAudio.begin(), heldAudio.begin() + static_cast<ptrdiff_t>(dropFrames * channels));
  heldAudioStartNs += static_cast<int64_t>(static_cast<double>(dropFrames) * 1e9 / sampleRate);
}

void MP4FileRecorder::State::StartAudio(int64_t firstSampleNs) {
  audioStarted = true;
  const int64_t offset = timeline.SampleOffset(firstSampleNs);
  if (offset > 0)
    writer->WriteSilence(offset);
  else
    audioValuesToSkip = static_cast<size_t>(-offset) * channels;
}

void MP4FileRecorder::State::WriteAudio(std::span<const float> samples) {
  const size_t skip = std::min(audioValuesToSkip, samples.size());
  audioValuesToSkip -= skip;
  writer->WriteAudio(samples.subspan(skip));
}

void MP4FileRecorder::State::WriteHeldAudio() {
  if (audioStarted || heldAudio.empty()) return;
  timeline.SetOrigin(heldAudioStartNs);  // no effect once a frame has fixed time zero
  StartAudio(heldAudioStartNs);
  WriteAudio(heldAudio);
  heldAudio = {};
}

void MP4FileRecorder::State::Conclude() {
  std::error_code error;
  if (temporary && failure.empty()) {
    fs::rename(temporary->path, path, error);
    if (error) Fail("cannot rename " + temporary->path.string() + " to " + path + ": " + error.message());
  }
  if (!failure.empty()) {
    if (temporary) fs::remove(temporary->path, error);
    return;
  }
  if (completion) postToMainThread([done = completion, file = path] { done(file); });
}

MP4FileRecorder::MP4FileRecorder(const MP4Encoder& encoder, int width, int height, std::string path,
                                 Completion completion, PostToMainThread postToMainThread) {
  if (width < 1) throw engine::ArgumentException("The width must be at least 1.", "width");
  if (height < 1) throw engine::ArgumentException("The height must be at least 1.", "height");
  if (path.empty() || !fs::path(path).has_filename())
    throw engine::ArgumentException("The path must name a file.", "path");
  if (!postToMainThread) throw engine::ArgumentNullException("postToMainThread");
  state_ = std::make_unique<State>(encoder, width, height, std::move(path), std::move(completion),
                                   std::move(postToMainThread));
}

MP4FileRecorder::~MP4FileRecorder() {
  try {
    Dispose();
  } catch (const std::exception& error) {
    engine::Log::Error(std::string("The recording could not be handed over: ") + error.what());
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingFailed, error.what());
  }
}

int MP4FileRecorder::frameWidth() const {
  return state_->frameWidth;
}
int MP4FileRecorder::frameHeight() const {
  return state_->frameHeight;
}
const std::string& MP4FileRecorder::path() const {
  return state_->path;
}

RecorderFramePtr MP4FileRecorder::AcquireFrame() {
  if (state_->disposed) throw std::logic_error("the recorder is disposed");
  return state_->pool.Take();
}

void MP4FileRecorder::CommitFrame(RecorderFramePtr frame, int64_t timestampNs) {
  if (!frame) throw engine::ArgumentNullException("frame");
  if (frame->width() != state_->frameWidth || frame->height() != state_->frameHeight)
    throw engine::ArgumentException("The frame does not have the recorder's size.", "frame");
  if (state_->disposed) throw std::logic_error("the recorder is disposed");
  state_->queue.PushFrame(std::move(frame), timestampNs);
}

void MP4FileRecorder::CommitSamples(std::span<const float> interleaved, int64_t timestampNs) {
  if (state_->disposed) throw std::logic_error("the recorder is disposed");
  if (state_->channels == 0 || interleaved.empty()) return;
  state_->queue.PushSamples(interleaved, timestampNs);
}

void MP4FileRecorder::Dispose() {
  if (state_->disposed.exchange(true)) return;
  state_->queue.Close();
  state_->worker.join();
  state_->Conclude();
}

}  // namespace facereel
