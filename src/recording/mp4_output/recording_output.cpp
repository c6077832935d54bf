/*
 * Keeps one output format for the whole process behind a mutex: readers take a copy, and a scope
 * object puts its own format in place and hands the displaced one back when destroyed.
 */
#include "recording/mp4_output/recording_output.h"

#include <mutex>

namespace facereel {
namespace {

std::mutex& FormatMutex() {
  static std::mutex mutex;
  return mutex;
}

OutputFormat& Installed() {
  static OutputFormat format;
  return format;
}

}  // namespace

OutputFormat CurrentOutputFormat() {
  std::lock_guard lock(FormatMutex());
  return Installed();
}

ScopedOutputFormat::ScopedOutputFormat(OutputFormat format) {
  std::lock_guard lock(FormatMutex());
  previous_ = std::move(Installed());
  Installed() = std::move(format);
}

// Nested scopes must end in reverse order, since each restores what it displaced.
ScopedOutputFormat::~ScopedOutputFormat() {
  std::lock_guard lock(FormatMutex());
  Installed() = std::move(previous_);
}

}  // namespace facereel
