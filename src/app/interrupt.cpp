/*
 * Ends the process on a signal, after removing the registered files and writing one line to
 * stderr. InstallInterruptHandlers first records whether stderr is a terminal, because the handler
 * reads that flag, and then installs OnInterrupt for the ending signals.
 */
#include "app/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "recording/mp4_output/partial_files.h"

namespace facereel {

namespace {

// Written once before the handlers are installed, read only by them.
bool stderrIsTerminal = false;

// Uses write rather than stdio, whose locks the interrupted code may hold. A failed write is
// dropped, as there is nowhere left to report it.
void Write(const char* text) {
  if (::write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO};

const char* Message(int signal) {
  switch (signal) {
    case SIGINT:
      return "facereel: error: interrupted\n";
    case SIGTERM:
      return "facereel: error: terminated\n";
    case SIGHUP:
      return "facereel: error: hung up\n";
    case SIGQUIT:
      return "facereel: error: stopped by SIGQUIT\n";
    case SIGUSR1:
      return "facereel: error: stopped by SIGUSR1\n";
    case SIGUSR2:
      return "facereel: error: stopped by SIGUSR2\n";
    case SIGALRM:
      return "facereel: error: stopped by SIGALRM\n";
    default:
      return "facereel: error: stopped by a timer or I/O signal\n";
  }
}

extern "C" void OnInterrupt(int signal) {
  InterruptCleanup::RemoveAll();
  // A progress bar may hold the terminal's line.
  if (stderrIsTerminal) Write("\n");
  Write(Message(signal));
  ::_exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
  stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Each ending signal is blocked while the handler runs, so a second one cannot break into the
  // removal of files.
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kEndingSignals) ::sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGPIPE, SIGXFSZ}) ::sigaction(signal, &ignore, nullptr);
}

}  // namespace facereel
