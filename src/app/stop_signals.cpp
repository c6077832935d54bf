/*
 * Adds the stop signals to the calling thread's blocked set and returns them for sigwait.
 */
#include "app/stop_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace facereel {

sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace facereel
