#pragma once
// Decodes a local sound file of any format FFmpeg reads into interleaved float samples (only the
// seconds of a MediaWindow registered for the file, when there is one).
#include <cstddef>
#include <string>
#include <vector>

namespace facereel::engine {

struct DecodedAudio {
  std::vector<float> samples;  // interleaved, channels values per sample frame, nominally in [-1, 1]
  int sampleRate = 0;
  int channels = 0;

  size_t frameCount() const { return channels > 0 ? samples.size() / channels : 0; }
  double seconds() const { return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0; }
};

// Requires sampleRate >= 1 and channels in 1..8 (ArgumentException otherwise). pathOrFileUrl is a
// plain path or a "file://" URL (percent escapes allowed); any other URL scheme is refused, so
// nothing is ever fetched over a network. Returns the best audio stream, resampled to sampleRate
// and mixed to the default layout of `channels`: mono is copied to every channel at full level, a mix
// to mono averages the channels, other layouts use FFmpeg's standard mix. Throws std::runtime_error naming
// the file when it cannot be opened, has no audio stream or cannot be decoded.
// maxSeconds > 0: decoding stops there (the rest of a long track is never read into memory); the
// result is then at most that long.
DecodedAudio DecodeAudioFile(const std::string& pathOrFileUrl, int sampleRate = 48000, int channels = 2,
                             double maxSeconds = 0);

// Ensures: true when the local file (plain path or "file://" URL, as above) opens and has an audio
// stream. Never throws.
bool HasAudioStream(const std::string& pathOrFileUrl);

}  // namespace facereel::engine
