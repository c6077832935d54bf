/*
 * Runs the facereel binary as a child process and measures what it produced. A start function
 * spawns the child and returns its process id; FinishFacereel takes that id, waits, and reads the
 * logs from logDir, so both calls need the same folder. A process id of -1 carries a failed start
 * through to the Outcome. The remaining functions work on finished results: the streams of a media
 * file, the difference of two images, the time shift between two sounds.
 */
#include "support/e2e_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "engine/media/ffmpeg_error.h"
#include "support/clips.h"

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace facereel::testing::e2e {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t StartFacereel(std::vector<std::string> args, const fs::path& logDir) {
  const fs::path outFile = logDir / "stdout.txt", errFile = logDir / "stderr.txt";
  std::string binary = FACEREEL_BINARY;
  std::vector<char*> argv{binary.data()};
  // argv wants writable char pointers, so they point into the by-value args, which must stay
  // unchanged until the spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_TRUNC keeps the tail of an earlier, longer run in the same folder from showing up in this
  // one's output.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

pid_t StartFacereelIntoPipe(std::vector<std::string> args, const fs::path& workDir, const fs::path& logDir,
                            int& stdoutPipe) {
  int ends[2];
  // Close-on-exec keeps both original ends out of the child. The copy that adddup2 makes as
  // descriptor 1 does not carry the flag, so the child holds the write end only there.
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  // The pipe holds one page: the run cannot get further ahead of its reader than that.
  fcntl(ends[0], F_SETPIPE_SZ, 4096);
  std::string binary = FACEREEL_BINARY;
  std::vector<char*> argv{binary.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // TMPDIR goes in first and the inherited one is skipped below, so the child sees exactly one
  // value for it.
  std::vector<std::string> variables{"TMPDIR=" + workDir.string()};
  for (char** variable = environ; *variable; ++variable)
    if (std::string_view(*variable).substr(0, 7) != "TMPDIR=") variables.emplace_back(*variable);
  // Pointers are taken only once variables is complete: a growing vector moves its strings, and
  // earlier pointers would dangle.
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, (logDir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Actions run in the order they were added, so a relative logDir is still resolved against the
  // parent's folder, before this change of directory.
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or a reader would never see end of file after the child
  // exits.
  close(ends[1]);
  if (spawned != 0) {
    // On failure nothing is left open and stdoutPipe is not touched, so the caller has nothing to
    // close.
    close(ends[0]);
    return -1;
  }
  stdoutPipe = ends[0];
  return pid;
}

Outcome FinishFacereel(pid_t pid, const fs::path& logDir) {
  Outcome outcome;
  // This has to come before wait4, where a process id of -1 means any child. exitCode keeps its
  // initial -1.
  if (pid < 0) {
    outcome.err = std::string("cannot start ") + FACEREEL_BINARY;
    return outcome;
  }
  int status = 0;
  struct rusage usage {};
  // Waiting comes before reading the logs, since they are complete only once the child has ended.
  // wait4 also reports this one child's resource usage.
  wait4(pid, &status, 0, &usage);
  // Linux gives ru_maxrss in kilobytes; the division rounds down, so 2047 becomes 1.
  outcome.peakMegabytes = usage.ru_maxrss / 1024;
  // A run ended by SIGKILL (9) gives 137, as a shell would report it.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadText(logDir / "stdout.txt");
  outcome.err = ReadText(logDir / "stderr.txt");
  return outcome;
}

Outcome RunFacereel(std::vector<std::string> args, const fs::path& logDir) {
  return FinishFacereel(StartFacereel(std::move(args), logDir), logDir);
}

// Lists one level only, subfolders included by name, in no defined order: sort before comparing
// with a list.
std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

MediaFacts Probe(const fs::path& file) {
  AVFormatContext* raw = nullptr;
  engine::CheckFFmpeg(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), file.string());
  // FFmpeg frees the context itself when opening fails, so it is wrapped only after that check.
  engine::InputFormatContextPtr context(raw);
  engine::CheckFFmpeg(avformat_find_stream_info(raw, nullptr), file.string());
  MediaFacts facts;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVStream* stream = raw->streams[i];
    const AVCodecParameters* p = stream->codecpar;
    StreamFacts* s = p->codec_type == AVMEDIA_TYPE_VIDEO   ? &facts.video
                     : p->codec_type == AVMEDIA_TYPE_AUDIO ? &facts.audio
                                                           : nullptr;
    // Only the first stream of each kind counts; later ones and other kinds, such as subtitles,
    // are passed over.
    if (!s || s->present) continue;
    s->present = true;
    // Durations count time-base units: 46080 units of 1/15360 s are 3 s.
    s->seconds = stream->duration * av_q2d(stream->time_base);
    s->width = p->width;
    s->height = p->height;
    s->frameRate = av_q2d(stream->avg_frame_rate);
    s->sampleRate = p->sample_rate;
    s->codec = avcodec_get_name(p->codec_id);
  }
  return facts;
}

// The template frame's place on the screen: fitted to the width or the height, centred.
cv::Rect ScreenRectOfFrame(int screenWidth, int screenHeight) {
  // The smaller ratio makes both sides fit. Were the clip 320 x 240, a 1080 x 1920 screen would
  // give min(3.375, 8), so a 1080 x 810 rectangle at y = 555.
  const double scale = std::min(static_cast<double>(screenWidth) / testing::kClipWidth,
                                static_cast<double>(screenHeight) / testing::kClipHeight);
  const int w = static_cast<int>(std::lround(testing::kClipWidth * scale));
  const int h = static_cast<int>(std::lround(testing::kClipHeight * scale));
  return {(screenWidth - w) / 2, (screenHeight - h) / 2, w, h};
}

double MeanAbsDifference(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat diff, grey;
  // The difference is taken per channel before going to grey, so two colours of equal brightness
  // still count as different. Both images need the same size and type.
  cv::absdiff(a, b, diff);
  cv::cvtColor(diff, grey, cv::COLOR_RGB2GRAY);
  return cv::mean(grey, mask)[0];
}

// The template's sound as a fixture: the clip's picture with a sweep, which lines up with itself at
// one offset only.
fs::path TemplateWithSound(const fs::path& dir, const fs::path& clip, double seconds) {
  const fs::path sweep = facereel::testing::MakeChirpWav(dir / "sweep.wav", seconds, 200, 3000);
  return facereel::testing::MuxWithSound(clip, sweep, dir / "template-with-sound.mp4");
}

// The lag in seconds (within +-maxLag) at which `b` best matches `a`, both mono at `rate`, over the
// stretch of `a` from `from` to `to` seconds; `match` gets the normalised correlation there.
double BestLag(const std::vector<float>& a, const std::vector<float>& b, int rate, double from, double to,
               double maxLag, double& match) {
  const auto first = static_cast<long>(from * rate), last = static_cast<long>(to * rate);
  const auto lags = static_cast<long>(maxLag * rate);
  // Below any possible correlation (-1 to 1), so the first lag tried is always taken.
  double best = -2;
  long bestLag = 0;
  for (long lag = -lags; lag <= lags; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (long i = first; i < last; ++i) {
      // A positive lag means b runs late: at a rate of 8000, b delayed by 80 samples gives 0.01 s.
      const long j = i + lag;
      // Pairs that fall outside either sound are left out of all three sums, so the normalisation
      // covers the same samples as the product. Nothing checks i against 0, so from must not be
      // negative.
      if (i >= static_cast<long>(a.size()) || j < 0 || j >= static_cast<long>(b.size())) continue;
      ab += a[i] * b[j];
      aa += a[i] * a[i];
      bb += b[j] * b[j];
    }
    const double correlation = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    // On a tie the earlier lag stays. Two silent sounds score 0 at every lag and so return the
    // most negative one, with match 0: check match before relying on the lag.
    if (correlation > best) {
      best = correlation;
      bestLag = lag;
    }
  }
  match = best;
  return static_cast<double>(bestLag) / rate;
}

}  // namespace facereel::testing::e2e
