#pragma once
// Running the facereel executable in end-to-end tests and looking at what it wrote.
#include <sys/types.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace facereel::testing::e2e {

struct Outcome {
  int exitCode = -1;
  std::string out, err;
  long peakMegabytes = 0;  // the run's peak resident memory
};

std::string ReadText(const std::filesystem::path& path);

// Starts the facereel binary with `args`; its stdout and stderr go to files in `logDir`, which must
// not be the output folder under test. Returns its process id, or -1.
pid_t StartFacereel(std::vector<std::string> args, const std::filesystem::path& logDir);
// Waits for a run that StartFacereel began; the exit status is 128 + the signal for a killed run.
Outcome FinishFacereel(pid_t pid, const std::filesystem::path& logDir);
// Starts the binary in `workDir`, with TMPDIR there too (so whatever it leaves on disk is there), its
// standard output on a pipe of one page whose read end goes to `stdoutPipe` (the caller closes it), so
// its writes wait for the reader, and its standard error in logDir/stderr.txt. Returns its process
// id, or -1.
pid_t StartFacereelIntoPipe(std::vector<std::string> args, const std::filesystem::path& workDir,
                            const std::filesystem::path& logDir, int& stdoutPipe);
// Starts the binary and waits for it.
Outcome RunFacereel(std::vector<std::string> args, const std::filesystem::path& logDir);

std::vector<std::string> FolderEntries(const std::filesystem::path& dir);

struct StreamFacts {
  bool present = false;
  double seconds = 0;
  int width = 0, height = 0;
  double frameRate = 0;
  int sampleRate = 0;
  std::string codec;
};

struct MediaFacts {
  StreamFacts video, audio;
};

MediaFacts Probe(const std::filesystem::path& file);

// The template frame's place on the screen: fitted to the width or the height, centred.
cv::Rect ScreenRectOfFrame(int screenWidth, int screenHeight);

// Mean of the grey absolute difference of two RGB images where mask is set.
double MeanAbsDifference(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask);

// The template's sound as a fixture: the clip's picture with a sweep, which lines up with itself at
// one offset only. Written into `dir`.
std::filesystem::path TemplateWithSound(const std::filesystem::path& dir, const std::filesystem::path& clip,
                                        double seconds);

// The lag in seconds (within +-maxLag) at which `b` best matches `a`, both mono at `rate`, over the
// stretch of `a` from `from` to `to` seconds; `match` gets the normalised correlation there.
double BestLag(const std::vector<float>& a, const std::vector<float>& b, int rate, double from, double to,
               double maxLag, double& match);

}  // namespace facereel::testing::e2e
