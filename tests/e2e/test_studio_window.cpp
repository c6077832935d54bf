// facereel studio in a real window on a private X server: a person's clicks and keys, and what the
// window shows against what the engine drew.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/clips.h"
#include "support/fixtures.h"

extern char** environ;

namespace facereel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> InPath(const std::string& program) {
  std::stringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (access((fs::path(folder) / program).c_str(), X_OK) == 0) return fs::path(folder) / program;
  return std::nullopt;
}

// A child process, ended (if still running) when it goes.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
        posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit status, or nothing when it still runs after the time given.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

class StudioWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto xvfb = InPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "no X server binary (Xvfb) on this machine; scripts/setup installs it";
    ASSERT_TRUE(InPath("xdotool")) << "scripts/setup installs xdotool";
    // The server picks a free display and writes its number into the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    xserver_ = std::make_unique<Child>(std::vector<std::string>{xvfb->string(), "-displayfd", "3", "-screen",
                                                                "0", "1000x1500x24", "-nolisten", "tcp"},
                                       std::vector<std::string>{}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    ASSERT_GT(poll(&ready, 1, 10000), 0) << "the X server did not start";
    char number[16] = {};
    ASSERT_GT(read(fds[0], number, sizeof number - 1), 0);
    close(fds[0]);
    display_ = ":" + std::to_string(std::atoi(number));
  }

  std::string X(const std::string& command) {
    return Output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }

  // The window's picture, grabbed from the X server.
  cv::Mat GrabWindow(const fs::path& png) {
    const std::string geometry = X("xdotool getwindowgeometry --shell " + window_);
    int x = 0, y = 0;
    std::sscanf(geometry.substr(geometry.find("X=")).c_str(), "X=%d", &x);
    std::sscanf(geometry.substr(geometry.find("Y=")).c_str(), "Y=%d", &y);
    std::system(("ffmpeg -v error -y -f x11grab -video_size 720x1280 -i " + display_ + "+" +
                 std::to_string(x) + "," + std::to_string(y) + " -frames:v 1 " + png.string())
                    .c_str());
    return cv::imread(png.string());
  }

  void Key(const std::string& key) { X("xdotool windowfocus --sync " + window_ + " key " + key); }

  std::unique_ptr<Child> xserver_;
  std::string display_, window_;
};

double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  return cv::mean(diff.reshape(1))[0];
}

