#pragma once
// The recorder for a path: takes frames and samples on the caller's thread and encodes them into an
// MP4 file on one worker thread behind a small bounded queue. The file is written under a hidden
// temporary name beside the path and renamed when complete, so the path holds a whole MP4 or nothing.
// An output format for standard output sends the recording there as it is encoded instead: no file is
// made, and the path is only the recording's name.
#include "recording/mp4_output/media_recorder.h"
#include "recording/mp4_output/mp4_encoder.h"
#include "recording/mp4_output/recorder_frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace facereel {

class MP4FileRecorder final : public IMediaRecorder {
 public:
  using Completion = std::function<void(std::string)>;
  using PostToMainThread = std::function<void(std::function<void()>)>;

  // Frames are width x height RGB24 (scaled to the encoder's size when it differs). Requires width,
  // height >= 1, a path that names a file and postToMainThread; completion may be empty.
  // Creates the temporary file and writes the MP4 header before returning. Throws
  // std::system_error "cannot write the recording to <dir>: <reason>" when the directory is missing
  // or not writable, engine::FFmpegError when an encoder cannot be opened, and leaves no file
  // behind in either case.
  MP4FileRecorder(const MP4Encoder& encoder, int width, int height, std::string path, Completion completion,
                  PostToMainThread postToMainThread);
  ~MP4FileRecorder() override;  // disposes
  MP4FileRecorder(const MP4FileRecorder&) = delete;
  MP4FileRecorder& operator=(const MP4FileRecorder&) = delete;

  int frameWidth() const;
  int frameHeight() const;
  const std::string& path() const;

  // A frame to draw into, recycled from earlier commits once the pool is warm. Throws
  // std::logic_error after Dispose.
  RecorderFramePtr AcquireFrame() override;
  // Queues the frame stamped timestampNs (see IClock) and returns; waits only while the queue is full.
  // The first frame's stamp is time zero of the file. Requires a frame from AcquireFrame of this
  // recorder; throws engine::ArgumentException otherwise and std::logic_error after Dispose.
  void CommitFrame(RecorderFramePtr frame, int64_t timestampNs) override;
  // Queues interleaved samples (channelCount values per sample frame) whose first sample plays at
  // timestampNs. Samples follow one another without gaps; only the first commit's stamp is used, to
  // place the sound against the first frame (silence before it, or the part before it cut off).
  // Ignored by a recorder without audio. Throws std::logic_error after Dispose.
  void CommitSamples(std::span<const float> interleaved, int64_t timestampNs) override;

  // Drains the queue, finishes the file and renames it to path(), then posts completion(path())
  // through postToMainThread. When encoding or finishing failed it removes the temporary file and
  // posts nothing; the failure was logged in one error line and reported (RecordingFailed) when it
  // happened, from the worker thread, so the session need not run on. Blocks until the file is done;
  // later calls do nothing.
  void Dispose();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace facereel
