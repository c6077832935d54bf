// A messages file's contents: any bytes give lines without line ends, messages with a method, and
// problems that print nothing a terminal would act on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/host_messages.h"

namespace {

bool ShowsControlBytes(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto lines = facereel::MessageLines(content);
  for (const auto& line : lines)
    if (line.empty() || line.find('\n') != std::string::npos || line.back() == '\r') std::abort();
  std::vector<facereel::HostMessage> messages;
  if (auto problem = facereel::ParseHostMessages(lines, messages)) {
    if (ShowsControlBytes(*problem)) std::abort();
  } else {
    for (const auto& m : messages)
      if (m.method.empty()) std::abort();
  }
  if (ShowsControlBytes(facereel::Printable(content))) std::abort();
  return 0;
}
