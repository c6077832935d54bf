#pragma once
// The output format of this process's recordings. Without one installed, recordings are the
// recorder's own MP4 at the bit rate their controller asks for; a command line installs what its
// user asked for while its session runs.
#include "recording/mp4_output/output_format.h"

namespace facereel {

// Ensures: the format installed last and still in place, or the default OutputFormat. Thread-safe.
OutputFormat CurrentOutputFormat();

// Installs `format` for as long as it lives; the one before comes back when it ends.
class ScopedOutputFormat {
 public:
  explicit ScopedOutputFormat(OutputFormat format);
  ~ScopedOutputFormat();
  ScopedOutputFormat(const ScopedOutputFormat&) = delete;
  ScopedOutputFormat& operator=(const ScopedOutputFormat&) = delete;

 private:
  OutputFormat previous_;
};

}  // namespace facereel