TEST_F(StudioWindowTest, AClickOpensTheCompositorAndTheWindowShowsTheMaskOnTheTemplatesFaces) {
  const fs::path dir = testing::ScratchDir("studio-window");
  testing::ClipOptions clip;
  clip.photos = {"2008_001322.jpg", "2009_004587.jpg"};  // two faces side by side
  clip.frames = 45;
  const fs::path video = testing::MakeFaceClip(dir / "two.mp4", clip);
  const fs::path sound = testing::MakeToneWav(dir / "tone.wav", 2);
  const fs::path photo = testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg");

  Child studio(
      {FACEREEL_BINARY, "studio", "--video", video.string(), "--photo", photo.string(), "--audio",
       sound.string(), "--output-dir", dir.string()},
      // Under the address sanitizer: the X, GL and D-Bus libraries SDL loads keep a few blocks
      // until the process ends, outside facereel's code (whose own leaks the in-process
      // studio and window tests catch).
      {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  ASSERT_TRUE(studio.started());
  window_ = X("xdotool search --sync --onlyvisible --name '^facereel$'");
  window_ = window_.substr(0, window_.find('\n'));
  ASSERT_FALSE(window_.empty()) << "no window titled facereel";

  // A click that arrives before the window shows its first picture is lost, so wait for the menu.
  cv::Mat before, now;
  for (int i = 0; i < 40; ++i) {
    now = GrabWindow(dir / "grab.png");
    if (!now.empty() && cv::mean(now.reshape(1))[0] > 5) break;
    std::this_thread::sleep_for(250ms);
  }
  std::this_thread::sleep_for(500ms);
  // The menu's compositor button, where the menu lays it out on the 720 x 1280 screen.
  X("xdotool mousemove --window " + window_ + " 360 355 click 1");
  // The template is 1.5 s long; once it has played the window stands still.
  bool still = false;
  for (int i = 0; i < 60 && !still; ++i) {
    std::this_thread::sleep_for(250ms);
    now = GrabWindow(dir / "grab.png");
    ASSERT_FALSE(now.empty());
    const cv::Rect belowOverlay(0, 60, 720, 1220);  // the frame-rate box changes every second
    still =
        !before.empty() && MeanDifference(before(belowOverlay), now(belowOverlay)) == 0 &&
        MeanDifference(now(cv::Rect(0, 370, 720, 540)), cv::Mat(540, 720, CV_8UC3, cv::Scalar::all(0))) > 10;
    before = now.clone();
  }
  ASSERT_TRUE(still) << "the compositor did not show the template and come to its end";

  Key("f");  // the frame-rate overlay off, so nothing changes between the two pictures
  std::this_thread::sleep_for(300ms);
  Key("s");
  std::optional<fs::path> shot;
  for (int i = 0; i < 40 && !shot; ++i) {
    std::this_thread::sleep_for(100ms);
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".png" &&
          entry.path().filename().string().starts_with("facereel-studio-"))
        shot = entry.path();
  }
  ASSERT_TRUE(shot) << "S saved no screenshot";
  std::this_thread::sleep_for(200ms);
  const cv::Mat engineDrew = cv::imread(shot->string());
  const cv::Mat window = GrabWindow(dir / "window.png");
  ASSERT_EQ(engineDrew.size(), cv::Size(720, 1280));
  EXPECT_LT(MeanDifference(engineDrew, window), 1.0) << "the window does not show what the engine drew";

  // The template frame the window stands on (the last one, unless a slow build caught the preview
  // on an earlier one) as the compositor fits it: the full width, centred.
  const cv::Mat shown = engineDrew(cv::Rect(0, 370, 720, 540));
  cv::Mat outside(540, 720, CV_8U, cv::Scalar(255));
  for (const int centreX : {180, 540}) cv::circle(outside, {centreX, 270}, 200, cv::Scalar(0), cv::FILLED);
  cv::Mat raw;
  double around = 1e9;
  for (int k = 0; k < clip.frames; ++k) {
    cv::Mat candidate, diff;
    cv::cvtColor(testing::MakeFaceFrame(clip, k), candidate, cv::COLOR_RGB2BGR);
    cv::resize(candidate, candidate, {720, 540}, 0, 0, cv::INTER_LINEAR);
    cv::absdiff(shown, candidate, diff);
    if (const double d = cv::mean(diff, outside)[0]; d < around) {
      around = d;
      raw = candidate;
    }
  }
  EXPECT_LT(around, 12) << "the template itself does not show around the faces";
  for (const int centreX : {180, 540}) {  // each face is centred in its half of the frame
    const cv::Rect face(centreX - 60, 270 - 60, 120, 120);
    // The default look matches the mask's skin to the face's, so it differs less than a plain mask.
    EXPECT_GT(MeanDifference(shown(face), raw(face)), 8) << "no mask on the face at x " << centreX;
  }

  Key("Escape");  // to the menu
  std::this_thread::sleep_for(500ms);
  Key("Escape");  // the menu closes the window
  EXPECT_EQ(studio.Wait(5s), 0);
}

// R in the window records the session as render would make it: a landscape template without sound
// gives a file of the template's size, whose picture is render's of the same inputs. Back on the menu
// afterwards, no status line of the compositor's ("Saved ...") is left over the menu.
TEST_F(StudioWindowTest, ARecordingFromTheWindowIsWhatRenderMakesAndTheMenuShowsNoOldStatus) {
  const fs::path dir = testing::ScratchDir("studio-window-record");
  const fs::path inputs = dir / "inputs";
  fs::create_directories(inputs);
  testing::ClipOptions clip;
  clip.frames = 90;
  const fs::path video = testing::MakeFaceClip(inputs / "landscape.mp4", clip);
  const fs::path photo = testing::FacePhoto("2009_004587.jpg");
  Child studio(
      {FACEREEL_BINARY, "studio", "--video", video.string(), "--photo", photo.string(), "--length", "2",
       "--output-dir", dir.string()},
      {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  ASSERT_TRUE(studio.started());
  window_ = X("xdotool search --sync --onlyvisible --name '^facereel$'");
  window_ = window_.substr(0, window_.find('\n'));
  ASSERT_FALSE(window_.empty()) << "no window titled facereel";
  cv::Mat menu;
  for (int i = 0; i < 40; ++i) {
    menu = GrabWindow(dir / "menu.png");
    if (!menu.empty() && cv::mean(menu.reshape(1))[0] > 5) break;
    std::this_thread::sleep_for(250ms);
  }
  std::this_thread::sleep_for(500ms);
  menu = GrabWindow(dir / "menu.png");
  Key("r");

  // The recording is done once its file is there and FFmpeg reads its frames.
  std::optional<fs::path> recording;
  for (int i = 0; i < 120 && !recording; ++i) {
    std::this_thread::sleep_for(250ms);
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".mp4" &&
          cv::VideoCapture(entry.path().string()).get(cv::CAP_PROP_FRAME_COUNT) > 0)
        recording = entry.path();
  }
  ASSERT_TRUE(recording) << "R recorded nothing";
  const fs::path rendered = inputs / "rendered.mp4";
  const std::string render = std::string(FACEREEL_BINARY) + " render -t '" + video.string() + "' -s '" +
                             photo.string() + "' --length 2 -o '" + rendered.string() + "' -q";
  ASSERT_EQ(std::system(render.c_str()), 0);

  cv::VideoCapture fromWindow(recording->string()), fromRender(rendered.string());
  // The window runs on the wall clock: a busy machine composes fewer frames than render's, each
  // recorded at its own time (3 of 60 seen under the sanitizers on two loaded cores), and its last
  // tick may land a frame or two past the end (62 seen), never more.
  const double windowFrames = fromWindow.get(cv::CAP_PROP_FRAME_COUNT);
  EXPECT_EQ(fromRender.get(cv::CAP_PROP_FRAME_COUNT), 60);
  EXPECT_GE(windowFrames, 1);
  EXPECT_LE(windowFrames, 60 + 3);
  std::vector<cv::Mat> renderFrames;
  for (cv::Mat bgr; fromRender.read(bgr);) renderFrames.push_back(bgr.clone());
  ASSERT_EQ(renderFrames.size(), 60u);
  // The window's frame nearest second 1 is render's frame of its time, give or take a few.
  cv::Mat frame;
  double frameMs = -1e9;
  for (cv::Mat bgr; fromWindow.read(bgr);) {
    const double ms = fromWindow.get(cv::CAP_PROP_POS_MSEC);
    if (std::abs(ms - 1000) < std::abs(frameMs - 1000)) {
      frame = bgr.clone();
      frameMs = ms;
    }
  }
  ASSERT_FALSE(frame.empty()) << "the window's recording has no frame";
  ASSERT_EQ(frame.size(), cv::Size(testing::kClipWidth, testing::kClipHeight)) << "not the template's size";
  const int at = static_cast<int>(std::lround(frameMs * 30 / 1000));
  double closest = 1e9;
  for (int k = std::max(0, at - 6); k <= std::min(at + 6, 59); ++k)
    closest = std::min(closest, MeanDifference(frame, renderFrames[k]));
  EXPECT_LT(closest, 2) << "the window's recording at " << frameMs << " ms is not render's picture";

  std::this_thread::sleep_for(1s);  // back on the compositor, which says "Saved ..."
  Key("Escape");
  std::this_thread::sleep_for(800ms);
  const cv::Mat back = GrabWindow(dir / "back.png");
  const cv::Rect status(20, 132, 520, 64);  // where the studio writes its status line
  EXPECT_LT(MeanDifference(back(status), menu(status)), 0.5) << "old status text over the menu";
  Key("Escape");
  EXPECT_EQ(studio.Wait(5s), 0);
}

// Each of these fails in one line before any window opens, so it needs no display.
TEST(StudioCommand, BadInputsFailWithTheirMessageBeforeTheWindowOpens) {
  const fs::path dir = testing::ScratchDir("studio-bad");
  const std::string absent = (dir / "absent.mp4").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int status;
  };
  const Case cases[] = {
      {{"--video", absent}, "'" + absent + "' is not a readable file", 2},
      {{"--length", "1"}, "the length must be a whole number of seconds from 2 to 3600 (got 1)", 2},
      {{"--output-dir", absent}, "the output folder '" + absent + "' does not exist or is not writable", 2},
      {{"--scene", "Nowhere"}, "there is no scene 'Nowhere'", 2},
      {{"--set", "enableNoiseFilter=yes"}, "enableNoiseFilter must be true or false", 2},
      {{}, "the studio needs a display", 1},  // no X server named
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{FACEREEL_BINARY, "studio"};
    if (std::find(c.args.begin(), c.args.end(), "--output-dir") == c.args.end())
      args.insert(args.end(), {"--output-dir", dir.string()});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const fs::path err = dir / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child studio(args, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(studio.Wait(20s), c.status) << c.message;
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("facereel: error: "), std::string::npos) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

}  // namespace
}  // namespace facereel
