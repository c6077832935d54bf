#include "app/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "recording/platform/partial_files.h"

namespace facereel {

namespace {

// Written once before the handlers are installed, read only by them.
bool stderrIsTerminal = false;

void Write(const char* text) {
  if (::write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

extern "C" void OnInterrupt(int signal) {
  InterruptCleanup::RemoveAll();
  // A progress bar may hold the terminal's line.
  if (stderrIsTerminal) Write("\n");
  Write(signal == SIGINT    ? "facereel: error: interrupted\n"
        : signal == SIGTERM ? "facereel: error: terminated\n"
                            : "facereel: error: hung up\n");
  ::_exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
  stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace facereel
