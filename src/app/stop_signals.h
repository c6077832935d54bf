#pragma once
// The signals that ask a long-running command to stop (SIGINT, SIGTERM, SIGHUP), blocked in every
// thread so that one thread takes them with sigwait. Block them before any other thread starts: a
// thread keeps the mask it was started with.
#include <signal.h>

namespace facereel {

sigset_t BlockStopSignals();

}  // namespace facereel
