#pragma once
// The MP4 recorder the recording controllers make for each recording. Construction decides where
// the file goes: on the hosted platform the host names the directory and the name base and is told
// the full path; elsewhere the file keeps the default time-stamped name. Everything after
// construction is forwarded to the platform recorder, which writes the output format installed for
// the process (recording/mp4_output/recording_output.h), by default an MP4 at the bit rate given.
#include <functional>
#include <memory>
#include <string>

#include "recording/mp4_output/media_recorder.h"
#include "recording/mp4_output/mp4_file_recorder.h"

namespace facereel {

class MP4Recorder final : public IMediaRecorder {
 public:
  using Callback = std::function<void(std::string)>;

  // Throws what the host calls or the platform recorder throw (no recording is made then).
  MP4Recorder(int videoWidth, int videoHeight, engine::FrameRate videoFramerate, int audioSampleRate,
              int audioChannelCount, Callback recordingCallback, int videoBitrate, int videoKeyframeInterval);
  ~MP4Recorder() override;

  // Finishes the file; the callback follows on the main thread with its path.
  void Dispose();
  RecorderFramePtr AcquireFrame() override;
  void CommitFrame(RecorderFramePtr frame, int64_t timestamp) override;
  void CommitSamples(std::span<const float> sampleBuffer, int64_t timestamp) override;

  // The path fixed at construction (empty without a platform recorder).
  const std::string& path() const { return path_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // "yyyy_MM_dd_HH_mm_ss_fff" of the current local time.
  static std::string TimeStamp();
  // Directory and file name joined with one separator; an absolute file name stands alone.
  static std::string JoinPath(const std::string& directory, const std::string& fileName);

 private:
  std::unique_ptr<MP4FileRecorder> internalRecorder;
  std::string path_;
  int width_ = 0, height_ = 0;
};

}  // namespace facereel
